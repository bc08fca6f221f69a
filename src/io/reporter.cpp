#include "io/reporter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "io/console_io.h"

int debug_mode = 0;

namespace {
constexpr const char* report_prefix[] = {"! ", "\tW ", "* ", "\tT ", "\tM "};
ReportListener listener = nullptr;
void* listener_context = nullptr;

constexpr ReportKind kind_of(MessageKind kind) {
  return kind == MessageKind::phase ? RK_PHASE : kind == MessageKind::error ? RK_ERROR : RK_WARNING;
}

void write_report(ReportKind kind, MessageId id, const char* text) {
  if (listener != nullptr) {
    listener(listener_context, kind, id, text);
    return;
  }
  if (!report_shown(kind)) return;
  out_text(report_prefix[kind]);
  out_text(text);
  out_char('\n');
}

}  // namespace

void report(MessageId id) { write_report(kind_of(message_kind(id)), id, message_text(id)); }

void report(ReportKind kind, const char* text) { write_report(kind, MessageId::none, text); }

void out_message(MessageId id, ...) {
  const char* format = message_text(id);
  if (std::strchr(format, '%') == nullptr) {
    out_text(format);
    return;
  }
  char buffer[256];
  va_list args;
  va_start(args, id);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out_text(buffer);
}

void set_report_listener(ReportListener to, void* context) {
  listener = to;
  listener_context = context;
}

void drop_report(void*, ReportKind, MessageId, const char*) {}

void reset_reporter() {
  debug_mode = 0;
  listener = nullptr;
  listener_context = nullptr;
}
