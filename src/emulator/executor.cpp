#include "emulator/executor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

#include "emulator/decoder.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/instruction_table.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"

namespace {

[[gnu::noinline, gnu::cold]] ExecResult fault(FaultKind kind, uint32_t pc, uint32_t address) {
  machine.last_fault = FaultRecord{kind, pc, address};
  report(MessageId::out_of_memory);
  return ER_FAULT;
}

[[gnu::noinline, gnu::cold]] void tell(RunEventKind kind, uint32_t pc, uint32_t address, uint32_t value) {
  if (machine.run_event_hook != nullptr) machine.run_event_hook(machine.run_event_context, kind, pc, address, value);
}

uint32_t& reg(uint32_t number) { return machine.regs[number]; }

// ---- The semantic columns evaluated ----

// rs OP other, where other is rt or the immediate.
constexpr uint32_t alu(Operation operation, uint32_t rs, uint32_t other) {
  switch (operation) {
    case Operation::add:
      return rs + other;
    case Operation::subtract:
      return other - rs;
    case Operation::bit_and:
      return rs & other;
    case Operation::bit_or:
      return rs | other;
    case Operation::bit_xor:
      return rs ^ other;
    case Operation::both_zero:
      return (rs | other) == 0 ? 1 : 0;
    case Operation::less:
      return rs < other ? 1 : 0;
    default:
      return 0;
  }
}

// The count is taken modulo 32; zeros are shifted in either way.
constexpr uint32_t shift(Operation operation, uint32_t value, uint32_t count) {
  return operation == Operation::shift_left ? value << (count & 31) : value >> (count & 31);
}

constexpr bool branch_taken(Condition condition, uint32_t rs, uint32_t rt) {
  switch (condition) {
    case Condition::equal:
      return rs == rt;
    case Condition::not_equal:
      return rs != rt;
    case Condition::nonzero:
      return rs != 0;
    case Condition::zero:
      return rs == 0;
    case Condition::always:
      return true;
    default:
      return false;
  }
}

// Where a store's bytes go; the one definition of which stores write
// memory, shared by the store itself and store_bytes.
enum class StoreGoes : uint8_t { memory, port, exit, outside };

constexpr StoreGoes store_goes(uint32_t address, uint32_t width) {
  if (address < IO_PUT_INT) return StoreGoes::memory;  // every width fits below the ports
  if (address > MEMORY_LAST) return StoreGoes::outside;
  if (address == IO_PUT_CHAR || address == IO_PUT_INT) return StoreGoes::port;
  if (address == IO_EXIT) return StoreGoes::exit;
  return address + width - 1 > MEMORY_LAST ? StoreGoes::outside : StoreGoes::memory;
}

// ---- Memory and ports ----

// IO_GET_INT: a decimal integer as "%d" reads it; no number gives 0, and a
// number beyond 32 bits keeps its low 32 bits. *ended tells that there was
// no number because the input had ended.
uint32_t read_input_integer(bool* ended) {
  uint32_t value;
  bool too_big;
  if (in_read_decimal(&value, &too_big)) return value;
  *ended = in_peek() < 0;  // the reading stopped at the end, not at another character
  return 0;
}

// The ordinary memory access of a load whose bytes all lie inside memory.
inline void load_memory(uint32_t address, uint32_t& target, uint32_t width, Extend extend) {
  const uint8_t* p = &machine.memory[address];
  switch (width) {
    case 1:
      target = extend == Extend::sign ? static_cast<uint32_t>(static_cast<int8_t>(p[0])) : p[0];
      break;
    case 2: {
      const uint32_t half = static_cast<uint32_t>(p[0] | p[1] << 8);
      target = extend == Extend::sign ? static_cast<uint32_t>(static_cast<int16_t>(half)) : half;
      break;
    }
    default:
      target = read_word(address);
      break;
  }
}

inline void store_memory(uint32_t address, uint32_t value, uint32_t width) {
  uint8_t* p = &machine.memory[address];
  switch (width) {
    case 1:
      p[0] = static_cast<uint8_t>(value);
      break;
    case 2:
      p[0] = static_cast<uint8_t>(value);
      p[1] = static_cast<uint8_t>(value >> 8);
      break;
    default:
      write_word(address, value);
      break;
  }
}

// A load at IO_PUT_INT or above: a port, the end of memory, or outside it.
// insn_pc is the address of the load, for a fault.
[[gnu::noinline]] ExecResult load_high(uint32_t address, uint32_t& target, uint32_t width, Extend extend,
                                       uint32_t insn_pc) {
  if (address > MEMORY_LAST) return fault(FK_LOAD, insn_pc, address);
  switch (address) {
    case IO_GET_CHAR: {
      if (machine.input_waits && in_peek() < 0) return ER_INPUT_WANTED;
      int c = in_char();
      target = c < 0 ? 0xffffffffu : static_cast<uint32_t>(c);
      if (c < 0) tell(RE_INPUT_ENDED, insn_pc, address, target);
      return ER_CONTINUE;
    }
    case IO_GET_INT: {
      // The blanks before a number are skipped by the read anyway.
      if (machine.input_waits && in_skip_blank_space() < 0) return ER_INPUT_WANTED;
      bool ended = false;
      target = read_input_integer(&ended);
      if (ended) tell(RE_INPUT_ENDED, insn_pc, address, 0);
      return ER_CONTINUE;
    }
    case IO_EXIT:
      return ER_EXIT;
    default:
      break;
  }
  if (address + width - 1 > MEMORY_LAST) return fault(FK_LOAD, insn_pc, address);  // would run past the end
  load_memory(address, target, width, extend);
  if (address == IO_PUT_INT || address == IO_PUT_CHAR) tell(RE_LOAD_OUTPUT_PORT, insn_pc, address, target);
  return ER_CONTINUE;
}

// A store at IO_PUT_INT or above; insn_pc is its address, for a fault.
[[gnu::noinline]] ExecResult store_high(uint32_t address, uint32_t value, uint32_t width, uint32_t insn_pc) {
  switch (store_goes(address, width)) {
    case StoreGoes::outside:
      return fault(FK_STORE, insn_pc, address);
    case StoreGoes::port:
      if (address == IO_PUT_INT)
        out_int(static_cast<int32_t>(value));
      else if ((value & 0xff) != 0)
        out_char(static_cast<char>(value & 0xff));
      return ER_CONTINUE;
    case StoreGoes::exit:
      return ER_EXIT;
    case StoreGoes::memory:
      break;
  }
  store_memory(address, value, width);
  if (address >= IO_PUT_INT) tell(RE_STORE_INPUT_PORT, insn_pc, address, width);  // IO_GET_INT or IO_GET_CHAR
  return ER_CONTINUE;
}

// ---- One row ----

// The register fields of an instruction word, taken apart once.
struct RegisterFields {
  uint8_t rs;
  uint8_t rt;
  uint8_t rd;
};

constexpr RegisterFields register_fields(uint32_t word) {
  return RegisterFields{static_cast<uint8_t>(field_rs(word)), static_cast<uint8_t>(field_rt(word)),
                        static_cast<uint8_t>(field_rd(word))};
}

// The effect of a row that goes on to pc + 4 and touches no memory.
template <std::size_t Row>
[[gnu::always_inline]] inline void straight_effect(uint32_t word, const RegisterFields& fields) {
  constexpr OpcodeEntry e = opcode_table[Row];
  const uint32_t rs = reg(fields.rs);
  const uint32_t rt = reg(fields.rt);
  if constexpr (e.kind == Kind::register_alu) {
    reg(fields.rd) = alu(e.operation, rs, rt);
  } else if constexpr (e.kind == Kind::immediate_alu && e.operation == Operation::load_upper) {
    reg(fields.rt) = field_immediate(word) << 16 | (rt & 0xffff);
  } else if constexpr (e.kind == Kind::immediate_alu) {
    reg(fields.rt) = alu(e.operation, rs, immediate_value(e.extend, word));
  } else if constexpr (e.kind == Kind::shift_constant) {
    reg(fields.rd) = shift(e.operation, rt, field_shamt(word));
  } else if constexpr (e.kind == Kind::shift_register) {
    reg(fields.rd) = shift(e.operation, rt, rs);
  } else if constexpr (e.operation == Operation::multiply) {
    machine.hi = 0;
    machine.lo = rs * rt;
  } else if constexpr (e.operation == Operation::divide) {
    if (rt != 0) {
      machine.lo = rs / rt;
      machine.hi = rs % rt;
    }
  } else if constexpr (e.operation == Operation::from_hi) {
    reg(fields.rd) = machine.hi;
  } else if constexpr (e.operation == Operation::from_lo) {
    reg(fields.rd) = machine.lo;
  }
}

template <std::size_t Row>
constexpr bool is_straight() {
  constexpr Kind k = opcode_table[Row].kind;
  return k != Kind::load && k != Kind::store && k != Kind::branch && k != Kind::jump && k != Kind::jump_register;
}

// The effect of one row, pc included, when it needs no call out: false,
// with nothing changed, when the row must reach a port, the end of memory
// or a fault, which slow_row then does. Below IO_PUT_INT every width lies
// inside memory and no port is hit. pc is held by the caller (in a local
// variable during a run, so that byte stores into memory do not force it
// to be reloaded).
template <std::size_t Row>
[[gnu::always_inline]] inline bool quick_row(uint32_t word, const RegisterFields& fields, uint32_t& pc) {
  constexpr OpcodeEntry e = opcode_table[Row];
  if constexpr (e.kind == Kind::load || e.kind == Kind::store) {
    const uint32_t address = reg(fields.rs) + field_zimm(word);
    if (address >= IO_PUT_INT) [[unlikely]]
      return false;
    if constexpr (e.kind == Kind::load)
      load_memory(address, reg(fields.rt), e.width, e.extend);
    else
      store_memory(address, reg(fields.rt), e.width);
    pc += 4;
  } else if constexpr (e.kind == Kind::branch) {
    // A taken branch goes to pc + 4 + offset * 4; pc is never bounded here.
    const bool taken = branch_taken(e.condition, reg(fields.rs), reg(fields.rt));
    if constexpr (e.link == Link::if_taken) {
      if (taken) reg(31) = pc + 4;
    }
    pc += 4;
    if (taken) pc += field_simm(word) << 2;
  } else if constexpr (e.kind == Kind::jump) {
    const uint32_t target = field_target(word) << 2;
    if (!fetchable(target)) [[unlikely]]
      return false;
    if constexpr (e.link == Link::always) reg(31) = pc + 4;
    pc = target;
  } else if constexpr (e.kind == Kind::jump_register) {
    const uint32_t target = reg(fields.rs);
    if (!fetchable(target)) [[unlikely]]
      return false;
    if constexpr (e.link == Link::if_inside) reg(31) = pc + 4;
    pc = target;
  } else {
    straight_effect<Row>(word, fields);
    pc += 4;
  }
  return true;
}

// The rest of a row that quick_row left: a port, the last bytes of memory,
// a jump to the last bytes of memory (whose fetch then faults), or a fault
// (a jump's link is written even when its target faults; a register
// jump's only when the target lies inside memory).
template <std::size_t Row>
[[gnu::noinline]] ExecResult slow_row(uint32_t word, const RegisterFields& fields, uint32_t& pc) {
  constexpr OpcodeEntry e = opcode_table[Row];
  const uint32_t from = pc;
  if constexpr (e.kind == Kind::load || e.kind == Kind::store) {
    const uint32_t address = reg(fields.rs) + field_zimm(word);
    pc += 4;
    if constexpr (e.kind == Kind::load) {
      const ExecResult result = load_high(address, reg(fields.rt), e.width, e.extend, from);
      if (result == ER_INPUT_WANTED) pc = from;  // the read waits: the load runs again
      return result;
    } else
      return store_high(address, reg(fields.rt), e.width, from);
  } else if constexpr (e.kind == Kind::jump) {
    if constexpr (e.link == Link::always) reg(31) = pc + 4;
    pc = field_target(word) << 2;
    return pc > MEMORY_LAST ? fault(FK_JUMP, from, pc) : ER_CONTINUE;
  } else if constexpr (e.kind == Kind::jump_register) {
    const uint32_t target = reg(fields.rs);
    if (target > MEMORY_LAST) {
      pc = target;
      return fault(FK_JUMP, from, pc);
    }
    if constexpr (e.link == Link::if_inside) reg(31) = pc + 4;
    pc = target;
    return ER_CONTINUE;
  } else {
    return quick_row<Row>(word, fields, pc) ? ER_CONTINUE : ER_FAULT;  // never left to this
  }
}

template <std::size_t Row>
[[gnu::always_inline]] inline ExecResult execute_row(uint32_t word, const RegisterFields& fields, uint32_t& pc) {
  if (quick_row<Row>(word, fields, pc)) [[likely]]
    return ER_CONTINUE;
  return slow_row<Row>(word, fields, pc);
}

// A row with its counts: how often it ran, and for a branch whether it was
// taken (known from the row alone where the condition is fixed).
template <std::size_t Row>
[[gnu::always_inline]] inline ExecResult counted_row(uint32_t word, const RegisterFields& fields, uint32_t& pc,
                                                     RunCounts& counts) {
  constexpr OpcodeEntry e = opcode_table[Row];
  ++counts.executed[Row];
  if constexpr (e.kind == Kind::branch && e.condition == Condition::always) {
    ++counts.taken;
  } else if constexpr (e.kind == Kind::branch && e.condition == Condition::never) {
    ++counts.not_taken;
  } else if constexpr (e.kind == Kind::branch) {
    const uint32_t at = pc;
    const ExecResult result = execute_row<Row>(word, fields, pc);
    ++(pc == at + 4 ? counts.not_taken : counts.taken);
    return result;
  }
  return execute_row<Row>(word, fields, pc);
}

// ORDER opcode_table: one case per row, generated from the table.
template <bool Counted, std::size_t... Rows>
[[gnu::always_inline]] inline ExecResult dispatch(int insn_index, uint32_t word, const RegisterFields& fields,
                                                  uint32_t& pc, RunCounts* counts, std::index_sequence<Rows...>) {
  ExecResult result = ER_CONTINUE;
  if constexpr (Counted)
    (void)((insn_index == static_cast<int>(Rows) && ((result = counted_row<Rows>(word, fields, pc, *counts)), true)) ||
           ...);
  else
    (void)((insn_index == static_cast<int>(Rows) && ((result = execute_row<Rows>(word, fields, pc)), true)) || ...);
  return result;
}

template <bool Counted = false>
[[gnu::always_inline]] inline ExecResult execute(int insn_index, uint32_t word, const RegisterFields& fields,
                                                 uint32_t& pc, RunCounts* counts = nullptr) {
  return dispatch<Counted>(insn_index, word, fields, pc, counts, std::make_index_sequence<OPCODE_COUNT>{});
}

template <std::size_t Row>
void outlined_effect(uint32_t word) noexcept {
  straight_effect<Row>(word, register_fields(word));
}

template <std::size_t... Rows>
constexpr std::array<RowEffect, OPCODE_COUNT> build_row_effects(std::index_sequence<Rows...>) {
  return {{(is_straight<Rows>() ? &outlined_effect<Rows> : nullptr)...}};
}

constexpr std::array<RowEffect, OPCODE_COUNT> row_effects = build_row_effects(std::make_index_sequence<OPCODE_COUNT>{});

// ---- The step and the run loop ----

// Predecoded instructions (machine.decoded), one slot per byte address:
// the word last seen there, its row, and the handler the threaded run
// dispatches to (see threaded_handlers). A fetch compares the word in memory with the slot's
// word and decodes again only when they differ, so a store into code is
// seen by the very next fetch of that word. A slot of all zeros holds no
// row yet (its handler is UNDECODED), as every slot does at process start,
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
// the second word is kept in machine.pair_words, and the pair compares it with
// memory whenever it runs.
[[gnu::noinline]] DecodedSlot decode_into(uint32_t pc, uint32_t word) {
  const int insn_index = lookup_instruction(word);
  if (insn_index < 0) {
    machine.decoded[pc] = DecodedSlot{};
    const int row = decode_instruction(word);
    tell(RE_UNKNOWN_WORD, pc, pc, word);
    return row_slot(pc, row, word);
  }
  DecodedSlot slot = row_slot(pc, insn_index, word);
  if (!transfers_control(insn_index) && !plain_step(pc, insn_index, word)) {
    const uint32_t next = read_word(pc + 4);
    const int next_row = lookup_instruction(next);
    const int second = pair_second(next_row);
    if (second >= 0 && !plain_step(pc + 4, next_row, next)) {
      slot.handler = branches_on_compare(insn_index, word, next_row, next)
                         ? compare_branch_handler(insn_index, next_row)
                         : pair_handler(insn_index, second);
      machine.pair_words[pc] = next;
    }
  }
  machine.decoded[pc] = slot;
  return slot;
}

constexpr int8_t NOT_FETCHED = -1;

// The first three parts of the step: register 0 cleared, the word at pc
// fetched and decoded through its slot; a row of NOT_FETCHED after the
// fault report.
[[gnu::always_inline]] inline DecodedSlot fetch_decoded(uint32_t pc) {
  machine.regs[0] = 0;
  if (!fetchable(pc)) [[unlikely]] {
    fault(FK_FETCH, pc, pc);
    return DecodedSlot{0, NOT_FETCHED, 0};
  }
  const uint32_t word = read_word(pc);
  const DecodedSlot& slot = machine.decoded[pc];
  if (slot.word != word || slot.handler == UNDECODED) [[unlikely]]
    return decode_into(pc, word);
  return slot;
}

// The step, with pc held by the caller; Counted adds it to counts.
template <bool Counted = false>
[[gnu::always_inline]] inline ExecResult decoded_step(uint32_t& pc, RunCounts* counts = nullptr) {
  const DecodedSlot slot = fetch_decoded(pc);
  if (slot.insn_index == NOT_FETCHED) [[unlikely]]
    return ER_FAULT;
  return execute<Counted>(slot.insn_index, slot.word, register_fields(slot.word), pc, counts);
}

// The free run threaded: each row's handler (one per row of opcode_table)
// runs its row, fetches the next slot and calls that row's handler as its
// last act, so every handler ends in a dispatch of its own, which the host
// predicts far better than one shared dispatch. After CHAIN_LENGTH more
// steps a handler returns ER_CHAIN to run_threaded instead, so the stack
// stays bounded where the compiler does not turn these calls into jumps,
// and a budget is spent a chain at a time. left is the count of steps the
// chain may still make after the current one; the handler that ends a
// chain leaves in machine.chain_left how many of them it did not make.
constexpr ExecResult ER_CHAIN = static_cast<ExecResult>(ER_INPUT_WANTED + 1);
constexpr uint32_t CHAIN_LENGTH = 256;

using ThreadedHandler = ExecResult (*)(uint32_t pc, uint32_t word, uint32_t left);

// Every handler ends in a call in tail position, to another handler or to
// a function of the same type. clang is told so, and then makes each of
// them a jump in every build, WebAssembly included, where it would
// otherwise leave calls that nest; g++ makes them jumps when it optimizes.
// An attribute on a statement, which no function can stand for.
#if defined(__clang__)
#define MIPS_TAIL_CALL [[clang::musttail]]
#else
#define MIPS_TAIL_CALL
#endif

// The handlers come in two sets. The free run's go on through every step.
// The straight handlers (Straight true) run a stretch of cold code for the
// translator's run loop, as run_interpreted_straight does: the stretch
// also ends after a step that moves pc anywhere but to the next word, and
// after a store into a guarded byte (machine.straight_stored then says so); the
// count of steps ends it at a multiple of the alignment. Code that runs a
// few times gains little from pairs, so the straight set runs a pair's
// first row alone, and its second through its own slot: the set stays
// small.
template <std::size_t Row, bool Plain, bool Straight>
ExecResult threaded_row(uint32_t pc, uint32_t word, uint32_t left);
template <std::size_t First, std::size_t Second>
ExecResult threaded_pair(uint32_t pc, uint32_t word, uint32_t left);
template <std::size_t Compare, std::size_t Branch>
ExecResult threaded_compare_branch(uint32_t pc, uint32_t word, uint32_t left);

template <bool Straight>
ExecResult threaded_decode(uint32_t pc, uint32_t word, uint32_t left);

// Handler number i: the decoding of a slot that holds no row yet, row
// i - ROWS_FROM alone, the same in a plain slot below PAIRS_FROM, a pair
// above (none for a first row that transfers control, whose slots never
// name a pair), and a compare and its branch from COMPARE_BRANCHES_FROM on.
template <std::size_t I, bool Straight>
constexpr ThreadedHandler threaded_handler() {
  if constexpr (I == UNDECODED) {
    return &threaded_decode<Straight>;
  } else if constexpr (I < ROWS_FROM + OPCODE_COUNT) {
    return &threaded_row<I - ROWS_FROM, false, Straight>;
  } else if constexpr (I < PAIRS_FROM) {
    return &threaded_row<I - ROWS_FROM - OPCODE_COUNT, true, Straight>;
  } else if constexpr (I >= COMPARE_BRANCHES_FROM) {
    constexpr std::size_t compare = compare_row(static_cast<int>(I - COMPARE_BRANCHES_FROM) / 2);
    constexpr std::size_t branch = (I - COMPARE_BRANCHES_FROM) % 2 == 0 ? IR_BEQ : IR_BNE;
    if constexpr (Straight)
      return &threaded_row<compare, false, true>;
    else
      return &threaded_compare_branch<compare, branch>;
  } else {
    constexpr std::size_t first = (I - PAIRS_FROM) / PAIR_SECONDS.size();
    constexpr std::size_t second = PAIR_SECONDS[(I - PAIRS_FROM) % PAIR_SECONDS.size()];
    if constexpr (transfers_control(first))
      return nullptr;
    else if constexpr (Straight)
      return &threaded_row<first, false, true>;
    else
      return &threaded_pair<first, second>;
  }
}

template <bool Straight, std::size_t... I>
constexpr std::array<ThreadedHandler, HANDLER_COUNT> build_threaded(std::index_sequence<I...>) {
  return {{threaded_handler<I, Straight>()...}};
}

template <bool Straight>
constexpr std::array<ThreadedHandler, HANDLER_COUNT> threaded_handlers =
    build_threaded<Straight>(std::make_index_sequence<HANDLER_COUNT>{});

// The fetch fault, machine.pc left at the word that cannot be fetched (the
// second parameter, unused, gives it a handler's type). The rare paths are
// calls out of the handlers, so the common path needs no stack frame.
[[gnu::noinline, gnu::cold]] ExecResult threaded_fetch_fault(uint32_t pc, uint32_t, uint32_t left) {
  machine.chain_left = left;
  machine.pc = pc;
  return fault(FK_FETCH, pc, pc);
}

// The functions below that end in such a call keep nothing in memory
// (no local whose address is taken, no record returned through memory):
// WebAssembly keeps those on a stack of its own in memory, which a call in
// tail position would leave unrestored, a little more at every call.

// decode_into's handler, as a scalar.
[[gnu::noinline]] uint16_t decode_handler(uint32_t pc, uint32_t word) { return decode_into(pc, word).handler; }

// A slot whose word differs from memory: decoded again, then run.
template <bool Straight>
[[gnu::noinline]] ExecResult threaded_decode(uint32_t pc, uint32_t word, uint32_t left) {
  MIPS_TAIL_CALL return threaded_handlers<Straight>[decode_handler(pc, word)](pc, word, left);
}

// The word fetched at pc run as its slot says, decoded again when the
// slot holds another word.
template <bool Straight>
[[gnu::always_inline]] inline ExecResult dispatch_fetched(uint32_t pc, uint32_t word, uint32_t left) {
  const DecodedSlot& slot = machine.decoded[pc];
  if (slot.word != word) [[unlikely]]
    MIPS_TAIL_CALL return threaded_decode<Straight>(pc, word, left);
  MIPS_TAIL_CALL return threaded_handlers<Straight>[slot.handler](pc, word, left);
}

// The word at pc when it is not the second of the pair that expected it.
[[gnu::noinline]] ExecResult threaded_dispatch(uint32_t pc, uint32_t word, uint32_t left) {
  MIPS_TAIL_CALL return dispatch_fetched<false>(pc, word, left);
}

// A chain's end: its result, left steps not made, pc where the run goes
// on (the result in the word's place gives it a handler's type).
[[gnu::noinline]] ExecResult threaded_end(uint32_t pc, uint32_t result, uint32_t left) {
  machine.chain_left = left;
  machine.pc = pc;
  return static_cast<ExecResult>(result);
}

// The step after a row: the chain's end, or the fetch of the word at pc
// (fetch_decoded's, the word and row passed on as scalars: copying the
// slot record between handlers stalls the host's loads) and a call of its
// row's handler as the last act. Plain says whether the row's slot is
// plain: then register 0 is cleared and the fetch tested. Elsewhere
// register 0 is still 0, and pc + 4 can be fetched, as can a jump's target
// (quick_row leaves the others to slow_row), so only a taken branch needs
// the test. The second parameter is unused: with it, this has a handler's
// type, which a call in tail position that clang must make a jump requires.
template <bool Plain, bool Taken, bool Straight>
[[gnu::always_inline]] inline ExecResult threaded_step(uint32_t pc, uint32_t, uint32_t left) {
  if (left == 0) [[unlikely]]
    MIPS_TAIL_CALL return threaded_end(pc, ER_CHAIN, 0);
  if constexpr (Plain) machine.regs[0] = 0;
  if constexpr (Plain || Taken) {
    if (!fetchable(pc)) [[unlikely]]
      MIPS_TAIL_CALL return threaded_fetch_fault(pc, 0, left - 1);  // the failed fetch is a step
  }
  MIPS_TAIL_CALL return dispatch_fetched<Straight>(pc, read_word(pc), left - 1);
}

// The step after a row that transfers control, from the word at from to
// pc: a straight run ends unless pc is the next word (and then tests the
// fetch, as after a taken branch).
template <bool Plain, bool Taken, bool Straight>
[[gnu::always_inline]] inline ExecResult threaded_after_transfer(uint32_t pc, uint32_t from, uint32_t left) {
  if constexpr (Straight) {
    if (pc != from + 4) MIPS_TAIL_CALL return threaded_end(pc, ER_CONTINUE, left);
    MIPS_TAIL_CALL return threaded_step<Plain, true, true>(pc, 0, left);
  } else {
    MIPS_TAIL_CALL return threaded_step<Plain, Taken, false>(pc, 0, left);
  }
}

// slow_row with its result and the pc it leaves in one scalar (the pc in
// the high half), so that threaded_slow keeps nothing in memory.
template <std::size_t Row>
[[gnu::noinline]] uint64_t slow_step(uint32_t pc, uint32_t word) {
  const ExecResult result = slow_row<Row>(word, register_fields(word), pc);
  return uint64_t{pc} << 32 | static_cast<uint32_t>(result);
}

// A row that quick_row left to slow_row, then the steps after it.
template <std::size_t Row, bool Straight>
[[gnu::noinline]] ExecResult threaded_slow(uint32_t pc, uint32_t word, uint32_t left) {
  const uint64_t step = slow_step<Row>(pc, word);
  const auto result = static_cast<ExecResult>(static_cast<int32_t>(step & 0xffffffffu));
  const uint32_t next = static_cast<uint32_t>(step >> 32);
  if (result != ER_CONTINUE) MIPS_TAIL_CALL return threaded_end(next, result, left);
  if constexpr (transfers_control(Row))
    MIPS_TAIL_CALL return threaded_after_transfer<true, false, Straight>(next, pc, left);
  MIPS_TAIL_CALL return threaded_step<true, false, Straight>(next, 0, left);
}

// A store of a straight run into a guarded byte: the store, then the end
// of the run.
template <std::size_t Row>
[[gnu::noinline]] ExecResult straight_guarded_store(uint32_t pc, uint32_t word, uint32_t left) {
  const uint64_t step = slow_step<Row>(pc, word);
  machine.straight_stored = true;
  MIPS_TAIL_CALL return threaded_end(static_cast<uint32_t>(step >> 32), static_cast<uint32_t>(step), left);
}

// Per row, the mask of the guard bytes (read as a little-endian word from
// the store's address) that a store writes; 0 for rows that do not store.
constexpr std::array<uint32_t, OPCODE_COUNT> store_masks = [] {
  std::array<uint32_t, OPCODE_COUNT> masks{};
  for (int i = 0; i < OPCODE_COUNT; ++i)
    if (instruction(i).kind == Kind::store)
      masks[static_cast<std::size_t>(i)] = 0xffffffffu >> (32 - 8 * instruction(i).width);
  return masks;
}();

// Whether the store of row insn_index in word may write a byte whose guard
// is set: true for any store whose first byte lies in memory and whose
// bytes' guards are not all clear (a store that goes to a port or faults
// counts too); false for rows that do not store.
[[gnu::always_inline]] inline bool may_store_into(int insn_index, uint32_t word, const uint8_t* guard) {
  const uint32_t mask = store_masks[static_cast<std::size_t>(insn_index)];
  if (mask == 0) return false;
  const uint32_t address = machine.regs[field_rs(word)] + field_zimm(word);
  if (address > MEMORY_LAST) return false;
  uint32_t guarded;
  std::memcpy(&guarded, guard + address, 4);
  return (guarded & mask) != 0;
}

// Whether a row is a branch that is taken or not as its registers say.
template <std::size_t Row>
constexpr bool conditional_branch() {
  constexpr OpcodeEntry e = opcode_table[Row];
  return e.kind == Kind::branch && e.condition != Condition::always && e.condition != Condition::never;
}

// The way taken of the branch Row at pc, to target.
template <std::size_t Row, bool Straight>
[[gnu::always_inline]] inline ExecResult threaded_taken(uint32_t target, uint32_t pc, uint32_t left) {
  if constexpr (opcode_table[Row].link == Link::if_taken) reg(31) = pc + 4;
  MIPS_TAIL_CALL return threaded_after_transfer<false, true, Straight>(target, pc, left);
}

// A conditional branch in a slot that is not plain, then the step after
// it. Each way has a dispatch of its own, which the host predicts better
// than one whose target depends on the branch, and the way not taken
// (pc + 4, which can be fetched) needs no fetch test.
template <std::size_t Row, bool Straight>
[[gnu::always_inline]] inline ExecResult threaded_branch(uint32_t pc, uint32_t word, uint32_t left) {
  const RegisterFields fields = register_fields(word);
  if (branch_taken(opcode_table[Row].condition, reg(fields.rs), reg(fields.rt)))
    MIPS_TAIL_CALL return threaded_taken<Row, Straight>(pc + 4 + (field_simm(word) << 2), pc, left);
  MIPS_TAIL_CALL return threaded_step<false, false, Straight>(pc + 4, 0, left);
}

// The row at pc, its word already fetched, then the steps after it. Every
// rare path is a call in tail position, so the common one needs no stack
// frame.
template <std::size_t Row, bool Plain, bool Straight>
[[gnu::always_inline]] inline ExecResult threaded_body(uint32_t pc, uint32_t word, uint32_t left) {
  if constexpr (!Plain && conditional_branch<Row>()) {
    MIPS_TAIL_CALL return threaded_branch<Row, Straight>(pc, word, left);
  }
  if constexpr (Straight && opcode_table[Row].kind == Kind::store) {
    if (may_store_into(Row, word, machine.straight_guard)) [[unlikely]]
      MIPS_TAIL_CALL return straight_guarded_store<Row>(pc, word, left);
  }
  const uint32_t from = pc;
  if (!quick_row<Row>(word, register_fields(word), pc)) [[unlikely]]
    MIPS_TAIL_CALL return threaded_slow<Row, Straight>(from, word, left);
  if constexpr (transfers_control(Row))
    MIPS_TAIL_CALL return threaded_after_transfer<Plain, opcode_table[Row].kind == Kind::branch, Straight>(pc, from,
                                                                                                           left);
  else if constexpr (Plain)
    MIPS_TAIL_CALL return threaded_step<true, false, Straight>(pc, 0, left);
  else
    MIPS_TAIL_CALL return threaded_step<false, false, Straight>(pc, 0, left);
}

template <std::size_t Row, bool Plain, bool Straight>
ExecResult threaded_row(uint32_t pc, uint32_t word, uint32_t left) {
  MIPS_TAIL_CALL return threaded_body<Row, Plain, Straight>(pc, word, left);
}

// A row that goes on to pc + 4 and the row after it, with no dispatch
// between them. Both are words whose slots would not be plain, so
// register 0 stays 0 throughout and pc + 4 and pc + 8 can be fetched. The
// second word is fetched and compared with the one the pair was formed
// with, and when it has changed the run goes on as its own slot says. A
// first row left to slow_row goes on from there alone.
template <std::size_t First, std::size_t Second>
ExecResult threaded_pair(uint32_t pc, uint32_t word, uint32_t left) {
  const uint32_t expected = machine.pair_words[pc];
  if (!quick_row<First>(word, register_fields(word), pc)) [[unlikely]]
    MIPS_TAIL_CALL return threaded_slow<First, false>(pc, word, left);
  if (left == 0) [[unlikely]]
    MIPS_TAIL_CALL return threaded_end(pc, ER_CHAIN, 0);
  const uint32_t next = read_word(pc);
  if (next != expected) [[unlikely]]
    MIPS_TAIL_CALL return threaded_dispatch(pc, next, left - 1);
  MIPS_TAIL_CALL return threaded_body<Second, false, false>(pc, next, left - 1);
}

// A compare (a row of Operation::less) and a beq or bne after it that tests
// the compare's result against register 0, as a pair whose branch takes
// the result as computed instead of reading it back from its register, so
// that the host resolves the branch sooner. The pair was formed so only
// for a second word of that form, which the comparison with expected
// keeps true.
template <std::size_t Compare, std::size_t Branch>
ExecResult threaded_compare_branch(uint32_t pc, uint32_t word, uint32_t left) {
  const uint32_t expected = machine.pair_words[pc];
  straight_effect<Compare>(word, register_fields(word));
  const uint32_t result = reg(static_cast<uint32_t>(destination_register(Compare, word)));
  pc += 4;
  if (left == 0) [[unlikely]]
    MIPS_TAIL_CALL return threaded_end(pc, ER_CHAIN, 0);
  const uint32_t next = read_word(pc);
  if (next != expected) [[unlikely]]
    MIPS_TAIL_CALL return threaded_dispatch(pc, next, left - 1);
  if (branch_taken(opcode_table[Branch].condition, result, 0))
    MIPS_TAIL_CALL return threaded_taken<Branch, false>(pc + 4 + (field_simm(next) << 2), pc, left - 1);
  MIPS_TAIL_CALL return threaded_step<false, false, false>(pc + 4, 0, left - 1);
}

// One chain from machine.pc through the handlers of a set: at most chain
// steps, fewer when the budget (unless nullptr) has fewer left, to which
// chain is then cut; the steps made are taken from the budget.
template <bool Straight>
ExecResult run_chain(uint32_t& chain, int64_t* budget) {
  if (budget != nullptr) {
    if (*budget <= 0) return ER_BUDGET;
    if (*budget < chain) chain = static_cast<uint32_t>(*budget);
  }
  const uint32_t pc = machine.pc;
  const DecodedSlot slot = fetch_decoded(pc);
  if (slot.insn_index == NOT_FETCHED) [[unlikely]] {
    if (budget != nullptr) --*budget;
    return ER_FAULT;
  }
  const ExecResult result = threaded_handlers<Straight>[slot.handler](pc, slot.word, chain - 1);
  if (budget != nullptr) *budget -= chain - machine.chain_left;
  return result;
}

// The run without marks through the threaded handlers, taking each step
// from the budget unless it is nullptr, as run_decoded does.
ExecResult run_threaded(int64_t* budget) {
  for (;;) {
    uint32_t chain = CHAIN_LENGTH;
    const ExecResult result = run_chain<false>(chain, budget);
    if (result != ER_CHAIN) return result;
  }
}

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
ExecResult run_decoded(const uint64_t* stop_bits, int64_t* budget, StopTest stop_here, RunCounts* counts = nullptr) {
  uint32_t pc = machine.pc;
  ExecResult result;
  for (;;) {
    if constexpr (Budgeted) {
      if (!take_budget_step(budget)) {
        result = ER_BUDGET;
        break;
      }
    }
    result = decoded_step<Counted>(pc, counts);
    if (result != ER_CONTINUE) [[unlikely]]
      break;
    if constexpr (W == Watch::marked) {
      if (stop_marked(stop_bits, pc)) [[unlikely]] {
        machine.pc = pc;
        if (stop_here == nullptr || stop_here()) break;
      }
    } else if constexpr (W == Watch::every) {
      machine.pc = pc;
      if (stop_here()) break;
    }
  }
  machine.pc = pc;
  return result;
}

}  // namespace

int fetch_instruction(uint32_t* word) {
  if (!fetchable(machine.pc)) {
    fault(FK_FETCH, machine.pc, machine.pc);
    return 0;
  }
  *word = read_word(machine.pc);
  return 1;
}

int prepare_step(uint32_t* word, int* insn_index) {
  const DecodedSlot slot = fetch_decoded(machine.pc);
  if (slot.insn_index == NOT_FETCHED) return 0;
  *word = slot.word;
  *insn_index = slot.insn_index;
  return 1;
}

ExecResult execute_instruction(int insn_index, uint32_t word) {
  uint32_t pc = machine.pc;
  ExecResult result = execute(insn_index, word, register_fields(word), pc);
  machine.pc = pc;
  return result;
}

ExecResult run_interpreted(const uint64_t* stop_bits, int64_t* budget, StopTest stop_here) {
  if (budget != nullptr && *budget >= 0)
    return stop_bits ? run_decoded<true, Watch::marked>(stop_bits, budget, stop_here) : run_threaded(budget);
  return stop_bits ? run_decoded<false, Watch::marked>(stop_bits, budget, stop_here) : run_threaded(nullptr);
}

ExecResult run_interpreted_every_step(int64_t* budget, StopTest stop_here) {
  if (budget != nullptr && *budget >= 0) return run_decoded<true, Watch::every>(nullptr, budget, stop_here);
  return run_decoded<false, Watch::every>(nullptr, budget, stop_here);
}

ExecResult run_interpreted_counting(int64_t* budget, RunCounts& counts) {
  if (budget != nullptr && *budget >= 0) return run_decoded<true, Watch::none, true>(nullptr, budget, nullptr, &counts);
  return run_decoded<false, Watch::none, true>(nullptr, budget, nullptr, &counts);
}

ExecResult step_once(int64_t* budget) {
  if (budget != nullptr) {
    if (*budget <= 0) return ER_BUDGET;
    --*budget;
  }
  uint32_t pc = machine.pc;
  ExecResult result = decoded_step(pc);
  machine.pc = pc;
  return result;
}

namespace {

template <bool Budgeted>
ExecResult run_straight(const uint64_t* stop_bits, int64_t* budget, uint32_t align, const uint8_t* guard,
                        bool* stored) {
  uint32_t pc = machine.pc;
  ExecResult result;
  for (;;) {
    if constexpr (Budgeted) {
      if (!take_budget_step(budget)) {
        result = ER_BUDGET;
        break;
      }
    }
    const uint32_t from = pc;
    const DecodedSlot slot = fetch_decoded(pc);
    if (slot.insn_index == NOT_FETCHED) [[unlikely]] {
      result = ER_FAULT;
      break;
    }
    const bool into_guard = may_store_into(slot.insn_index, slot.word, guard);
    result = execute(slot.insn_index, slot.word, register_fields(slot.word), pc);
    if (into_guard) [[unlikely]] {
      *stored = true;
      break;
    }
    if (result != ER_CONTINUE || pc != from + 4 || (pc & (align - 1)) == 0 ||
        (stop_bits != nullptr && stop_marked(stop_bits, pc)))
      break;
  }
  machine.pc = pc;
  return result;
}

// run_straight without marks from a pc that is a multiple of 4, through
// the straight handlers: a chain of as many steps as there are words to
// the next multiple of align, or fewer when the budget runs out first.
ExecResult run_straight_threaded(int64_t* budget, uint32_t align, const uint8_t* guard, bool* stored) {
  const uint32_t to_boundary = (align - (machine.pc & (align - 1))) / 4;
  uint32_t chain = to_boundary;
  machine.straight_guard = guard;
  machine.straight_stored = false;
  ExecResult result = run_chain<true>(chain, budget);
  *stored = machine.straight_stored;
  // The chain's end: at the boundary, or where the budget ran out before it.
  if (result == ER_CHAIN) result = chain < to_boundary ? ER_BUDGET : ER_CONTINUE;
  return result;
}

}  // namespace

ExecResult run_interpreted_straight(const uint64_t* stop_bits, int64_t* budget, uint32_t align, const uint8_t* guard,
                                    bool* stored) {
  *stored = false;
  if (stop_bits == nullptr && machine.pc % 4 == 0) return run_straight_threaded(budget, align, guard, stored);
  if (budget != nullptr) return run_straight<true>(stop_bits, budget, align, guard, stored);
  return run_straight<false>(stop_bits, budget, align, guard, stored);
}

ByteRange store_bytes(uint32_t word) {
  const int insn_index = lookup_instruction(word);
  if (insn_index < 0 || instruction(insn_index).kind != Kind::store) return ByteRange{0, 0};
  const uint32_t rs = field_rs(word);
  const uint32_t address = (rs == 0 ? 0 : machine.regs[rs]) + field_zimm(word);  // the step clears register 0
  const uint32_t width = instruction(insn_index).width;
  if (store_goes(address, width) != StoreGoes::memory) return ByteRange{0, 0};
  return ByteRange{address, width};
}

RowEffect row_effect(int insn_index) { return row_effects[static_cast<std::size_t>(insn_index)]; }

int port_load(uint32_t address, uint32_t rt, uint32_t pc) noexcept {
  if (address != IO_GET_CHAR && address != IO_GET_INT) return 0;
  load_high(address, reg(rt), 4, Extend::none, pc);  // a port: neither the width nor a fault
  return 1;
}

int port_store(uint32_t address, uint32_t value) noexcept {
  if (store_goes(address, 4) != StoreGoes::port) return 0;
  store_high(address, value, 4, 0);
  return 1;
}

void reset_executor() {
  machine.decoded.fill(DecodedSlot{});
  machine.last_fault = FaultRecord{};
}
