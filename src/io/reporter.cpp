#include "io/reporter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "io/console_io.h"

namespace {
constexpr const char* report_prefix[] = {"! ", "\tW ", "* ", "\tT ", "\tM "};

constexpr ReportKind kind_of(MessageKind kind) {
  return kind == MessageKind::phase ? RK_PHASE : kind == MessageKind::error ? RK_ERROR : RK_WARNING;
}

void write_report(const Reporter& r, ReportKind kind, MessageId id, const char* text) {
  if (r.listener != nullptr) {
    r.listener(r.context, kind, id, text);
    return;
  }
  if (!report_shown(r, kind)) return;
  out_text(report_prefix[kind]);
  out_text(text);
  out_char('\n');
}

}  // namespace

void report(const Reporter& r, MessageId id) { write_report(r, kind_of(message_kind(id)), id, message_text(id)); }

void report(const Reporter& r, ReportKind kind, const char* text) { write_report(r, kind, MessageId::none, text); }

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

void drop_report(void*, ReportKind, MessageId, const char*) {}
