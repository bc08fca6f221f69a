#include "emulator/executor.h"

#include "driver/console_io.h"
#include "driver/reporter.h"
#include "emulator/instruction_word.h"
#include "emulator/machine.h"

namespace {

ExecResult fault() {
  report(RK_WARNING, "Accesso fuori memoria");
  return ER_FAULT;
}

uint32_t& reg(uint32_t number) { return machine.regs[number]; }

// Reads a decimal integer as "%d" does: blanks and line ends skipped, an
// optional sign, digits; the first character that cannot continue it stays
// unread. No number gives 0; a number beyond 32 bits keeps its low 32 bits.
uint32_t read_input_integer() {
  int c = in_peek();
  while (c != -1 && is_blank_space(c)) {
    in_char();
    c = in_peek();
  }
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    in_char();
    c = in_peek();
  }
  uint32_t value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10 + static_cast<uint32_t>(c - '0');
    in_char();
    c = in_peek();
  }
  return negative ? 0u - value : value;
}

// Loads: width in bytes; lb, lh and lhu sign-extend, lbu and lw do not.
ExecResult load(uint32_t word, uint32_t width, bool sign_extend) {
  machine.pc += 4;
  const uint32_t address = reg(field_rs(word)) + field_zimm(word);
  if (address > MEMORY_LAST) return fault();
  uint32_t& target = reg(field_rt(word));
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
  return ER_CONTINUE;
}

ExecResult store(uint32_t word, uint32_t width) {
  machine.pc += 4;
  const uint32_t address = reg(field_rs(word)) + field_zimm(word);
  if (address > MEMORY_LAST) return fault();
  const uint32_t value = reg(field_rt(word));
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
  return ER_CONTINUE;
}

// A taken branch goes to pc + 4 + offset * 4; pc is never bounded here.
void branch(uint32_t word, bool taken) {
  machine.pc += 4;
  if (taken) machine.pc += field_simm(word) << 2;
}

ExecResult jump_to(uint32_t target) {
  machine.pc = target;
  return target > MEMORY_LAST ? fault() : ER_CONTINUE;
}

}  // namespace

int fetch_instruction(uint32_t* word) {
  if (machine.pc > MEMORY_SIZE - 4) {
    fault();
    return 0;
  }
  *word = read_word(machine.pc);
  return 1;
}

ExecResult execute_instruction(int insn_index, uint32_t word) {
  const uint32_t rs = reg(field_rs(word));
  const uint32_t rt = reg(field_rt(word));
  uint32_t& rd_reg = reg(field_rd(word));
  uint32_t& rt_reg = reg(field_rt(word));
  const uint32_t pc = machine.pc;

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
      branch(word, rs == rt);
      return ER_CONTINUE;
    case 29:  // bgez s, label: always taken
      branch(word, true);
      return ER_CONTINUE;
    case 30:  // bgezal s, label: always taken, links
      reg(31) = pc + 4;
      branch(word, true);
      return ER_CONTINUE;
    case 31:  // bgtz s, label: taken when s is not 0 (unsigned greater than 0)
      branch(word, rs != 0);
      return ER_CONTINUE;
    case 32:  // blez s, label: taken when s is 0
      branch(word, rs == 0);
      return ER_CONTINUE;
    case 33:  // bltzal: never taken, no link (nothing is below 0 unsigned)
    case 34:  // bltz: never taken
      break;
    case 35:  // bne s, t, label
      branch(word, rs != rt);
      return ER_CONTINUE;
    case 36:  // j target
      return jump_to(field_target(word) << 2);
    case 37:  // jal target: links even when the jump faults
      reg(31) = pc + 4;
      return jump_to(field_target(word) << 2);
    case 38:  // jalr s: links only when the jump is inside memory
      machine.pc = rs;
      if (rs > MEMORY_LAST) return fault();
      reg(31) = pc + 4;
      return ER_CONTINUE;
    case 39:  // jr s
      return jump_to(rs);
    case 40:  // lb t, k(b)
      return load(word, 1, true);
    case 41:  // lbu
      return load(word, 1, false);
    case 42:  // lh
    case 43:  // lhu: sign-extends like lh
      return load(word, 2, true);
    case 44:  // lw
      return load(word, 4, false);
    case 45:  // sb
      return store(word, 1);
    case 46:  // sh
      return store(word, 2);
    case 47:  // sw
      return store(word, 4);
    case 48:  // mfhi d
      rd_reg = machine.hi;
      break;
    case 49:  // mflo d
      rd_reg = machine.lo;
      break;
    default:
      break;
  }
  machine.pc = pc + 4;
  return ER_CONTINUE;
}
