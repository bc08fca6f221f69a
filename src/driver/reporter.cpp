/*
 * Builds each report line from a prefix, the details of the current token or machine word for
 * those two kinds, and the caller's text.
 */
#include "driver/reporter.h"

#include "assembler/token.h"
#include "driver/console_io.h"
#include "emulator/machine.h"

int debug_mode = 0;
Token token{};
uint32_t machine_word = 0;

namespace {
// Indexed by ReportKind, so the order must follow the enum.
constexpr const char* report_prefix[] = {"! ", "\tW ", "* ", "\tT ", "\tM "};
}

void report(ReportKind kind, const char* text) {
  if (kind != RK_ERROR && kind != RK_PHASE && !debug_mode) return;
  out_text(report_prefix[kind]);
  if (kind == RK_TOKEN)
    out_format("%5s (%d) [%08x]", token.text, static_cast<int>(token.kind), static_cast<unsigned>(token.value));
  else if (kind == RK_CODE)
    out_format("%08x [%x]", static_cast<unsigned>(machine_word), static_cast<unsigned>(machine.pc));
  out_text(text);
  out_char('\n');
}
