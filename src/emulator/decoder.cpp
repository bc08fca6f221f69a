/*
 * Turns a failed lookup into a warning and row 0, which callers cannot tell from a real match.
 */
#include "emulator/decoder.h"

#include "io/reporter.h"

int decode_instruction(uint32_t word) {
  int row = lookup_instruction(word);
  if (row >= 0) return row;
  report(RK_WARNING, "Opcode non riconosciuto");
  return 0;
}
