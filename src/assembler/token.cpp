#include "assembler/token.h"
#include "assembler/target_machine.h"

#include <cstdio>

#include "io/reporter.h"
#include "isa/machine.h"

Token token{};
uint32_t machine_word = 0;

void trace_token(const char* text) {
  if (!report_shown(RK_TOKEN)) return;
  char line[96];
  std::snprintf(line, sizeof line, "%5s (%d) [%08x]%s", token.text, static_cast<int>(token.kind),
                static_cast<unsigned>(token.value), text);
  report(RK_TOKEN, line);
}

void trace_code(const char* text) {
  if (!report_shown(RK_CODE)) return;
  char line[64];
  std::snprintf(line, sizeof line, "%08x [%x]%s", static_cast<unsigned>(machine_word),
                static_cast<unsigned>((*target_machine).pc), text);
  report(RK_CODE, line);
}

void reset_token() {
  token = Token{};
  machine_word = 0;
}
Machine* target_machine = nullptr;
