#include "isa/instruction_table.h"

#include <cstring>

int find_mnemonic(const char* text) {
  for (int i = 0; i < OPCODE_COUNT; ++i)
    if (std::strcmp(text, opcode_table[static_cast<std::size_t>(i)].mnemonic) == 0) return i;
  return -1;
}

int find_directive(const char* text) {
  for (int i = 0; i < DIRECTIVE_COUNT; ++i)
    if (std::strcmp(text, directive_table[static_cast<std::size_t>(i)].keyword) == 0) return i;
  return -1;
}
