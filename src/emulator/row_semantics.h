// The semantic columns of opcode_table evaluated: the effect of each row on
// the machine, inlined into every run loop of the interpreter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "emulator/executor.h"
#include "emulator/ports.h"
#include "isa/instruction_table.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"

namespace executor_detail {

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

// The ordinary memory access of a load whose bytes all lie inside memory.
inline void load_memory(Machine& m, uint32_t address, uint32_t& target, uint32_t width, Extend extend) {
  const uint8_t* p = &m.memory[address];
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
      target = read_word(m, address);
      break;
  }
}

inline void store_memory(Machine& m, uint32_t address, uint32_t value, uint32_t width) {
  uint8_t* p = &m.memory[address];
  switch (width) {
    case 1:
      p[0] = static_cast<uint8_t>(value);
      break;
    case 2:
      p[0] = static_cast<uint8_t>(value);
      p[1] = static_cast<uint8_t>(value >> 8);
      break;
    default:
      write_word(m, address, value);
      break;
  }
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
[[gnu::always_inline]] inline void straight_effect(Machine& m, uint32_t word, const RegisterFields& fields) {
  constexpr OpcodeEntry e = opcode_table[Row];
  const uint32_t rs = m.regs[fields.rs];
  const uint32_t rt = m.regs[fields.rt];
  if constexpr (e.kind == Kind::register_alu) {
    m.regs[fields.rd] = alu(e.operation, rs, rt);
  } else if constexpr (e.kind == Kind::immediate_alu && e.operation == Operation::load_upper) {
    m.regs[fields.rt] = field_immediate(word) << 16 | (rt & 0xffff);
  } else if constexpr (e.kind == Kind::immediate_alu) {
    m.regs[fields.rt] = alu(e.operation, rs, immediate_value(e.extend, word));
  } else if constexpr (e.kind == Kind::shift_constant) {
    m.regs[fields.rd] = shift(e.operation, rt, field_shamt(word));
  } else if constexpr (e.kind == Kind::shift_register) {
    m.regs[fields.rd] = shift(e.operation, rt, rs);
  } else if constexpr (e.operation == Operation::multiply) {
    m.hi = 0;
    m.lo = rs * rt;
  } else if constexpr (e.operation == Operation::divide) {
    if (rt != 0) {
      m.lo = rs / rt;
      m.hi = rs % rt;
    }
  } else if constexpr (e.operation == Operation::from_hi) {
    m.regs[fields.rd] = m.hi;
  } else if constexpr (e.operation == Operation::from_lo) {
    m.regs[fields.rd] = m.lo;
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
[[gnu::always_inline]] inline bool quick_row(Machine& m, uint32_t word, const RegisterFields& fields, uint32_t& pc) {
  constexpr OpcodeEntry e = opcode_table[Row];
  if constexpr (e.kind == Kind::load || e.kind == Kind::store) {
    const uint32_t address = m.regs[fields.rs] + field_zimm(word);
    if (address >= IO_PUT_INT) [[unlikely]]
      return false;
    if constexpr (e.kind == Kind::load)
      load_memory(m, address, m.regs[fields.rt], e.width, e.extend);
    else
      store_memory(m, address, m.regs[fields.rt], e.width);
    pc += 4;
  } else if constexpr (e.kind == Kind::branch) {
    // A taken branch goes to pc + 4 + offset * 4; pc is never bounded here.
    const bool taken = branch_taken(e.condition, m.regs[fields.rs], m.regs[fields.rt]);
    if constexpr (e.link == Link::if_taken) {
      if (taken) m.regs[31] = pc + 4;
    }
    pc += 4;
    if (taken) pc += field_simm(word) << 2;
  } else if constexpr (e.kind == Kind::jump) {
    const uint32_t target = field_target(word) << 2;
    if (!fetchable(target)) [[unlikely]]
      return false;
    if constexpr (e.link == Link::always) m.regs[31] = pc + 4;
    pc = target;
  } else if constexpr (e.kind == Kind::jump_register) {
    const uint32_t target = m.regs[fields.rs];
    if (!fetchable(target)) [[unlikely]]
      return false;
    if constexpr (e.link == Link::if_inside) m.regs[31] = pc + 4;
    pc = target;
  } else {
    straight_effect<Row>(m, word, fields);
    pc += 4;
  }
  return true;
}

// The rest of a row that quick_row left: a port, the last bytes of memory,
// a jump to the last bytes of memory (whose fetch then faults), or a fault
// (a jump's link is written even when its target faults; a register
// jump's only when the target lies inside memory).
template <std::size_t Row>
[[gnu::noinline]] ExecResult slow_row(Machine& m, uint32_t word, const RegisterFields& fields, uint32_t& pc) {
  constexpr OpcodeEntry e = opcode_table[Row];
  const uint32_t from = pc;
  if constexpr (e.kind == Kind::load || e.kind == Kind::store) {
    const uint32_t address = m.regs[fields.rs] + field_zimm(word);
    pc += 4;
    if constexpr (e.kind == Kind::load) {
      const ExecResult result = load_high(m, address, m.regs[fields.rt], e.width, e.extend, from);
      if (result == ER_INPUT_WANTED) pc = from;  // the read waits: the load runs again
      return result;
    } else {
      return store_high(m, address, m.regs[fields.rt], e.width, from);
    }
  } else if constexpr (e.kind == Kind::jump) {
    if constexpr (e.link == Link::always) m.regs[31] = pc + 4;
    pc = field_target(word) << 2;
    return pc > MEMORY_LAST ? fault(m, FK_JUMP, from, pc) : ER_CONTINUE;
  } else if constexpr (e.kind == Kind::jump_register) {
    const uint32_t target = m.regs[fields.rs];
    if (target > MEMORY_LAST) {
      pc = target;
      return fault(m, FK_JUMP, from, pc);
    }
    if constexpr (e.link == Link::if_inside) m.regs[31] = pc + 4;
    pc = target;
    return ER_CONTINUE;
  } else {
    return quick_row<Row>(m, word, fields, pc) ? ER_CONTINUE : ER_FAULT;  // never left to this
  }
}

template <std::size_t Row>
[[gnu::always_inline]] inline ExecResult execute_row(Machine& m, uint32_t word, const RegisterFields& fields,
                                                     uint32_t& pc) {
  if (quick_row<Row>(m, word, fields, pc)) [[likely]]
    return ER_CONTINUE;
  return slow_row<Row>(m, word, fields, pc);
}

// A row with its counts: how often it ran, and for a branch whether it was
// taken (known from the row alone where the condition is fixed).
template <std::size_t Row>
[[gnu::always_inline]] inline ExecResult counted_row(Machine& m, uint32_t word, const RegisterFields& fields,
                                                     uint32_t& pc, RunCounts& counts) {
  constexpr OpcodeEntry e = opcode_table[Row];
  ++counts.executed[Row];
  if constexpr (e.kind == Kind::branch && e.condition == Condition::always) {
    ++counts.taken;
  } else if constexpr (e.kind == Kind::branch && e.condition == Condition::never) {
    ++counts.not_taken;
  } else if constexpr (e.kind == Kind::branch) {
    const uint32_t at = pc;
    const ExecResult result = execute_row<Row>(m, word, fields, pc);
    ++(pc == at + 4 ? counts.not_taken : counts.taken);
    return result;
  }
  return execute_row<Row>(m, word, fields, pc);
}

// ORDER opcode_table: one case per row, generated from the table.
template <bool Counted, std::size_t... Rows>
[[gnu::always_inline]] inline ExecResult dispatch(Machine& m, int insn_index, uint32_t word,
                                                  const RegisterFields& fields, uint32_t& pc, RunCounts* counts,
                                                  std::index_sequence<Rows...>) {
  ExecResult result = ER_CONTINUE;
  if constexpr (Counted)
    (void)((insn_index == static_cast<int>(Rows) &&
            ((result = counted_row<Rows>(m, word, fields, pc, *counts)), true)) ||
           ...);
  else
    (void)((insn_index == static_cast<int>(Rows) && ((result = execute_row<Rows>(m, word, fields, pc)), true)) || ...);
  return result;
}

template <bool Counted = false>
[[gnu::always_inline]] inline ExecResult execute(Machine& m, int insn_index, uint32_t word,
                                                 const RegisterFields& fields, uint32_t& pc,
                                                 RunCounts* counts = nullptr) {
  return dispatch<Counted>(m, insn_index, word, fields, pc, counts, std::make_index_sequence<OPCODE_COUNT>{});
}

template <std::size_t Row>
void outlined_effect(Machine& m, uint32_t word) noexcept {
  straight_effect<Row>(m, word, register_fields(word));
}

template <std::size_t... Rows>
constexpr std::array<RowEffect, OPCODE_COUNT> build_row_effects(std::index_sequence<Rows...>) {
  return {{(is_straight<Rows>() ? &outlined_effect<Rows> : nullptr)...}};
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
[[gnu::always_inline]] inline bool may_store_into(Machine& m, int insn_index, uint32_t word, const uint8_t* guard) {
  const uint32_t mask = store_masks[static_cast<std::size_t>(insn_index)];
  if (mask == 0) return false;
  const uint32_t address = m.regs[field_rs(word)] + field_zimm(word);
  if (address > MEMORY_LAST) return false;
  uint32_t guarded;
  std::memcpy(&guarded, guard + address, 4);
  return (guarded & mask) != 0;
}

}  // namespace executor_detail
