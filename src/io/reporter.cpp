#include "io/reporter.h"

#include "io/console_io.h"

int debug_mode = 0;

namespace {
constexpr const char* report_prefix[] = {"! ", "\tW ", "* ", "\tT ", "\tM "};
ReportListener listener = nullptr;
}  // namespace

void report(ReportKind kind, const char* text) {
  if (listener != nullptr) {
    listener(kind, text);
    return;
  }
  if (!report_shown(kind)) return;
  out_text(report_prefix[kind]);
  out_text(text);
  out_char('\n');
}

void set_report_listener(ReportListener to) { listener = to; }

void reset_reporter() {
  debug_mode = 0;
  listener = nullptr;
}
