#include "emulator/decoder.h"

#include "io/reporter.h"
#include "isa/machine.h"

int decode_instruction(const Machine& m, uint32_t word) {
  int row = lookup_instruction(word);
  if (row >= 0) return row;
  report(reports_to(m.reports), MessageId::unknown_opcode);
  return 0;
}
