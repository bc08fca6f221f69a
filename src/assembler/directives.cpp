#include "assembler/directives.h"
#include "assembler/target_machine.h"

#include "assembler/source_map.h"
#include "assembler/token.h"
#include "assembler/token_reader.h"
#include "io/reporter.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"

std::vector<uint32_t> regs_addresses;

namespace {

// Reads the constant operand of .byte and .int.
int read_constant_operand(SourceFile& source) {
  if (!read_token(source)) return 0;
  if (token.kind != TK_CONSTANT) {
    place_missing_operand(source);
    report(MessageId::expected_constant);
    return 0;
  }
  return 1;
}

}  // namespace

int handle_directive(SourceFile& source) {
  switch (token.value) {
    case DK_END:
      return 1;
    case DK_BYTE:
      if (!read_constant_operand(source)) return 0;
      if ((*target_machine).pc >= MEMORY_LAST) {
        unsure_after_skip();
        report(MessageId::program_too_large);
        return 0;
      }
      (*target_machine).memory[(*target_machine).pc] = static_cast<uint8_t>(token.value);
      (*target_machine).pc += 1;
      return 1;
    case DK_INT:
      if (!read_constant_operand(source)) return 0;
      if ((*target_machine).pc > MEMORY_SIZE - 4) {
        unsure_after_skip();
        report(MessageId::program_too_large);
        return 0;
      }
      write_word(*target_machine, (*target_machine).pc, static_cast<uint32_t>(token.value));
      (*target_machine).pc += 4;
      return 1;
    case DK_LOAD:
      report(MessageId::load_not_implemented);
      return 0;
    case DK_REGS:
      regs_addresses.push_back((*target_machine).pc);
      return 1;
    case DK_ALGN:
      if ((*target_machine).pc % 4 == 0)
        warn_at(token.start, MessageId::align_already_aligned);
      (*target_machine).pc = ((*target_machine).pc & ~3u) + 4;
      return 1;
    default:
      return 0;  // not a directive kind; the reader never makes one
  }
}
