// Predecoded instructions: the slot of each address, the handler numbers
// of the threaded run, and the fetch through the slots.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "emulator/executor.h"
#include "emulator/row_semantics.h"
#include "isa/instruction_lookup.h"
#include "isa/instruction_table.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"

namespace executor_detail {

// Predecoded instructions (m.decoded), one slot per byte address:
// the word last seen there, its row, and the handler the threaded run
// dispatches to (see threaded_handlers). A fetch compares the word in memory with the slot's
// word and decodes again only when they differ, so a store into code is
// seen by the very next fetch of that word. A slot of all zeros holds no
// row yet (its handler is UNDECODED), as every slot of a new machine does,
// and is decoded at its first fetch. A word that matches no row is never
// kept: its slot goes back to all zeros, so each execution of it goes
// through decode_instruction and its warning.
//
// A plain slot is one whose step needs what the threaded run otherwise
// leaves out: its row writes register 0, which the step after it must
// clear, or the word after it may not be fetchable. Every other slot's
// step in the threaded run leaves register 0 alone (it is 0 already) and
// goes on to pc + 4 untested when it does not transfer control.
constexpr bool plain_step(uint32_t pc, int insn_index, uint32_t word) {
  return destination_register(insn_index, word) == 0 || !fetchable(pc + 4);
}

// The pairs the threaded run takes with one dispatch: a row that does not
// transfer control, then one of these, as in a loop's end, a compare
// before its branch, the last move before a return, stores and loads of
// a stack frame one after another, or the steps of a loop over bytes.
constexpr std::array<InstructionRow, 12> PAIR_SECONDS = {IR_BEQ, IR_BNE,  IR_J,    IR_JAL, IR_JR,  IR_LW,
                                                         IR_SW,  IR_ADDI, IR_ADDU, IR_SLT, IR_LBU, IR_SB};

constexpr int pair_second(int row) {
  for (std::size_t i = 0; i < PAIR_SECONDS.size(); ++i)
    if (PAIR_SECONDS[i] == row) return static_cast<int>(i);
  return -1;
}

// Handler 0 decodes its slot first. The handler of a row alone is its row
// after ROWS_FROM, or after ROWS_FROM + OPCODE_COUNT in a plain slot; those
// of pairs come after them.
constexpr uint16_t UNDECODED = 0;
constexpr std::size_t ROWS_FROM = 1;
constexpr uint16_t row_handler(int row, bool plain) {
  return static_cast<uint16_t>(ROWS_FROM + (plain ? OPCODE_COUNT + row : row));
}
constexpr std::size_t PAIRS_FROM = ROWS_FROM + 2 * OPCODE_COUNT;
constexpr uint16_t pair_handler(int first, int second) {
  return static_cast<uint16_t>(PAIRS_FROM + first * PAIR_SECONDS.size() + static_cast<std::size_t>(second));
}

// The compares (the rows of Operation::less), numbered in table order: a
// compare, then a beq or bne on the compare's result and register 0, are a
// pair of their own (compare_branch_handler), after the others.
constexpr int compares_before(int row) {
  int count = 0;
  for (int i = 0; i < row; ++i) count += instruction(i).operation == Operation::less ? 1 : 0;
  return count;
}
constexpr int COMPARE_COUNT = compares_before(OPCODE_COUNT);
constexpr std::size_t COMPARE_BRANCHES_FROM = PAIRS_FROM + OPCODE_COUNT * PAIR_SECONDS.size();
constexpr std::size_t HANDLER_COUNT = COMPARE_BRANCHES_FROM + 2 * COMPARE_COUNT;

constexpr uint16_t compare_branch_handler(int compare, int branch) {
  return static_cast<uint16_t>(COMPARE_BRANCHES_FROM + 2 * compares_before(compare) + (branch == IR_BNE ? 1 : 0));
}

// The row of the compare numbered number.
constexpr std::size_t compare_row(int number) {
  for (int i = 0; i < OPCODE_COUNT; ++i)
    if (instruction(i).operation == Operation::less && compares_before(i) == number) return static_cast<std::size_t>(i);
  return 0;
}

// Whether next is a beq or bne that tests the result of the compare word
// against register 0.
constexpr bool branches_on_compare(int compare, uint32_t word, int next_row, uint32_t next) {
  if (instruction(compare).operation != Operation::less || (next_row != IR_BEQ && next_row != IR_BNE)) return false;
  const uint32_t result = static_cast<uint32_t>(destination_register(compare, word));
  return (field_rs(next) == result && field_rt(next) == 0) || (field_rs(next) == 0 && field_rt(next) == result);
}

// The slot of a word whose row is known, its handler that of the row alone.
constexpr DecodedSlot row_slot(uint32_t pc, int insn_index, uint32_t word) {
  return DecodedSlot{word, static_cast<int8_t>(insn_index), row_handler(insn_index, plain_step(pc, insn_index, word))};
}

// Decodes the word fetched at pc into its slot; a word that matches no row
// is reported and runs as add, with its slot back to all zeros. A
// row that does not transfer control, followed by a word of a pair's
// second row, gets the pair's handler when neither slot would be plain;
// the second word is kept in m.pair_words, and the pair compares it with
// memory whenever it runs.
DecodedSlot decode_into(Machine& m, uint32_t pc, uint32_t word);

constexpr int8_t NOT_FETCHED = -1;

// The first three parts of the step: register 0 cleared, the word at pc
// fetched and decoded through its slot; a row of NOT_FETCHED after the
// fault report.
[[gnu::always_inline]] inline DecodedSlot fetch_decoded(Machine& m, uint32_t pc) {
  m.regs[0] = 0;
  if (!fetchable(pc)) [[unlikely]] {
    fault(m, FK_FETCH, pc, pc);
    return DecodedSlot{0, NOT_FETCHED, 0};
  }
  const uint32_t word = read_word(m, pc);
  const DecodedSlot& slot = m.decoded[pc];
  if (slot.word != word || slot.handler == UNDECODED) [[unlikely]]
    return decode_into(m, pc, word);
  return slot;
}

// The step, with pc held by the caller; Counted adds it to counts.
template <bool Counted = false>
[[gnu::always_inline]] inline ExecResult decoded_step(Machine& m, uint32_t& pc, RunCounts* counts = nullptr) {
  const DecodedSlot slot = fetch_decoded(m, pc);
  if (slot.insn_index == NOT_FETCHED) [[unlikely]]
    return ER_FAULT;
  return execute<Counted>(m, slot.insn_index, slot.word, register_fields(slot.word), pc, counts);
}

// The free run threaded: each row's handler (one per row of opcode_table)
// runs its row, fetches the next slot and calls that row's handler as its
// last act, so every handler ends in a dispatch of its own, which the host
// predicts far better than one shared dispatch. After CHAIN_LENGTH more
// steps a handler returns ER_CHAIN to run_threaded instead, so the stack
// stays bounded where the compiler does not turn these calls into jumps,

}  // namespace executor_detail
