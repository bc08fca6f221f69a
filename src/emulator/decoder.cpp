#include "emulator/decoder.h"

#include "io/reporter.h"

int decode_instruction(uint32_t word) {
  int row = lookup_instruction(word);
  if (row >= 0) return row;
  report(MessageId::unknown_opcode);
  return 0;
}
