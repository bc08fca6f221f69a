#include "assembler/directives.h"

#include "assembler/assembler.h"
#include "assembler/source_map.h"
#include "assembler/token.h"
#include "assembler/token_reader.h"
#include "io/reporter.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"

namespace {

// Reads the constant operand of .byte and .int.
int read_constant_operand(Assembler& as, Machine& m, SourceFile& source) {
  if (!read_token(as, m, source)) return 0;
  if (as.token.kind != TK_CONSTANT) {
    place_missing_operand(as, source);
    report(as, MessageId::expected_constant);
    return 0;
  }
  return 1;
}

}  // namespace

int handle_directive(Assembler& as, Machine& m, SourceFile& source) {
  switch (as.token.value) {
    case DK_END:
      return 1;
    case DK_BYTE:
      if (!read_constant_operand(as, m, source)) return 0;
      if (m.pc >= MEMORY_LAST) {
        unsure_after_skip(as);
        report(as, MessageId::program_too_large);
        return 0;
      }
      m.memory[m.pc] = static_cast<uint8_t>(as.token.value);
      m.pc += 1;
      return 1;
    case DK_INT:
      if (!read_constant_operand(as, m, source)) return 0;
      if (m.pc > MEMORY_SIZE - 4) {
        unsure_after_skip(as);
        report(as, MessageId::program_too_large);
        return 0;
      }
      write_word(m, m.pc, static_cast<uint32_t>(as.token.value));
      m.pc += 4;
      return 1;
    case DK_LOAD:
      report(as, MessageId::load_not_implemented);
      return 0;
    case DK_REGS:
      as.regs_addresses.push_back(m.pc);
      return 1;
    case DK_ALGN:
      if (m.pc % 4 == 0) warn_at(as, as.token.start, MessageId::align_already_aligned);
      m.pc = (m.pc & ~3u) + 4;
      return 1;
    default:
      return 0;  // not a directive kind; the reader never makes one
  }
}
