// What each instruction row does to registers, hi, lo, pc and memory,
// from a table written by hand from the instruction reference (operands in
// source order, fields placed as the reference places them), not from the
// columns of opcode_table. Faults, ports and exit are pinned in
// executor_state_test.cpp.
#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/decoder.h"
#include "emulator/executor.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/instruction_table.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"
#include "test_fixture.h"
#include "test_machine.h"

namespace {

using RowSemantics = ToolStateTest;

// Words in the operand order of the source.
// add d, a, b (and the other three-register rows): rd=d rt=a rs=b
constexpr uint32_t three(uint32_t funct, uint32_t d, uint32_t a, uint32_t b) {
  // The operand order shows only in rows that are not symmetric. For sub $1, $2, $3 with 10 in $2
  // and 3 in $3, rt is 2 and rs is 3, and the result must be 7, so the row has to compute rt minus
  // rs. No opcode is put in, because these rows share opcode 0 and funct tells them apart.
  return put_rd(d) | put_rt(a) | put_rs(b) | funct;
}
// sllv d, a, b: rd=d rs=a rt=b
constexpr uint32_t variable_shift(uint32_t funct, uint32_t d, uint32_t a, uint32_t b) {
  // Here the first source goes to rs and the second to rt, the reverse of three(). rs holds the
  // shift amount and rt the value: sllv with 36 in $2 and 0xf in $3 shifts 0xf by 36 AND 31 = 4
  // and gives 0xf0. With the two fields swapped it would shift 36 by 15 and give 0x120000.
  return put_rd(d) | put_rs(a) | put_rt(b) | funct;
}
// sll d, a, k: rd=d rt=a shamt=k
constexpr uint32_t constant_shift(uint32_t funct, uint32_t d, uint32_t a, uint32_t k) {
  // The amount is part of the word and not read from a register, so k must stay within 0 to 31,
  // the range of a five-bit field. The rs field stays 0.
  return put_rd(d) | put_rt(a) | put_shamt(k) | funct;
}
// div a, b: rs=a rt=b
constexpr uint32_t hi_lo(uint32_t funct, uint32_t a, uint32_t b) { return put_rs(a) | put_rt(b) | funct; }
// mfhi d: rd=d
constexpr uint32_t move_from(uint32_t funct, uint32_t d) { return put_rd(d) | funct; }
// jr s: rs=s
constexpr uint32_t register_jump(uint32_t funct, uint32_t s) { return put_rs(s) | funct; }
// addi t, s, k: rt=t rs=s imm=k (a negative k as its 16-bit pattern)
constexpr uint32_t immediate(uint32_t opcode, uint32_t t, uint32_t s, int32_t k) {
  // The cast turns -3 into 0xfffffffd and the mask cuts that to 0xfffd. Without the mask the upper
  // one bits would overwrite the opcode and both register fields. Since 65535 and -1 give the same
  // field, addiu with 65535 is expected to add -1.
  return put_opcode(opcode) | put_rt(t) | put_rs(s) | (static_cast<uint32_t>(k) & 0xffff);
}
// lui t, k: rt=t imm=k
constexpr uint32_t load_upper(uint32_t t, uint32_t k) { return put_opcode(0x0f) | put_rt(t) | k; }
// beq s, t, offset: rs=s rt=t imm=offset (in instructions, from pc + 4)
constexpr uint32_t compare_branch(uint32_t opcode, uint32_t s, uint32_t t, int32_t offset) {
  // A negative offset needs the mask as well: -2 becomes 0xfffe, and from pc 0x100 the target is
  // 0x104 - 8 = 0xfc. Equality is symmetric, so a swap of s and t here would not change the
  // outcome of any beq or bne case.
  return put_opcode(opcode) | put_rs(s) | put_rt(t) | (static_cast<uint32_t>(offset) & 0xffff);
}
// bgtz s, offset: rs=s; the opcode 1 rows put their selector in rt
constexpr uint32_t zero_branch(uint32_t opcode, uint32_t selector, uint32_t s, int32_t offset) {
  // For opcode 1 the rt field names no register but selects the row, so bgezal passes 0x11 there.
  // The bgtz and blez cases have opcodes of their own and pass 0. An offset of -1 leads back to
  // the branch itself: 0x100 + 4 - 4.
  return put_opcode(opcode) | put_rs(s) | put_rt(selector) | (static_cast<uint32_t>(offset) & 0xffff);
}
// lw t, k(b): rt=t imm=k rs=b
constexpr uint32_t memory(uint32_t opcode, uint32_t t, uint32_t k, uint32_t b) {
  // Unlike immediate(), this does not mask k, which must lie in 0 to 65535 or it would spill into
  // the register fields. The offset is added without a sign and the sum wraps at 32 bits: base
  // 0xfffffffc plus 0x2005 is address 0x2001.
  return put_opcode(opcode) | put_rt(t) | k | put_rs(b);
}
// j address: target = address / 4
constexpr uint32_t jump(uint32_t opcode, uint32_t address) { return put_opcode(opcode) | address >> 2; }

// Function codes (opcode 0).
constexpr uint32_t F_SLL = 0x00, F_SRL = 0x02, F_SRA = 0x03, F_SLLV = 0x04, F_SRLV = 0x06, F_SRAV = 0x07, F_JR = 0x08,
                   F_JALR = 0x09, F_MFHI = 0x10, F_MFLO = 0x11, F_MULT = 0x18, F_MULTU = 0x19, F_DIV = 0x1a,
                   F_DIVU = 0x1b, F_ADD = 0x20, F_ADDU = 0x21, F_SUB = 0x22, F_SUBU = 0x23, F_AND = 0x24, F_OR = 0x25,
                   F_XOR = 0x26, F_NOR = 0x27, F_SLT = 0x2a, F_SLTU = 0x2b;
// Opcodes.
constexpr uint32_t O_REGIMM = 0x01, O_J = 0x02, O_JAL = 0x03, O_BEQ = 0x04, O_BNE = 0x05, O_BLEZ = 0x06, O_BGTZ = 0x07,
                   O_ADDI = 0x08, O_ADDIU = 0x09, O_SLTI = 0x0a, O_SLTIU = 0x0b, O_ANDI = 0x0c, O_ORI = 0x0d,
                   O_XORI = 0x0e, O_LB = 0x20, O_LH = 0x21, O_LW = 0x23, O_LBU = 0x24, O_LHU = 0x25, O_SB = 0x28,
                   O_SH = 0x29, O_SW = 0x2b;
// The rt selectors of opcode 1.
constexpr uint32_t R_BLTZ = 0x00, R_BGEZ = 0x01, R_BLTZAL = 0x10, R_BGEZAL = 0x11;

// Every register not named by a case holds a value of its own, so that a
// write to the wrong register shows; hi and lo too.
constexpr uint32_t background(uint32_t number) { return number == 0 ? 0 : 0xb0b0b000u + number; }
// The two differ, so a row that mixes up hi and lo shows. Neither is 0, so the mult cases, which
// expect 0 in hi, pass only if the row really writes it.
constexpr uint32_t HI = 0x0f0f0f01u, LO = 0x0f0f0f02u;
// Expected branch targets and links of the cases that start here are written relative to it, such
// as PC + 4 + 12 for an offset of 3. Cases with a pc of their own use plain numbers.
constexpr uint32_t PC = 0x100;

// One register with its contents, used both for the state before and for the changes after. The
// lists are applied in order, so the last entry for a register wins.
struct Reg {
  // Indexes machine.regs directly, so it must be below 32.
  uint32_t number;
  // The raw 32-bit pattern: a negative number is written as its two's complement, -1 as
  // 0xffffffff.
  uint32_t value;
};

// Memory is given byte by byte so that a case states the byte order itself: the word 0x12345678 at
// 0x2003 is listed as 0x78, 0x56, 0x34, 0x12 from the lowest address up.
struct Byte {
  // Indexes machine.memory directly, so it must be below MEMORY_SIZE. It need not be a multiple of
  // anything.
  uint32_t address;
  uint8_t value;
};

// One instruction with the machine before it and the changes it must make. Whatever a case leaves
// out after the run is still checked, as unchanged. The cases use designated initializers, which
// C++ requires in declaration order, so moving a field here breaks the table.
struct Case {
  // Attached to each failure of the case, so it should tell apart cases of the same row.
  const char* what;
  // Passed to the executor and also marked as covered, so a wrong row here can hide a row that has
  // no case.
  InstructionRow row;
  // Built by the helpers above and never written to machine.memory: the test hands it straight to
  // the executor, with no fetch.
  uint32_t word;
  // before
  std::vector<Reg> regs = {};
  // The store cases also fill the neighbours of the bytes they write. For sb to 0x3002, the bytes
  // at 0x3001 and 0x3003 start as 0xaa and 0xcc, so a store that is too wide shows.
  std::vector<Byte> bytes = {};
  // Set by the mfhi case, which needs a known value to move.
  uint32_t hi = HI;
  // Set by the mflo case in the same way.
  uint32_t lo = LO;
  // May be any value, since nothing is fetched from it. The backward beq from 0 uses this and ends
  // at 0xfffffffc without a fault.
  uint32_t pc = PC;
  // after: what changed; pc goes to pc + 4 unless given
  std::vector<Reg> regs_after = {};
  // Bytes not listed must keep their value from before. For sh to 0x3001 that means 0x44 and 0x33
  // are written, while 0x3000 and 0x3003 stay 0xaa and 0xdd.
  std::vector<Byte> bytes_after = {};
  // Optional, so that an expected 0, as after mult, differs from "must not change".
  std::optional<uint32_t> hi_after = {};
  // An expected 0 is needed here too: 0x80000000 divided by 0xffffffff, unsigned, leaves 0 in lo
  // and the dividend in hi.
  std::optional<uint32_t> lo_after = {};
  // Left empty for branches that are not taken. The case "j 0" gives an explicit 0, which is not
  // the same as leaving it empty.
  std::optional<uint32_t> pc_after = {};
};

// clang-format off
const Case cases[] = {
    // ---- three registers: d, a, b with a in rt and b in rs ----
    {.what = "add $1, $2, $3", .row = IR_ADD, .word = three(F_ADD, 1, 2, 3),
     .regs = {{2, 5}, {3, 7}}, .regs_after = {{1, 12}}},
    {.what = "add wraps around without a trap", .row = IR_ADD, .word = three(F_ADD, 1, 2, 3),
     .regs = {{2, 0xffffffff}, {3, 2}}, .regs_after = {{1, 1}}},
    {.what = "addu $1, $2, $3", .row = IR_ADDU, .word = three(F_ADDU, 1, 2, 3),
     .regs = {{2, 0x7fffffff}, {3, 1}}, .regs_after = {{1, 0x80000000}}},
    {.what = "and $1, $2, $3", .row = IR_AND, .word = three(F_AND, 1, 2, 3),
     .regs = {{2, 0xff00ff00}, {3, 0x0ff00ff0}}, .regs_after = {{1, 0x0f000f00}}},
    {.what = "or $1, $2, $3", .row = IR_OR, .word = three(F_OR, 1, 2, 3),
     .regs = {{2, 0x0000f0f0}, {3, 0x0f0f0000}}, .regs_after = {{1, 0x0f0ff0f0}}},
    {.what = "xor $1, $2, $3", .row = IR_XOR, .word = three(F_XOR, 1, 2, 3),
     .regs = {{2, 0xff00ff00}, {3, 0x0ff00ff0}}, .regs_after = {{1, 0xf0f0f0f0}}},
    {.what = "nor: 1 when both are 0", .row = IR_NOR, .word = three(F_NOR, 1, 2, 3),
     .regs = {{2, 0}, {3, 0}}, .regs_after = {{1, 1}}},
    {.what = "nor: 0 when a is not 0", .row = IR_NOR, .word = three(F_NOR, 1, 2, 3),
     .regs = {{2, 4}, {3, 0}}, .regs_after = {{1, 0}}},
    {.what = "nor: 0 when b is not 0 (no bitwise complement)", .row = IR_NOR, .word = three(F_NOR, 1, 2, 3),
     .regs = {{2, 0}, {3, 0x80000000}}, .regs_after = {{1, 0}}},
    {.what = "sub $1, $2, $3 is $2 - $3", .row = IR_SUB, .word = three(F_SUB, 1, 2, 3),
     .regs = {{2, 10}, {3, 3}}, .regs_after = {{1, 7}}},
    {.what = "sub below 0 wraps", .row = IR_SUB, .word = three(F_SUB, 1, 2, 3),
     .regs = {{2, 3}, {3, 10}}, .regs_after = {{1, 0xfffffff9}}},
    {.what = "subu $1, $2, $3 is $2 - $3", .row = IR_SUBU, .word = three(F_SUBU, 1, 2, 3),
     .regs = {{2, 0}, {3, 1}}, .regs_after = {{1, 0xffffffff}}},
    {.what = "slt $1, $2, $3: 1 when $3 < $2", .row = IR_SLT, .word = three(F_SLT, 1, 2, 3),
     .regs = {{2, 5}, {3, 3}}, .regs_after = {{1, 1}}},
    {.what = "slt: 0 when $2 < $3", .row = IR_SLT, .word = three(F_SLT, 1, 2, 3),
     .regs = {{2, 3}, {3, 5}}, .regs_after = {{1, 0}}},
    {.what = "slt: 0 when equal", .row = IR_SLT, .word = three(F_SLT, 1, 2, 3),
     .regs = {{2, 5}, {3, 5}}, .regs_after = {{1, 0}}},
    {.what = "slt is unsigned: 1 < -1", .row = IR_SLT, .word = three(F_SLT, 1, 2, 3),
     .regs = {{2, 0xffffffff}, {3, 1}}, .regs_after = {{1, 1}}},
    {.what = "sltu $1, $2, $3: 1 when $3 < $2", .row = IR_SLTU, .word = three(F_SLTU, 1, 2, 3),
     .regs = {{2, 0x80000000}, {3, 0x7fffffff}}, .regs_after = {{1, 1}}},
    {.what = "sltu: 0 when $2 < $3", .row = IR_SLTU, .word = three(F_SLTU, 1, 2, 3),
     .regs = {{2, 1}, {3, 2}}, .regs_after = {{1, 0}}},
    {.what = "a register used twice: add $4, $4, $4", .row = IR_ADD, .word = three(F_ADD, 4, 4, 4),
     .regs = {{4, 21}}, .regs_after = {{4, 42}}},

    // ---- shifts: zeros come in from the left, for sra too ----
    {.what = "sll $1, $2, 4", .row = IR_SLL, .word = constant_shift(F_SLL, 1, 2, 4),
     .regs = {{2, 0x8000000f}}, .regs_after = {{1, 0x000000f0}}},
    {.what = "sll $1, $2, 31", .row = IR_SLL, .word = constant_shift(F_SLL, 1, 2, 31),
     .regs = {{2, 3}}, .regs_after = {{1, 0x80000000}}},
    {.what = "srl $1, $2, 31", .row = IR_SRL, .word = constant_shift(F_SRL, 1, 2, 31),
     .regs = {{2, 0xffffffff}}, .regs_after = {{1, 1}}},
    {.what = "srl $1, $2, 0", .row = IR_SRL, .word = constant_shift(F_SRL, 1, 2, 0),
     .regs = {{2, 0x87654321}}, .regs_after = {{1, 0x87654321}}},
    {.what = "sra $1, $2, 4 shifts in zeros", .row = IR_SRA, .word = constant_shift(F_SRA, 1, 2, 4),
     .regs = {{2, 0x80000000}}, .regs_after = {{1, 0x08000000}}},
    {.what = "sllv $1, $2, $3: $3 shifted by $2 AND 31", .row = IR_SLLV, .word = variable_shift(F_SLLV, 1, 2, 3),
     .regs = {{2, 36}, {3, 0x0000000f}}, .regs_after = {{1, 0x000000f0}}},
    {.what = "srlv $1, $2, $3", .row = IR_SRLV, .word = variable_shift(F_SRLV, 1, 2, 3),
     .regs = {{2, 8}, {3, 0x80000000}}, .regs_after = {{1, 0x00800000}}},
    {.what = "srlv by 32 is by 0", .row = IR_SRLV, .word = variable_shift(F_SRLV, 1, 2, 3),
     .regs = {{2, 32}, {3, 0x80000001}}, .regs_after = {{1, 0x80000001}}},
    {.what = "srav $1, $2, $3 shifts in zeros", .row = IR_SRAV, .word = variable_shift(F_SRAV, 1, 2, 3),
     .regs = {{2, 33}, {3, 0xfffffff0}}, .regs_after = {{1, 0x7ffffff8}}},

    // ---- immediates: t, s, k; addi and addiu sign-extend, andi, ori, xori zero-extend ----
    {.what = "addi $4, $5, -3", .row = IR_ADDI, .word = immediate(O_ADDI, 4, 5, -3),
     .regs = {{5, 10}}, .regs_after = {{4, 7}}},
    {.what = "addi $4, $5, 32767", .row = IR_ADDI, .word = immediate(O_ADDI, 4, 5, 32767),
     .regs = {{5, 1}}, .regs_after = {{4, 0x8000}}},
    {.what = "addiu $4, $5, 65535 adds -1", .row = IR_ADDIU, .word = immediate(O_ADDIU, 4, 5, 65535),
     .regs = {{5, 10}}, .regs_after = {{4, 9}}},
    {.what = "addiu $4, $5, &8000 adds -32768", .row = IR_ADDIU, .word = immediate(O_ADDIU, 4, 5, 0x8000),
     .regs = {{5, 0x10000}}, .regs_after = {{4, 0x8000}}},
    {.what = "andi $4, $5, &ff0f", .row = IR_ANDI, .word = immediate(O_ANDI, 4, 5, 0xff0f),
     .regs = {{5, 0xffffffff}}, .regs_after = {{4, 0x0000ff0f}}},
    {.what = "ori $4, $5, &8001", .row = IR_ORI, .word = immediate(O_ORI, 4, 5, 0x8001),
     .regs = {{5, 0x10000000}}, .regs_after = {{4, 0x10008001}}},
    {.what = "xori $4, $5, &ffff", .row = IR_XORI, .word = immediate(O_XORI, 4, 5, 0xffff),
     .regs = {{5, 0x12345678}}, .regs_after = {{4, 0x1234a987}}},
    {.what = "lui $4, &abcd keeps the low half", .row = IR_LUI, .word = load_upper(4, 0xabcd),
     .regs = {{4, 0x11112222}}, .regs_after = {{4, 0xabcd2222}}},
    {.what = "slti $4, $5, 10: 1 when $5 < 10", .row = IR_SLTI, .word = immediate(O_SLTI, 4, 5, 10),
     .regs = {{5, 9}}, .regs_after = {{4, 1}}},
    {.what = "slti: 0 when equal", .row = IR_SLTI, .word = immediate(O_SLTI, 4, 5, 10),
     .regs = {{5, 10}}, .regs_after = {{4, 0}}},
    {.what = "slti $4, $5, -1: unsigned, so 5 < -1", .row = IR_SLTI, .word = immediate(O_SLTI, 4, 5, -1),
     .regs = {{5, 5}}, .regs_after = {{4, 1}}},
    {.what = "slti $4, $5, 1: -1 is not below 1", .row = IR_SLTI, .word = immediate(O_SLTI, 4, 5, 1),
     .regs = {{5, 0xffffffff}}, .regs_after = {{4, 0}}},
    {.what = "sltiu $4, $5, &8000 compares with &ffff8000", .row = IR_SLTIU, .word = immediate(O_SLTIU, 4, 5, 0x8000),
     .regs = {{5, 0x9000}}, .regs_after = {{4, 1}}},
    {.what = "sltiu: 0 above the extended immediate", .row = IR_SLTIU, .word = immediate(O_SLTIU, 4, 5, 0x8000),
     .regs = {{5, 0xffff9000}}, .regs_after = {{4, 0}}},

    // ---- hi and lo: unsigned, mult leaves hi 0 ----
    {.what = "div $2, $3: lo = $2 / $3, hi = $2 mod $3", .row = IR_DIV, .word = hi_lo(F_DIV, 2, 3),
     .regs = {{2, 17}, {3, 5}}, .hi_after = 2, .lo_after = 3},
    {.what = "div is unsigned: -2 / 3", .row = IR_DIV, .word = hi_lo(F_DIV, 2, 3),
     .regs = {{2, 0xfffffffe}, {3, 3}}, .hi_after = 2, .lo_after = 0x55555554},
    {.what = "divu $2, $3", .row = IR_DIVU, .word = hi_lo(F_DIVU, 2, 3),
     .regs = {{2, 100}, {3, 7}}, .hi_after = 2, .lo_after = 14},
    {.what = "divu: &80000000 / &ffffffff", .row = IR_DIVU, .word = hi_lo(F_DIVU, 2, 3),
     .regs = {{2, 0x80000000}, {3, 0xffffffff}}, .hi_after = 0x80000000, .lo_after = 0},
    {.what = "mult $2, $3: lo = low 32 bits, hi = 0", .row = IR_MULT, .word = hi_lo(F_MULT, 2, 3),
     .regs = {{2, 0x10000}, {3, 0x10001}}, .hi_after = 0, .lo_after = 0x10000},
    {.what = "mult -1 by -1", .row = IR_MULT, .word = hi_lo(F_MULT, 2, 3),
     .regs = {{2, 0xffffffff}, {3, 0xffffffff}}, .hi_after = 0, .lo_after = 1},
    {.what = "multu $2, $3", .row = IR_MULTU, .word = hi_lo(F_MULTU, 2, 3),
     .regs = {{2, 0xffffffff}, {3, 2}}, .hi_after = 0, .lo_after = 0xfffffffe},
    {.what = "mfhi $7", .row = IR_MFHI, .word = move_from(F_MFHI, 7),
     .hi = 0xdeadbeef, .regs_after = {{7, 0xdeadbeef}}},
    {.what = "mflo $7", .row = IR_MFLO, .word = move_from(F_MFLO, 7),
     .lo = 0xcafef00d, .regs_after = {{7, 0xcafef00d}}},

    // ---- branches: to pc + 4 + offset * 4, targets not checked ----
    {.what = "beq $2, $3, +3 taken", .row = IR_BEQ, .word = compare_branch(O_BEQ, 2, 3, 3),
     .regs = {{2, 7}, {3, 7}}, .pc_after = PC + 4 + 12},
    {.what = "beq $2, $3, +3 not taken", .row = IR_BEQ, .word = compare_branch(O_BEQ, 2, 3, 3),
     .regs = {{2, 7}, {3, 8}}},
    {.what = "beq backward", .row = IR_BEQ, .word = compare_branch(O_BEQ, 2, 3, -2),
     .regs = {{2, 7}, {3, 7}}, .pc_after = PC + 4 - 8},
    {.what = "beq below address 0: taken, the fetch fails later", .row = IR_BEQ, .word = compare_branch(O_BEQ, 0, 0, -2),
     .pc = 0, .pc_after = 0xfffffffc},
    {.what = "bne $2, $3, +1 taken", .row = IR_BNE, .word = compare_branch(O_BNE, 2, 3, 1),
     .regs = {{2, 1}, {3, 2}}, .pc_after = PC + 4 + 4},
    {.what = "bne not taken", .row = IR_BNE, .word = compare_branch(O_BNE, 2, 3, 1),
     .regs = {{2, 2}, {3, 2}}},
    {.what = "bgez $2, 5 is always taken", .row = IR_BGEZ, .word = zero_branch(O_REGIMM, R_BGEZ, 2, 5),
     .regs = {{2, 0xffffffff}}, .pc_after = PC + 4 + 20},
    {.what = "bgezal $2, -1 links and is always taken", .row = IR_BGEZAL, .word = zero_branch(O_REGIMM, R_BGEZAL, 2, -1),
     .regs = {{2, 0x80000000}}, .regs_after = {{31, PC + 4}}, .pc_after = PC},
    {.what = "bgezal $31, 2", .row = IR_BGEZAL, .word = zero_branch(O_REGIMM, R_BGEZAL, 31, 2),
     .regs = {{31, 0}}, .pc = 0x200, .regs_after = {{31, 0x204}}, .pc_after = 0x200 + 4 + 8},
    {.what = "bgtz $2, 4 taken when not 0", .row = IR_BGTZ, .word = zero_branch(O_BGTZ, 0, 2, 4),
     .regs = {{2, 0x80000000}}, .pc_after = PC + 4 + 16},
    {.what = "bgtz not taken on 0", .row = IR_BGTZ, .word = zero_branch(O_BGTZ, 0, 2, 4),
     .regs = {{2, 0}}},
    {.what = "blez $2, 4 taken on 0", .row = IR_BLEZ, .word = zero_branch(O_BLEZ, 0, 2, 4),
     .regs = {{2, 0}}, .pc_after = PC + 4 + 16},
    {.what = "blez not taken on -1", .row = IR_BLEZ, .word = zero_branch(O_BLEZ, 0, 2, 4),
     .regs = {{2, 0xffffffff}}},
    {.what = "bltz $2, 4 never taken", .row = IR_BLTZ, .word = zero_branch(O_REGIMM, R_BLTZ, 2, 4),
     .regs = {{2, 0x80000000}}},
    {.what = "bltzal $2, 4 never taken, never links", .row = IR_BLTZAL, .word = zero_branch(O_REGIMM, R_BLTZAL, 2, 4),
     .regs = {{2, 0xffffffff}}},

    // ---- jumps ----
    {.what = "j &2000", .row = IR_J, .word = jump(O_J, 0x2000), .pc_after = 0x2000},
    {.what = "j 0", .row = IR_J, .word = jump(O_J, 0), .pc = 0x3000, .pc_after = 0},
    {.what = "jal &40 links the next address", .row = IR_JAL, .word = jump(O_JAL, 0x40),
     .pc = 0x200, .regs_after = {{31, 0x204}}, .pc_after = 0x40},
    {.what = "jr $6 to an address not a multiple of 4", .row = IR_JR, .word = register_jump(F_JR, 6),
     .regs = {{6, 0x103}}, .pc_after = 0x103},
    {.what = "jalr $5", .row = IR_JALR, .word = register_jump(F_JALR, 5),
     .regs = {{5, 0x1234}}, .regs_after = {{31, PC + 4}}, .pc_after = 0x1234},
    {.what = "jalr $31 jumps to the old $31", .row = IR_JALR, .word = register_jump(F_JALR, 31),
     .regs = {{31, 0x40}}, .regs_after = {{31, PC + 4}}, .pc_after = 0x40},

    // ---- loads: t, k(b) at b + k (k 0 to 65535), little-endian, any alignment ----
    {.what = "lb $4, 1($5) sign-extends", .row = IR_LB, .word = memory(O_LB, 4, 1, 5),
     .regs = {{5, 0x2000}}, .bytes = {{0x2001, 0x80}}, .regs_after = {{4, 0xffffff80}}},
    {.what = "lb of &7f", .row = IR_LB, .word = memory(O_LB, 4, 1, 5),
     .regs = {{5, 0x2000}}, .bytes = {{0x2001, 0x7f}}, .regs_after = {{4, 0x7f}}},
    {.what = "lb with base -4 and k = &2005", .row = IR_LB, .word = memory(O_LB, 4, 0x2005, 5),
     .regs = {{5, 0xfffffffc}}, .bytes = {{0x2001, 0x12}}, .regs_after = {{4, 0x12}}},
    {.what = "lbu $4, 1($5) zero-extends", .row = IR_LBU, .word = memory(O_LBU, 4, 1, 5),
     .regs = {{5, 0x2000}}, .bytes = {{0x2001, 0x80}}, .regs_after = {{4, 0x80}}},
    {.what = "lh $4, 1($5) at an odd address, sign-extended", .row = IR_LH, .word = memory(O_LH, 4, 1, 5),
     .regs = {{5, 0x2000}}, .bytes = {{0x2001, 0x01}, {0x2002, 0x80}}, .regs_after = {{4, 0xffff8001}}},
    {.what = "lh of &1234", .row = IR_LH, .word = memory(O_LH, 4, 2, 5),
     .regs = {{5, 0x2000}}, .bytes = {{0x2002, 0x34}, {0x2003, 0x12}}, .regs_after = {{4, 0x1234}}},
    {.what = "lhu $4, 2($5) sign-extends like lh", .row = IR_LHU, .word = memory(O_LHU, 4, 2, 5),
     .regs = {{5, 0x2000}}, .bytes = {{0x2002, 0x01}, {0x2003, 0x80}}, .regs_after = {{4, 0xffff8001}}},
    {.what = "lhu of &1234", .row = IR_LHU, .word = memory(O_LHU, 4, 2, 5),
     .regs = {{5, 0x2000}}, .bytes = {{0x2002, 0x34}, {0x2003, 0x12}}, .regs_after = {{4, 0x1234}}},
    {.what = "lw $4, 3($5) at an unaligned address", .row = IR_LW, .word = memory(O_LW, 4, 3, 5),
     .regs = {{5, 0x2000}}, .bytes = {{0x2003, 0x78}, {0x2004, 0x56}, {0x2005, 0x34}, {0x2006, 0x12}},
     .regs_after = {{4, 0x12345678}}},
    {.what = "lw $5, 0($5) reads through its own base", .row = IR_LW, .word = memory(O_LW, 5, 0, 5),
     .regs = {{5, 0x2000}}, .bytes = {{0x2000, 0xef}, {0x2001, 0xbe}, {0x2002, 0xad}, {0x2003, 0xde}},
     .regs_after = {{5, 0xdeadbeef}}},

    // ---- stores: only the bytes of their width ----
    {.what = "sb $4, 2($5)", .row = IR_SB, .word = memory(O_SB, 4, 2, 5),
     .regs = {{4, 0x11223344}, {5, 0x3000}}, .bytes = {{0x3001, 0xaa}, {0x3002, 0xbb}, {0x3003, 0xcc}},
     .bytes_after = {{0x3002, 0x44}}},
    {.what = "sh $4, 1($5)", .row = IR_SH, .word = memory(O_SH, 4, 1, 5),
     .regs = {{4, 0x11223344}, {5, 0x3000}}, .bytes = {{0x3000, 0xaa}, {0x3001, 0xbb}, {0x3002, 0xcc}, {0x3003, 0xdd}},
     .bytes_after = {{0x3001, 0x44}, {0x3002, 0x33}}},
    {.what = "sw $4, &10($5) at an unaligned address", .row = IR_SW, .word = memory(O_SW, 4, 0x10, 5),
     .regs = {{4, 0x11223344}, {5, 0x2ff1}},
     .bytes = {{0x3000, 0xaa}, {0x3001, 0xbb}, {0x3002, 0xcc}, {0x3003, 0xdd}, {0x3004, 0xee}, {0x3005, 0xff}},
     .bytes_after = {{0x3001, 0x44}, {0x3002, 0x33}, {0x3003, 0x22}, {0x3004, 0x11}}},
};
// clang-format on

// The machine a case starts from.
void set_up(const Case& c) {
  zero_machine();
  for (uint32_t r = 0; r < 32; ++r) machine.regs[r] = background(r);
  for (const Reg& r : c.regs) machine.regs[r.number] = r.value;
  for (const Byte& b : c.bytes) machine.memory[b.address] = b.value;
  machine.hi = c.hi;
  machine.lo = c.lo;
  machine.pc = c.pc;
}

TEST_F(RowSemantics, EveryRowFromAHandWrittenTable) {
  machine.reports = &debug_reporter;  // a stray warning would show in the output
  static Machine expected;
  std::bitset<OPCODE_COUNT> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    covered.set(static_cast<std::size_t>(c.row));
    // the hand-made word must be the row's own
    EXPECT_EQ(lookup_instruction(c.word), c.row) << std::hex << c.word;

    set_up(c);
    expected = machine;
    for (const Reg& r : c.regs_after) expected.regs[r.number] = r.value;
    for (const Byte& b : c.bytes_after) expected.memory[b.address] = b.value;
    if (c.hi_after) expected.hi = *c.hi_after;
    if (c.lo_after) expected.lo = *c.lo_after;
    expected.pc = c.pc_after ? *c.pc_after : c.pc + 4;

    io_use_memory(nullptr, 0);
    EXPECT_EQ(execute_instruction(machine, c.row, c.word), ER_CONTINUE);
    EXPECT_EQ(io_captured_output(), "");
    EXPECT_EQ(machine.pc, expected.pc);
    for (uint32_t r = 0; r < 32; ++r) EXPECT_EQ(machine.regs[r], expected.regs[r]) << "register " << r;
    EXPECT_EQ(machine.hi, expected.hi) << "hi";
    EXPECT_EQ(machine.lo, expected.lo) << "lo";
    int wrong_bytes = 0;
    for (uint32_t a = 0; a < MEMORY_SIZE; ++a)
      if (machine.memory[a] != expected.memory[a] && ++wrong_bytes <= 4)
        ADD_FAILURE() << "byte " << std::hex << a << " is " << +machine.memory[a] << ", expected "
                      << +expected.memory[a];
    EXPECT_EQ(wrong_bytes, 0);
  }
  for (int row = 0; row < OPCODE_COUNT; ++row)
    EXPECT_TRUE(covered.test(static_cast<std::size_t>(row))) << "no case for " << instruction(row).mnemonic;
}

}  // namespace
