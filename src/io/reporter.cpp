#include "io/reporter.h"

#include "io/console_io.h"

int debug_mode = 0;

namespace {
constexpr const char* report_prefix[] = {"! ", "\tW ", "* ", "\tT ", "\tM "};
ReportListener listener = nullptr;
void* listener_context = nullptr;
}  // namespace

void report(ReportKind kind, const char* text) {
  if (listener != nullptr) {
    listener(listener_context, kind, text);
    return;
  }
  if (!report_shown(kind)) return;
  out_text(report_prefix[kind]);
  out_text(text);
  out_char('\n');
}

void set_report_listener(ReportListener to, void* context) {
  listener = to;
  listener_context = context;
}

void reset_reporter() {
  debug_mode = 0;
  listener = nullptr;
  listener_context = nullptr;
}
