#include "assembler/token.h"

#include <cstdio>

#include "assembler/assembler.h"
#include "io/reporter.h"
#include "isa/machine.h"

void report(const Assembler& as, MessageId id) { report(reports_to(as.reports), id); }

void write_token_trace(const Assembler& as, const char* text) {
  char line[96];
  std::snprintf(line, sizeof line, "%5s (%d) [%08x]%s", as.token.text, static_cast<int>(as.token.kind),
                static_cast<unsigned>(as.token.value), text);
  report(reports_to(as.reports), RK_TOKEN, line);
}

void write_code_trace(const Assembler& as, const Machine& m, const char* text) {
  char line[64];
  std::snprintf(line, sizeof line, "%08x [%x]%s", static_cast<unsigned>(as.machine_word), static_cast<unsigned>(m.pc),
                text);
  report(reports_to(as.reports), RK_CODE, line);
}
