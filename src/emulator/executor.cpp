#include "emulator/executor.h"

#include "emulator/decoder.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"

namespace {

[[gnu::noinline, gnu::cold]] ExecResult fault() {
  report(RK_WARNING, "Accesso fuori memoria");
  return ER_FAULT;
}

uint32_t& reg(uint32_t number) { return machine.regs[number]; }

// IO_GET_INT: a decimal integer as "%d" reads it; no number gives 0, and a
// number beyond 32 bits keeps its low 32 bits.
uint32_t read_input_integer() {
  uint32_t value;
  bool too_big;
  return in_read_decimal(&value, &too_big) ? value : 0;
}

// The ordinary memory access of a load or store whose bytes all lie inside
// memory; lb, lh and lhu sign-extend, lbu and lw do not.
inline void load_memory(uint32_t address, uint32_t& target, uint32_t width, bool sign_extend) {
  const uint8_t* p = &machine.memory[address];
  switch (width) {
    case 1:
      target = sign_extend ? static_cast<uint32_t>(static_cast<int8_t>(p[0])) : p[0];
      break;
    case 2:
      target = static_cast<uint32_t>(static_cast<int16_t>(p[0] | p[1] << 8));  // lhu too
      break;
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
[[gnu::noinline]] ExecResult load_high(uint32_t address, uint32_t& target, uint32_t width, bool sign_extend) {
  if (address > MEMORY_LAST) return fault();
  switch (address) {
    case IO_GET_CHAR: {
      int c = in_char();
      target = c < 0 ? 0xffffffffu : static_cast<uint32_t>(c);
      return ER_CONTINUE;
    }
    case IO_GET_INT:
      target = read_input_integer();
      return ER_CONTINUE;
    case IO_EXIT:
      return ER_EXIT;
    default:
      break;
  }
  if (address + width - 1 > MEMORY_LAST) return fault();  // would run past the end
  load_memory(address, target, width, sign_extend);
  return ER_CONTINUE;
}

// Loads: width in bytes; lb, lh and lhu sign-extend, lbu and lw do not.
// Below IO_PUT_INT every width lies inside memory and no port is hit.
[[gnu::always_inline]] inline ExecResult load(uint32_t word, uint32_t& pc, uint32_t width, bool sign_extend) {
  pc += 4;
  const uint32_t address = reg(field_rs(word)) + field_zimm(word);
  uint32_t& target = reg(field_rt(word));
  if (address >= IO_PUT_INT) [[unlikely]]
    return load_high(address, target, width, sign_extend);
  load_memory(address, target, width, sign_extend);
  return ER_CONTINUE;
}

// A store at IO_PUT_INT or above: a port, the end of memory, or outside it.
[[gnu::noinline]] ExecResult store_high(uint32_t address, uint32_t value, uint32_t width) {
  if (address > MEMORY_LAST) return fault();
  switch (address) {
    case IO_PUT_CHAR:
      if ((value & 0xff) != 0) out_char(static_cast<char>(value & 0xff));
      return ER_CONTINUE;
    case IO_PUT_INT:
      out_int(static_cast<int32_t>(value));
      return ER_CONTINUE;
    case IO_EXIT:
      return ER_EXIT;
    default:
      break;
  }
  if (address + width - 1 > MEMORY_LAST) return fault();
  store_memory(address, value, width);
  return ER_CONTINUE;
}

[[gnu::always_inline]] inline ExecResult store(uint32_t word, uint32_t& pc, uint32_t width) {
  pc += 4;
  const uint32_t address = reg(field_rs(word)) + field_zimm(word);
  const uint32_t value = reg(field_rt(word));
  if (address >= IO_PUT_INT) [[unlikely]]
    return store_high(address, value, width);
  store_memory(address, value, width);
  return ER_CONTINUE;
}

// A taken branch goes to pc + 4 + offset * 4; pc is never bounded here.
inline void branch(uint32_t word, uint32_t& pc, bool taken) {
  pc += 4;
  if (taken) pc += field_simm(word) << 2;
}

inline ExecResult jump_to(uint32_t& pc, uint32_t target) {
  pc = target;
  return target > MEMORY_LAST ? fault() : ER_CONTINUE;
}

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

// The effect of one instruction; fields are the word's register fields.
// pc is the program counter, held by the caller (in a local variable
// during a run, so that byte stores into memory do not force it to be
// reloaded).
[[gnu::always_inline]] inline ExecResult execute(int insn_index, uint32_t word, const RegisterFields& fields,
                                                 uint32_t& pc) {
  const uint32_t rs = reg(fields.rs);
  const uint32_t rt = reg(fields.rt);
  uint32_t& rd_reg = reg(fields.rd);
  uint32_t& rt_reg = reg(fields.rt);

  // ORDER opcode_table
  switch (insn_index) {
    case 0:  // add d, a, b: d = a + b
    case 1:  // addu
      rd_reg = rs + rt;
      break;
    case 2:  // addi t, s, k: t = s + k (k sign-extended)
    case 3:  // addiu
      rt_reg = rs + field_simm(word);
      break;
    case 4:  // and d, a, b
      rd_reg = rs & rt;
      break;
    case 5:  // andi t, s, k (k zero-extended)
      rt_reg = rs & field_zimm(word);
      break;
    case 6:  // div a, b: lo = a / b, hi = a mod b, unsigned; by zero: unchanged
    case 7:  // divu
      if (rt != 0) {
        machine.lo = rs / rt;
        machine.hi = rs % rt;
      }
      break;
    case 8:  // mult a, b: hi = 0, lo = low 32 bits of a * b
    case 9:  // multu
      machine.hi = 0;
      machine.lo = rs * rt;
      break;
    case 10:  // nor d, a, b: d = 1 when a and b are both 0, else 0
      rd_reg = (rs | rt) == 0 ? 1 : 0;
      break;
    case 11:  // or d, a, b
      rd_reg = rs | rt;
      break;
    case 12:  // ori t, s, k
      rt_reg = rs | field_zimm(word);
      break;
    case 13:  // sll d, a, k: d = a << k
      rd_reg = rt << field_shamt(word);
      break;
    case 14:  // sllv d, a, b: d = b << (a & 31)
      rd_reg = rt << (rs & 31);
      break;
    case 15:  // sra d, a, k: d = a >> k, zeros shifted in (as srl)
    case 17:  // srl
      rd_reg = rt >> field_shamt(word);
      break;
    case 16:  // srav d, a, b: d = b >> (a & 31), zeros shifted in (as srlv)
    case 18:  // srlv
      rd_reg = rt >> (rs & 31);
      break;
    case 19:  // sub d, a, b: d = a - b
    case 20:  // subu
      rd_reg = rt - rs;
      break;
    case 21:  // xor d, a, b
      rd_reg = rs ^ rt;
      break;
    case 22:  // xori t, s, k
      rt_reg = rs ^ field_zimm(word);
      break;
    case 23:  // lui t, k: upper half = k, the low half stays
      rt_reg = field_immediate(word) << 16 | (rt & 0xffff);
      break;
    case 24:  // slt d, a, b: d = 1 when b < a, unsigned
    case 25:  // sltu
      rd_reg = rs < rt ? 1 : 0;
      break;
    case 26:  // slti t, s, k: t = 1 when s < k, k sign-extended then unsigned
    case 27:  // sltiu
      rt_reg = rs < field_simm(word) ? 1 : 0;
      break;
    case 28:  // beq s, t, label
      branch(word, pc, rs == rt);
      return ER_CONTINUE;
    case 29:  // bgez s, label: always taken
      branch(word, pc, true);
      return ER_CONTINUE;
    case 30:  // bgezal s, label: always taken, links
      reg(31) = pc + 4;
      branch(word, pc, true);
      return ER_CONTINUE;
    case 31:  // bgtz s, label: taken when s is not 0 (unsigned greater than 0)
      branch(word, pc, rs != 0);
      return ER_CONTINUE;
    case 32:  // blez s, label: taken when s is 0
      branch(word, pc, rs == 0);
      return ER_CONTINUE;
    case 33:  // bltzal: never taken, no link (nothing is below 0 unsigned)
    case 34:  // bltz: never taken
      break;
    case 35:  // bne s, t, label
      branch(word, pc, rs != rt);
      return ER_CONTINUE;
    case 36:  // j target
      return jump_to(pc, field_target(word) << 2);
    case 37:  // jal target: links even when the jump faults
      reg(31) = pc + 4;
      return jump_to(pc, field_target(word) << 2);
    case 38: {  // jalr s: links only when the jump is inside memory
      const uint32_t from = pc;
      pc = rs;
      if (rs > MEMORY_LAST) return fault();
      reg(31) = from + 4;
      return ER_CONTINUE;
    }
    case 39:  // jr s
      return jump_to(pc, rs);
    case 40:  // lb t, k(b)
      return load(word, pc, 1, true);
    case 41:  // lbu
      return load(word, pc, 1, false);
    case 42:  // lh
    case 43:  // lhu: sign-extends like lh
      return load(word, pc, 2, true);
    case 44:  // lw
      return load(word, pc, 4, false);
    case 45:  // sb
      return store(word, pc, 1);
    case 46:  // sh
      return store(word, pc, 2);
    case 47:  // sw
      return store(word, pc, 4);
    case 48:  // mfhi d
      rd_reg = machine.hi;
      break;
    case 49:  // mflo d
      rd_reg = machine.lo;
      break;
    default:  // the callers pass a row of opcode_table
      __builtin_unreachable();
  }
  pc += 4;
  return ER_CONTINUE;
}

// A pc whose four bytes do not all lie inside memory cannot be fetched.
constexpr bool fetchable(uint32_t pc) { return pc <= MEMORY_SIZE - 4; }

// Predecoded instructions, one slot per byte address: the word last seen
// there, its row and its register fields. A fetch compares the word in
// memory with the slot's word and decodes again only when they differ, so
// a store into code is seen by the very next fetch of that word. A word
// that matches no row is never kept: its slot goes back to the all-zero
// word (which is never such a word), so each execution of it goes through
// decode_instruction and its warning.
struct DecodedSlot {
  uint32_t word;
  int8_t insn_index;
  RegisterFields fields;
};

constexpr DecodedSlot zero_slot{0, static_cast<int8_t>(lookup_instruction(0)), register_fields(0)};

DecodedSlot decoded[MEMORY_SIZE];
bool decoded_ready = false;

void prepare_slots() {
  for (DecodedSlot& slot : decoded) slot = zero_slot;
  decoded_ready = true;
}

// Decodes the word fetched at pc into its slot; 0 (after the warning) for a
// word that matches no row, whose slot goes back to the all-zero word.
[[gnu::noinline]] int decode_into(uint32_t pc, uint32_t word) {
  const int insn_index = lookup_instruction(word);
  if (insn_index < 0) {
    decoded[pc] = zero_slot;
    decode_instruction(word);  // reports it
    return 0;
  }
  decoded[pc] = DecodedSlot{word, static_cast<int8_t>(insn_index), register_fields(word)};
  return 1;
}

// The plain step's execution, for a pc held by the caller.
[[gnu::noinline]] ExecResult execute_with_pc(int insn_index, uint32_t word, uint32_t& pc) {
  machine.pc = pc;
  ExecResult result = execute_instruction(insn_index, word);
  pc = machine.pc;
  return result;
}

// One step over the predecoded slots, with pc held by the caller.
[[gnu::always_inline]] inline ExecResult decoded_step(uint32_t& pc) {
  machine.regs[0] = 0;
  if (!fetchable(pc)) [[unlikely]]
    return fault();
  const uint32_t word = read_word(pc);
  const DecodedSlot& slot = decoded[pc];
  if (slot.word != word && !decode_into(pc, word)) [[unlikely]]
    return execute_with_pc(0, word, pc);  // no row: run as add
  return execute(slot.insn_index, word, slot.fields, pc);
}

// The run over the predecoded slots. Budgeted and Watched are fixed per
// call, so the free run pays for neither a budget nor breakpoints.
template <bool Budgeted, bool Watched>
ExecResult run_decoded(const uint64_t* stop_bits, int64_t* budget, StopTest stop_here) {
  uint32_t pc = machine.pc;
  ExecResult result;
  for (;;) {
    if constexpr (Budgeted) {
      if (*budget <= 0) {
        result = ER_FAULT;
        break;
      }
      --*budget;
    }
    result = decoded_step(pc);
    if (result != ER_CONTINUE) [[unlikely]]
      break;
    if constexpr (Watched) {
      // One branch: the bit of pc within memory, and pc inside memory.
      const uint32_t p = pc & MEMORY_LAST;
      const bool marked = (stop_bits[p / 64] >> (p % 64) & 1) != 0;
      if (marked & (pc <= MEMORY_LAST)) [[unlikely]] {
        machine.pc = pc;
        if (stop_here == nullptr || stop_here()) break;
      }
    }
  }
  machine.pc = pc;
  return result;
}

}  // namespace

int fetch_instruction(uint32_t* word) {
  if (!fetchable(machine.pc)) {
    fault();
    return 0;
  }
  *word = read_word(machine.pc);
  return 1;
}

ExecResult execute_instruction(int insn_index, uint32_t word) {
  uint32_t pc = machine.pc;
  if (insn_index < 0 || insn_index >= OPCODE_COUNT) {  // no row: nothing but the step
    machine.pc = pc + 4;
    return ER_CONTINUE;
  }
  ExecResult result = execute(insn_index, word, register_fields(word), pc);
  machine.pc = pc;
  return result;
}

ExecResult run_interpreted(const uint64_t* stop_bits, int64_t* budget, StopTest stop_here) {
  if (!decoded_ready) prepare_slots();
  if (budget != nullptr && *budget >= 0)
    return stop_bits ? run_decoded<true, true>(stop_bits, budget, stop_here)
                     : run_decoded<true, false>(stop_bits, budget, stop_here);
  return stop_bits ? run_decoded<false, true>(stop_bits, budget, stop_here)
                   : run_decoded<false, false>(stop_bits, budget, stop_here);
}

ExecResult step_once(int64_t* budget) {
  if (!decoded_ready) prepare_slots();
  if (budget != nullptr) {
    if (*budget <= 0) return ER_FAULT;
    --*budget;
  }
  uint32_t pc = machine.pc;
  ExecResult result = decoded_step(pc);
  machine.pc = pc;
  return result;
}

int port_load(uint32_t address, uint32_t rt) noexcept {
  if (address != IO_GET_CHAR && address != IO_GET_INT) return 0;
  load_high(address, reg(rt), 4, false);  // the width does not matter at a port
  return 1;
}

int port_store(uint32_t address, uint32_t value) noexcept {
  if (address != IO_PUT_CHAR && address != IO_PUT_INT) return 0;
  store_high(address, value, 4);
  return 1;
}

void reset_executor() { decoded_ready = false; }
