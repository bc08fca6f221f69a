#include "emulator/decode_cache.h"

#include "emulator/decoder.h"

namespace executor_detail {

[[gnu::noinline]] DecodedSlot decode_into(Machine& m, uint32_t pc, uint32_t word) {
  const int insn_index = lookup_instruction(word);
  if (insn_index < 0) {
    m.decoded[pc] = DecodedSlot{};
    const int row = decode_instruction(m, word);
    tell(m, RE_UNKNOWN_WORD, pc, pc, word);
    return row_slot(pc, row, word);
  }
  DecodedSlot slot = row_slot(pc, insn_index, word);
  if (!transfers_control(insn_index) && !plain_step(pc, insn_index, word)) {
    const uint32_t next = read_word(m, pc + 4);
    const int next_row = lookup_instruction(next);
    const int second = pair_second(next_row);
    if (second >= 0 && !plain_step(pc + 4, next_row, next)) {
      slot.handler = branches_on_compare(insn_index, word, next_row, next)
                         ? compare_branch_handler(insn_index, next_row)
                         : pair_handler(insn_index, second);
      m.pair_words[pc] = next;
    }
  }
  m.decoded[pc] = slot;
  return slot;
}

}  // namespace executor_detail
