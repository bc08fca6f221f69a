// What each instruction does, in words, and how its operands are written
// and where they go in the word: the texts that the learner's front ends
// show (the editor's hover) and that the README's instruction table quotes
// (tests/unit/instruction_effects_test.cpp compares the two). Effects are
// in terms of the operands in the order they are written: "sub d, a, b" is
// "d = a - b".
#pragma once

#include <array>

#include "isa/instruction_table.h"

struct InstructionEffect {
  InstructionRow row;
  const char* effect;
};

// ORDER opcode_table
// clang-format off
inline constexpr std::array<InstructionEffect, OPCODE_COUNT> instruction_effects{{
    {IR_ADD, "d = a + b"},
    {IR_ADDU, "same as add"},
    {IR_ADDI, "t = s + L; L from -32768 to 32767"},
    {IR_ADDIU, "t = s + L; L from 0 to 65535, sign-extended (65535 adds -1)"},
    {IR_AND, "d = a AND b"},
    {IR_ANDI, "t = s AND L; L from 0 to 65535"},
    {IR_DIV, "lo = a / b, hi = a mod b, unsigned; by 0: hi and lo unchanged"},
    {IR_DIVU, "same as div"},
    {IR_MULT, "lo = low 32 bits of a × b, hi = 0"},
    {IR_MULTU, "same as mult"},
    {IR_NOR, "d = 1 when a and b are both 0, else 0 (never the bitwise complement)"},
    {IR_OR, "d = a OR b"},
    {IR_ORI, "t = s OR L; L from 0 to 65535"},
    {IR_SLL, "d = a shifted left by k (0 to 31)"},
    {IR_SLLV, "d = b shifted left by (a AND 31)"},
    {IR_SRA, "d = a shifted right by k, zeros shifted in (as srl)"},
    {IR_SRAV, "d = b shifted right by (a AND 31), zeros shifted in"},
    {IR_SRL, "d = a shifted right by k (0 to 31), zeros shifted in"},
    {IR_SRLV, "d = b shifted right by (a AND 31), zeros shifted in"},
    {IR_SUB, "d = a - b"},
    {IR_SUBU, "same as sub"},
    {IR_XOR, "d = a XOR b"},
    {IR_XORI, "t = s XOR L; L from 0 to 65535"},
    {IR_LUI, "upper half of t = k (0 to 65535); the lower half of t is kept; k cannot be a label"},
    {IR_SLT, "d = 1 when b < a (unsigned), else 0"},
    {IR_SLTU, "same as slt"},
    {IR_SLTI, "t = 1 when s < L (L from -32768 to 32767, sign-extended, then compared unsigned), else 0"},
    {IR_SLTIU, "as slti, with L from 0 to 65535"},
    {IR_BEQ, "branch to L when s = t"},
    {IR_BGEZ, "always branch to L (s is not looked at)"},
    {IR_BGEZAL, "$31 = address of the next instruction, then always branch to L"},
    {IR_BGTZ, "branch to L when s is not 0 (unsigned greater than 0)"},
    {IR_BLEZ, "branch to L when s is 0"},
    {IR_BLTZAL, "never branches, does not link: goes on with the next instruction"},
    {IR_BLTZ, "never branches: goes on with the next instruction"},
    {IR_BNE, "branch to L when s ≠ t"},
    {IR_J, "jump to L"},
    {IR_JAL, "$31 = address of the next instruction, then jump to L"},
    {IR_JALR, "jump to the address in s; $31 = address of the next instruction"},
    {IR_JR, "jump to the address in s"},
    {IR_LB, "t = byte at b + k, sign-extended"},
    {IR_LBU, "t = byte at b + k, zero-extended"},
    {IR_LH, "t = halfword at b + k, sign-extended"},
    {IR_LHU, "t = halfword at b + k, sign-extended like lh"},
    {IR_LW, "t = word at b + k"},
    {IR_SB, "byte at b + k = low byte of t"},
    {IR_SH, "halfword at b + k = low half of t"},
    {IR_SW, "word at b + k = t"},
    {IR_MFHI, "d = hi"},
    {IR_MFLO, "d = lo"},
}};
// clang-format on

constexpr bool effects_in_table_order() {
  for (int i = 0; i < OPCODE_COUNT; ++i)
    if (instruction_effects[static_cast<std::size_t>(i)].row != i) return false;
  return true;
}
static_assert(effects_in_table_order(), "instruction_effects and opcode_table list the rows in different orders");

constexpr const char* instruction_effect(int insn_index) {
  return instruction_effects[static_cast<std::size_t>(insn_index)].effect;
}

// The operands as the source writes them: d, t, s, a and b registers, k a
// constant, L a constant or a label, k(b) a displacement and its base.
constexpr const char* operand_shape(OperandGroup group) {
  switch (group) {
    case OG_THREE_REGISTERS:
    case OG_VARIABLE_SHIFT:
      return "d, a, b";
    case OG_CONSTANT_SHIFT:
      return "d, a, k";
    case OG_MULTIPLY_DIVIDE:
      return "a, b";
    case OG_REGISTER_JUMP:
      return "s";
    case OG_MOVE_FROM:
      return "d";
    case OG_UNSIGNED_IMMEDIATE:
    case OG_SIGNED_IMMEDIATE:
      return "t, s, L";
    case OG_LOAD_UPPER:
      return "t, k";
    case OG_COMPARE_BRANCH:
      return "s, t, L";
    case OG_ZERO_BRANCH:
      return "s, L";
    case OG_LOAD_STORE:
      return "t, k(b)";
    case OG_JUMP:
      return "L";
  }
  return "";
}

// Which field of the word each operand goes into.
constexpr const char* operand_fields(OperandGroup group) {
  switch (group) {
    case OG_THREE_REGISTERS:
      return "rd=d rt=a rs=b";
    case OG_VARIABLE_SHIFT:
      return "rd=d rs=a rt=b";
    case OG_CONSTANT_SHIFT:
      return "rd=d rt=a shamt=k";
    case OG_MULTIPLY_DIVIDE:
      return "rs=a rt=b";
    case OG_REGISTER_JUMP:
      return "rs=s";
    case OG_MOVE_FROM:
      return "rd=d";
    case OG_UNSIGNED_IMMEDIATE:
    case OG_SIGNED_IMMEDIATE:
      return "rt=t rs=s imm=L";
    case OG_LOAD_UPPER:
      return "rt=t imm=k";
    case OG_COMPARE_BRANCH:
      return "rs=s rt=t imm=offset";
    case OG_ZERO_BRANCH:
      return "rs=s imm=offset";
    case OG_LOAD_STORE:
      return "rt=t rs=b imm=k";
    case OG_JUMP:
      return "target=L/4";
  }
  return "";
}

// What each directive does, in the order of directive_table (DirectiveKind),
// with the operand it takes ("K", a constant) or none.
struct DirectiveEffect {
  DirectiveKind kind;
  const char* operand;
  const char* effect;
};

// ORDER directive_table
// clang-format off
inline constexpr std::array<DirectiveEffect, DIRECTIVE_COUNT> directive_effects{{
    {DK_END,  "",  "ends the source; nothing after it is read. Without it the assembly fails with `Prematura fine del file`"},
    {DK_BYTE, "K", "stores the low 8 bits of the constant K at the current address and moves on by 1"},
    {DK_INT,  "K", "stores K as a 32-bit little-endian word (low byte first), at any alignment, and moves on by 4"},
    {DK_LOAD, "",  "refused: `.load non implementata`, the assembly fails"},
    {DK_REGS, "",  "adds a breakpoint for the debug console at the current address (the next instruction); no effect without `-d`"},
    {DK_ALGN, "",  "moves to the next multiple of 4 above the current address: 9, 10 and 11 become 12, and 8 becomes 12 too"},
}};
// clang-format on

constexpr bool directive_effects_in_table_order() {
  for (int i = 0; i < DIRECTIVE_COUNT; ++i)
    if (directive_effects[static_cast<std::size_t>(i)].kind != i) return false;
  return true;
}
static_assert(directive_effects_in_table_order(),
              "directive_effects and directive_table list the kinds in different orders");
