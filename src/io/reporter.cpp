#include "io/reporter.h"

#include "io/console_io.h"

int debug_mode = 0;
const char* last_warning = nullptr;

namespace {
constexpr const char* report_prefix[] = {"! ", "\tW ", "* ", "\tT ", "\tM "};
}

void report(ReportKind kind, const char* text) {
  if (kind == RK_WARNING) last_warning = text;
  if (!report_shown(kind)) return;
  out_text(report_prefix[kind]);
  out_text(text);
  out_char('\n');
}

void reset_reporter() {
  debug_mode = 0;
  last_warning = nullptr;
}
