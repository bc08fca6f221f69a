// Prints the instruction and directive tables as tab-separated lines, for
// the scripts that write or check the copies of the lists kept outside the
// sources (editor grammars, the fuzzing dictionary, the README and the man
// page; see tools/instruction_lists.py):
//
//   instruction ROW MNEMONIC CLASS OPCODE SELECTOR SUBCODE SHAPE EFFECT FIELDS
//   directive KEYWORD
//
// CLASS is "flow" for branches and jumps, "plain" for the others; SELECTOR
// is "opcode", "funct" or "rt"; OPCODE and SUBCODE are decimal.
#include <cstdio>

#include "isa/instruction_effects.h"
#include "isa/instruction_table.h"

namespace {

const char* selector_name(Selector selector) {
  switch (selector) {
    case BY_FUNCT:
      return "funct";
    case BY_RT:
      return "rt";
    case BY_OPCODE:
      break;
  }
  return "opcode";
}

bool is_flow(const OpcodeEntry& e) {
  return e.kind == Kind::branch || e.kind == Kind::jump || e.kind == Kind::jump_register;
}

}  // namespace

int main() {
  for (int row = 0; row < OPCODE_COUNT; ++row) {
    const OpcodeEntry& e = instruction(row);
    std::printf("instruction\t%d\t%s\t%s\t%d\t%s\t%d\t%s\t%s\t%s\n", row, e.mnemonic, is_flow(e) ? "flow" : "plain",
                static_cast<int>(e.opcode), selector_name(e.selector), static_cast<int>(e.subcode),
                operand_shape(e.operands), instruction_effect(row), operand_fields(e.operands));
  }
  for (const DirectiveEntry& d : directive_table) std::printf("directive\t%s\n", d.keyword);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
