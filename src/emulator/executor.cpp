// The interpreter's public calls and its stepped run loops, which ask
// between steps whether to stop; the row semantics, the ports, the decode
// cache and the threaded run are files of their own.
#include "emulator/executor.h"

#include "emulator/decode_cache.h"
#include "emulator/threaded_run.h"

using namespace executor_detail;

namespace {


constexpr std::array<RowEffect, OPCODE_COUNT> row_effects = build_row_effects(std::make_index_sequence<OPCODE_COUNT>{});

// Takes one step from the budget; false when none is left (the run then
// ends with ER_BUDGET).
[[gnu::always_inline]] inline bool take_budget_step(int64_t* budget) {
  if (*budget <= 0) return false;
  --*budget;
  return true;
}

// Where a run asks whether to stop: nowhere, at marked pcs, after every step.
enum class Watch { none, marked, every };

// The run loop. Budgeted, W and Counted are fixed per call, so the free
// run pays for neither a budget, breakpoints nor counts.
template <bool Budgeted, Watch W, bool Counted = false>
ExecResult run_decoded(Machine& m, const uint64_t* stop_bits, int64_t* budget, StopTest stop_here,
                       RunCounts* counts = nullptr) {
  uint32_t pc = m.pc;
  ExecResult result;
  for (;;) {
    if constexpr (Budgeted) {
      if (!take_budget_step(budget)) {
        result = ER_BUDGET;
        break;
      }
    }
    result = decoded_step<Counted>(m, pc, counts);
    if (result != ER_CONTINUE) [[unlikely]]
      break;
    if constexpr (W == Watch::marked) {
      if (stop_marked(stop_bits, pc)) [[unlikely]] {
        m.pc = pc;
        if (stop_here == nullptr || stop_here()) break;
      }
    } else if constexpr (W == Watch::every) {
      m.pc = pc;
      if (stop_here()) break;
    }
  }
  m.pc = pc;
  return result;
}

template <bool Budgeted>
ExecResult run_straight(Machine& m, const uint64_t* stop_bits, int64_t* budget, uint32_t align, const uint8_t* guard,
                        bool* stored) {
  uint32_t pc = m.pc;
  ExecResult result;
  for (;;) {
    if constexpr (Budgeted) {
      if (!take_budget_step(budget)) {
        result = ER_BUDGET;
        break;
      }
    }
    const uint32_t from = pc;
    const DecodedSlot slot = fetch_decoded(m, pc);
    if (slot.insn_index == NOT_FETCHED) [[unlikely]] {
      result = ER_FAULT;
      break;
    }
    const bool into_guard = may_store_into(m, slot.insn_index, slot.word, guard);
    result = execute(m, slot.insn_index, slot.word, register_fields(slot.word), pc);
    if (into_guard) [[unlikely]] {
      *stored = true;
      break;
    }
    if (result != ER_CONTINUE || pc != from + 4 || (pc & (align - 1)) == 0 ||
        (stop_bits != nullptr && stop_marked(stop_bits, pc)))
      break;
  }
  m.pc = pc;
  return result;
}

// run_straight without marks from a pc that is a multiple of 4, through
// the straight handlers: a chain of as many steps as there are words to

}  // namespace

int fetch_instruction(Machine& m, uint32_t* word) {
  if (!fetchable(m.pc)) {
    fault(m, FK_FETCH, m.pc, m.pc);
    return 0;
  }
  *word = read_word(m, m.pc);
  return 1;
}

int prepare_step(Machine& m, uint32_t* word, int* insn_index) {
  const DecodedSlot slot = fetch_decoded(m, m.pc);
  if (slot.insn_index == NOT_FETCHED) return 0;
  *word = slot.word;
  *insn_index = slot.insn_index;
  return 1;
}

ExecResult execute_instruction(Machine& m, int insn_index, uint32_t word) {
  uint32_t pc = m.pc;
  ExecResult result = execute(m, insn_index, word, register_fields(word), pc);
  m.pc = pc;
  return result;
}

ExecResult run_interpreted(Machine& m, const uint64_t* stop_bits, int64_t* budget, StopTest stop_here) {
  if (budget != nullptr && *budget >= 0)
    return stop_bits ? run_decoded<true, Watch::marked>(m, stop_bits, budget, stop_here) : run_threaded(m, budget);
  return stop_bits ? run_decoded<false, Watch::marked>(m, stop_bits, budget, stop_here) : run_threaded(m, nullptr);
}

ExecResult run_interpreted_every_step(Machine& m, int64_t* budget, StopTest stop_here) {
  if (budget != nullptr && *budget >= 0) return run_decoded<true, Watch::every>(m, nullptr, budget, stop_here);
  return run_decoded<false, Watch::every>(m, nullptr, budget, stop_here);
}

ExecResult run_interpreted_counting(Machine& m, int64_t* budget, RunCounts& counts) {
  if (budget != nullptr && *budget >= 0)
    return run_decoded<true, Watch::none, true>(m, nullptr, budget, nullptr, &counts);
  return run_decoded<false, Watch::none, true>(m, nullptr, budget, nullptr, &counts);
}

ExecResult step_once(Machine& m, int64_t* budget) {
  if (budget != nullptr) {
    if (*budget <= 0) return ER_BUDGET;
    --*budget;
  }
  uint32_t pc = m.pc;
  ExecResult result = decoded_step(m, pc);
  m.pc = pc;
  return result;
}

ExecResult run_interpreted_straight(Machine& m, const uint64_t* stop_bits, int64_t* budget, uint32_t align,
                                    const uint8_t* guard, bool* stored) {
  *stored = false;
  if (stop_bits == nullptr && m.pc % 4 == 0) return run_straight_threaded(m, budget, align, guard, stored);
  if (budget != nullptr) return run_straight<true>(m, stop_bits, budget, align, guard, stored);
  return run_straight<false>(m, stop_bits, budget, align, guard, stored);
}

ByteRange store_bytes(const Machine& m, uint32_t word) {
  const int insn_index = lookup_instruction(word);
  if (insn_index < 0 || instruction(insn_index).kind != Kind::store) return ByteRange{0, 0};
  const uint32_t rs = field_rs(word);
  const uint32_t address = (rs == 0 ? 0 : m.regs[rs]) + field_zimm(word);  // the step clears register 0
  const uint32_t width = instruction(insn_index).width;
  if (store_goes(address, width) != StoreGoes::memory) return ByteRange{0, 0};
  return ByteRange{address, width};
}

RowEffect row_effect(int insn_index) { return row_effects[static_cast<std::size_t>(insn_index)]; }

void reset_executor(Machine& m) {
  m.decoded.fill(DecodedSlot{});
  m.last_fault = FaultRecord{};
}
