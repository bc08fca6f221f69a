#include "assembler/token.h"

#include <cstdio>

#include "assembler/assembler.h"
#include "io/reporter.h"
#include "isa/machine.h"

void trace_token(const Assembler& as, const char* text) {
  const Reporter& reports = reports_to(as.reports);
  if (!report_shown(reports, RK_TOKEN)) return;
  char line[96];
  std::snprintf(line, sizeof line, "%5s (%d) [%08x]%s", as.token.text, static_cast<int>(as.token.kind),
                static_cast<unsigned>(as.token.value), text);
  report(reports, RK_TOKEN, line);
}

void trace_code(const Assembler& as, const Machine& m, const char* text) {
  const Reporter& reports = reports_to(as.reports);
  if (!report_shown(reports, RK_CODE)) return;
  char line[64];
  std::snprintf(line, sizeof line, "%08x [%x]%s", static_cast<unsigned>(as.machine_word), static_cast<unsigned>(m.pc),
                text);
  report(reports, RK_CODE, line);
}
