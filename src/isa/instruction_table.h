// The vocabulary of the assembler and the emulator: one row per
// instruction and one per directive keyword. Each instruction row holds
// its spelling, its encoding, the shape of its operands in the source and
// what it does (the semantic columns), so that the encoder, the decoder,
// the interpreter and the translator all read one description. Every other
// table or switch keyed by insn_index is tagged "ORDER opcode_table" so
// grep finds them all.
#pragma once

#include <array>
#include <cstdint>

#include "isa/instruction_word.h"

// The rows, in table order (checked below).
enum InstructionRow : int8_t {
  IR_ADD,
  IR_ADDU,
  IR_ADDI,
  IR_ADDIU,
  IR_AND,
  IR_ANDI,
  IR_DIV,
  IR_DIVU,
  IR_MULT,
  IR_MULTU,
  IR_NOR,
  IR_OR,
  IR_ORI,
  IR_SLL,
  IR_SLLV,
  IR_SRA,
  IR_SRAV,
  IR_SRL,
  IR_SRLV,
  IR_SUB,
  IR_SUBU,
  IR_XOR,
  IR_XORI,
  IR_LUI,
  IR_SLT,
  IR_SLTU,
  IR_SLTI,
  IR_SLTIU,
  IR_BEQ,
  IR_BGEZ,
  IR_BGEZAL,
  IR_BGTZ,
  IR_BLEZ,
  IR_BLTZAL,
  IR_BLTZ,
  IR_BNE,
  IR_J,
  IR_JAL,
  IR_JALR,
  IR_JR,
  IR_LB,
  IR_LBU,
  IR_LH,
  IR_LHU,
  IR_LW,
  IR_SB,
  IR_SH,
  IR_SW,
  IR_MFHI,
  IR_MFLO,
  INSTRUCTION_ROWS,  // the number of rows, not a row
};

// Operand layouts in the source; the fields are listed in source order.
enum OperandGroup : uint8_t {
  OG_THREE_REGISTERS,     // d, a, b -> rd, rt, rs
  OG_VARIABLE_SHIFT,      // d, a, b -> rd, rs, rt
  OG_CONSTANT_SHIFT,      // d, a, k -> rd, rt, shamt
  OG_MULTIPLY_DIVIDE,     // a, b -> rs, rt
  OG_REGISTER_JUMP,       // a -> rs
  OG_MOVE_FROM,           // d -> rd
  OG_UNSIGNED_IMMEDIATE,  // t, s, k or label -> rt, rs, immediate (0..65535)
  OG_SIGNED_IMMEDIATE,    // t, s, k or label -> rt, rs, immediate (-32768..32767)
  OG_LOAD_UPPER,          // t, k -> rt, immediate
  OG_COMPARE_BRANCH,      // s, t, target -> rs, rt, offset
  OG_ZERO_BRANCH,         // s, target -> rs, offset
  OG_LOAD_STORE,          // t, k(b) -> rt, immediate, rs
  OG_JUMP,                // target -> target field
};

// The field that, beside the opcode, picks a row among those that share
// the opcode: the rows of one opcode all name the same field.
enum Selector : uint8_t {
  BY_OPCODE,  // the opcode alone: one row for it
  BY_FUNCT,   // funct, bits 5..0
  BY_RT,      // rt, bits 20..16
};

// What an instruction does, by the fields of its word.
enum class Kind : uint8_t {
  register_alu,    // rd = rs OP rt
  immediate_alu,   // rt = rs OP immediate (lui: rt = immediate OP rt)
  shift_constant,  // rd = rt SHIFT shamt
  shift_register,  // rd = rt SHIFT (rs & 31)
  hi_lo,           // hi and lo from rs and rt, or rd from hi or lo
  load,            // rt = memory[rs + immediate]
  store,           // memory[rs + immediate] = rt
  branch,          // pc + 4 + offset * 4 when the condition holds
  jump,            // the target field * 4
  jump_register,   // rs
};

enum class Operation : uint8_t {
  none,
  add,       // rs + rt, or rs + immediate
  subtract,  // rt - rs: "sub d, a, b" places a in rt, so d = a - b
  bit_and,
  bit_or,
  bit_xor,
  both_zero,   // 1 when rs and rt are both 0, else 0 (nor)
  less,        // 1 when rs < the other operand, unsigned (slt d, a, b: b < a)
  load_upper,  // immediate << 16 with the low half of rt kept
  shift_left,
  shift_right,  // zeros shifted in, for sra too
  multiply,     // hi = 0, lo = the low 32 bits of rs * rt
  divide,       // lo = rs / rt, hi = rs mod rt, unsigned; by 0 both stay
  from_hi,      // rd = hi
  from_lo,      // rd = lo
};

// How a 16-bit immediate, or a loaded byte or halfword, widens to 32 bits.
enum class Extend : uint8_t { none, sign, zero };

// When a branch is taken: the comparisons are unsigned, so nothing is
// below 0 (bltz never branches) and everything is at least 0 (bgez always).
enum class Condition : uint8_t { none, equal, not_equal, nonzero, zero, always, never };

// When register 31 receives the address after the instruction.
enum class Link : uint8_t {
  none,
  always,     // jal: even when the jump faults
  if_taken,   // bgezal, bltzal: with the branch (bltzal never links)
  if_inside,  // jalr: only when the target lies inside memory
};

struct OpcodeEntry {
  InstructionRow row;
  char mnemonic[7];   // lower case, NUL-padded
  char format;        // 'r', 'i' or 'j'
  int32_t opcode;     // bits 31..26 of the word
  Selector selector;  // the field that tells the rows of this opcode apart
  int32_t subcode;    // the value of that field for this row (0 for BY_OPCODE)
  OperandGroup operands;
  Kind kind;
  Operation operation = Operation::none;
  Extend extend = Extend::none;  // of the immediate (ALU) or of the loaded value
  uint8_t width = 0;             // bytes moved by a load or store
  Condition condition = Condition::none;
  Link link = Link::none;
};

inline constexpr int OPCODE_COUNT = INSTRUCTION_ROWS;

// clang-format off
inline constexpr auto opcode_table = std::to_array<OpcodeEntry>({
    // row       mnemonic  fmt opcode selector   sub   operands               kind                 operation / extension / width / condition / link
    /*  0 */ {IR_ADD,    "add",    'r', 0x00, BY_FUNCT,  0x20, OG_THREE_REGISTERS,    Kind::register_alu,   Operation::add},
    /*  1 */ {IR_ADDU,   "addu",   'r', 0x00, BY_FUNCT,  0x21, OG_THREE_REGISTERS,    Kind::register_alu,   Operation::add},
    /*  2 */ {IR_ADDI,   "addi",   'i', 0x08, BY_OPCODE, 0,    OG_SIGNED_IMMEDIATE,   Kind::immediate_alu,  Operation::add, Extend::sign},
    /*  3 */ {IR_ADDIU,  "addiu",  'i', 0x09, BY_OPCODE, 0,    OG_UNSIGNED_IMMEDIATE, Kind::immediate_alu,  Operation::add, Extend::sign},
    /*  4 */ {IR_AND,    "and",    'r', 0x00, BY_FUNCT,  0x24, OG_THREE_REGISTERS,    Kind::register_alu,   Operation::bit_and},
    /*  5 */ {IR_ANDI,   "andi",   'i', 0x0c, BY_OPCODE, 0,    OG_UNSIGNED_IMMEDIATE, Kind::immediate_alu,  Operation::bit_and, Extend::zero},
    /*  6 */ {IR_DIV,    "div",    'r', 0x00, BY_FUNCT,  0x1a, OG_MULTIPLY_DIVIDE,    Kind::hi_lo,          Operation::divide},
    /*  7 */ {IR_DIVU,   "divu",   'r', 0x00, BY_FUNCT,  0x1b, OG_MULTIPLY_DIVIDE,    Kind::hi_lo,          Operation::divide},
    /*  8 */ {IR_MULT,   "mult",   'r', 0x00, BY_FUNCT,  0x18, OG_MULTIPLY_DIVIDE,    Kind::hi_lo,          Operation::multiply},
    /*  9 */ {IR_MULTU,  "multu",  'r', 0x00, BY_FUNCT,  0x19, OG_MULTIPLY_DIVIDE,    Kind::hi_lo,          Operation::multiply},
    /* 10 */ {IR_NOR,    "nor",    'r', 0x00, BY_FUNCT,  0x27, OG_THREE_REGISTERS,    Kind::register_alu,   Operation::both_zero},
    /* 11 */ {IR_OR,     "or",     'r', 0x00, BY_FUNCT,  0x25, OG_THREE_REGISTERS,    Kind::register_alu,   Operation::bit_or},
    /* 12 */ {IR_ORI,    "ori",    'i', 0x0d, BY_OPCODE, 0,    OG_UNSIGNED_IMMEDIATE, Kind::immediate_alu,  Operation::bit_or, Extend::zero},
    /* 13 */ {IR_SLL,    "sll",    'r', 0x00, BY_FUNCT,  0x00, OG_CONSTANT_SHIFT,     Kind::shift_constant, Operation::shift_left},
    /* 14 */ {IR_SLLV,   "sllv",   'r', 0x00, BY_FUNCT,  0x04, OG_VARIABLE_SHIFT,     Kind::shift_register, Operation::shift_left},
    /* 15 */ {IR_SRA,    "sra",    'r', 0x00, BY_FUNCT,  0x03, OG_CONSTANT_SHIFT,     Kind::shift_constant, Operation::shift_right},
    /* 16 */ {IR_SRAV,   "srav",   'r', 0x00, BY_FUNCT,  0x07, OG_VARIABLE_SHIFT,     Kind::shift_register, Operation::shift_right},
    /* 17 */ {IR_SRL,    "srl",    'r', 0x00, BY_FUNCT,  0x02, OG_CONSTANT_SHIFT,     Kind::shift_constant, Operation::shift_right},
    /* 18 */ {IR_SRLV,   "srlv",   'r', 0x00, BY_FUNCT,  0x06, OG_VARIABLE_SHIFT,     Kind::shift_register, Operation::shift_right},
    /* 19 */ {IR_SUB,    "sub",    'r', 0x00, BY_FUNCT,  0x22, OG_THREE_REGISTERS,    Kind::register_alu,   Operation::subtract},
    /* 20 */ {IR_SUBU,   "subu",   'r', 0x00, BY_FUNCT,  0x23, OG_THREE_REGISTERS,    Kind::register_alu,   Operation::subtract},
    /* 21 */ {IR_XOR,    "xor",    'r', 0x00, BY_FUNCT,  0x26, OG_THREE_REGISTERS,    Kind::register_alu,   Operation::bit_xor},
    /* 22 */ {IR_XORI,   "xori",   'i', 0x0e, BY_OPCODE, 0,    OG_UNSIGNED_IMMEDIATE, Kind::immediate_alu,  Operation::bit_xor, Extend::zero},
    /* 23 */ {IR_LUI,    "lui",    'i', 0x0f, BY_OPCODE, 0,    OG_LOAD_UPPER,         Kind::immediate_alu,  Operation::load_upper},
    /* 24 */ {IR_SLT,    "slt",    'r', 0x00, BY_FUNCT,  0x2a, OG_THREE_REGISTERS,    Kind::register_alu,   Operation::less},
    /* 25 */ {IR_SLTU,   "sltu",   'r', 0x00, BY_FUNCT,  0x2b, OG_THREE_REGISTERS,    Kind::register_alu,   Operation::less},
    /* 26 */ {IR_SLTI,   "slti",   'i', 0x0a, BY_OPCODE, 0,    OG_SIGNED_IMMEDIATE,   Kind::immediate_alu,  Operation::less, Extend::sign},
    /* 27 */ {IR_SLTIU,  "sltiu",  'i', 0x0b, BY_OPCODE, 0,    OG_UNSIGNED_IMMEDIATE, Kind::immediate_alu,  Operation::less, Extend::sign},
    /* 28 */ {IR_BEQ,    "beq",    'i', 0x04, BY_OPCODE, 0,    OG_COMPARE_BRANCH,     Kind::branch,         Operation::none, Extend::none, 0, Condition::equal},
    /* 29 */ {IR_BGEZ,   "bgez",   'i', 0x01, BY_RT,     0x01, OG_ZERO_BRANCH,        Kind::branch,         Operation::none, Extend::none, 0, Condition::always},
    /* 30 */ {IR_BGEZAL, "bgezal", 'i', 0x01, BY_RT,     0x11, OG_ZERO_BRANCH,        Kind::branch,         Operation::none, Extend::none, 0, Condition::always, Link::if_taken},
    /* 31 */ {IR_BGTZ,   "bgtz",   'i', 0x07, BY_OPCODE, 0,    OG_ZERO_BRANCH,        Kind::branch,         Operation::none, Extend::none, 0, Condition::nonzero},
    /* 32 */ {IR_BLEZ,   "blez",   'i', 0x06, BY_OPCODE, 0,    OG_ZERO_BRANCH,        Kind::branch,         Operation::none, Extend::none, 0, Condition::zero},
    /* 33 */ {IR_BLTZAL, "bltzal", 'i', 0x01, BY_RT,     0x10, OG_ZERO_BRANCH,        Kind::branch,         Operation::none, Extend::none, 0, Condition::never, Link::if_taken},
    /* 34 */ {IR_BLTZ,   "bltz",   'i', 0x01, BY_RT,     0x00, OG_ZERO_BRANCH,        Kind::branch,         Operation::none, Extend::none, 0, Condition::never},
    /* 35 */ {IR_BNE,    "bne",    'i', 0x05, BY_OPCODE, 0,    OG_COMPARE_BRANCH,     Kind::branch,         Operation::none, Extend::none, 0, Condition::not_equal},
    /* 36 */ {IR_J,      "j",      'j', 0x02, BY_OPCODE, 0,    OG_JUMP,               Kind::jump},
    /* 37 */ {IR_JAL,    "jal",    'j', 0x03, BY_OPCODE, 0,    OG_JUMP,               Kind::jump,           Operation::none, Extend::none, 0, Condition::none, Link::always},
    /* 38 */ {IR_JALR,   "jalr",   'r', 0x00, BY_FUNCT,  0x09, OG_REGISTER_JUMP,      Kind::jump_register,  Operation::none, Extend::none, 0, Condition::none, Link::if_inside},
    /* 39 */ {IR_JR,     "jr",     'r', 0x00, BY_FUNCT,  0x08, OG_REGISTER_JUMP,      Kind::jump_register},
    /* 40 */ {IR_LB,     "lb",     'i', 0x20, BY_OPCODE, 0,    OG_LOAD_STORE,         Kind::load,           Operation::none, Extend::sign, 1},
    /* 41 */ {IR_LBU,    "lbu",    'i', 0x24, BY_OPCODE, 0,    OG_LOAD_STORE,         Kind::load,           Operation::none, Extend::zero, 1},
    /* 42 */ {IR_LH,     "lh",     'i', 0x21, BY_OPCODE, 0,    OG_LOAD_STORE,         Kind::load,           Operation::none, Extend::sign, 2},
    /* 43 */ {IR_LHU,    "lhu",    'i', 0x25, BY_OPCODE, 0,    OG_LOAD_STORE,         Kind::load,           Operation::none, Extend::sign, 2},  // sign-extends like lh
    /* 44 */ {IR_LW,     "lw",     'i', 0x23, BY_OPCODE, 0,    OG_LOAD_STORE,         Kind::load,           Operation::none, Extend::none, 4},
    /* 45 */ {IR_SB,     "sb",     'i', 0x28, BY_OPCODE, 0,    OG_LOAD_STORE,         Kind::store,          Operation::none, Extend::none, 1},
    /* 46 */ {IR_SH,     "sh",     'i', 0x29, BY_OPCODE, 0,    OG_LOAD_STORE,         Kind::store,          Operation::none, Extend::none, 2},
    /* 47 */ {IR_SW,     "sw",     'i', 0x2b, BY_OPCODE, 0,    OG_LOAD_STORE,         Kind::store,          Operation::none, Extend::none, 4},
    /* 48 */ {IR_MFHI,   "mfhi",   'r', 0x00, BY_FUNCT,  0x10, OG_MOVE_FROM,          Kind::hi_lo,          Operation::from_hi},
    /* 49 */ {IR_MFLO,   "mflo",   'r', 0x00, BY_FUNCT,  0x11, OG_MOVE_FROM,          Kind::hi_lo,          Operation::from_lo},  // 17, not the usual 18
});
// clang-format on

// The row enum and the table agree row by row.
constexpr bool rows_in_table_order() {
  for (int i = 0; i < OPCODE_COUNT; ++i)
    if (opcode_table[static_cast<std::size_t>(i)].row != i) return false;
  return true;
}
static_assert(opcode_table.size() == OPCODE_COUNT, "opcode_table needs one row per InstructionRow");
static_assert(rows_in_table_order(), "InstructionRow and opcode_table list the rows in different orders");

// Where a selector lies in the word: shifted down by its shift, masked.
constexpr int selector_shift(Selector selector) { return selector == BY_RT ? SHIFT_RT : 0; }
constexpr uint32_t selector_mask(Selector selector) {
  return selector == BY_FUNCT ? 63u : selector == BY_RT ? 31u : 0u;
}

// The bits that pick the row (opcode and selector) and their values in
// the row's words: a word belongs to the row when word & row_mask equals
// row_bits. The encoder starts each word from row_bits.
constexpr uint32_t row_mask(const OpcodeEntry& e) {
  return put_opcode(63) | selector_mask(e.selector) << selector_shift(e.selector);
}
constexpr uint32_t row_bits(const OpcodeEntry& e) {
  return put_opcode(static_cast<uint32_t>(e.opcode)) | static_cast<uint32_t>(e.subcode) << selector_shift(e.selector);
}

// Each row's selector value fits its field, the rows of one opcode share
// one selector, and no two rows have the same bits: every word matches
// at most one row.
constexpr bool rows_select_apart() {
  for (const OpcodeEntry& a : opcode_table) {
    if (a.opcode < 0 || a.opcode > 63 || a.subcode < 0 || static_cast<uint32_t>(a.subcode) > selector_mask(a.selector))
      return false;
    for (const OpcodeEntry& b : opcode_table) {
      if (&a == &b || a.opcode != b.opcode) continue;
      if (a.selector != b.selector || a.subcode == b.subcode) return false;
    }
  }
  return true;
}
static_assert(rows_select_apart(), "two rows of opcode_table share their bits, or one opcode has two selectors");

constexpr const OpcodeEntry& instruction(int insn_index) { return opcode_table[static_cast<std::size_t>(insn_index)]; }

// The instruction may leave the straight line: a jump, or a branch that
// can be taken (bltz and bltzal never are).
constexpr bool transfers_control(int insn_index) {
  const OpcodeEntry& e = instruction(insn_index);
  return e.kind == Kind::jump || e.kind == Kind::jump_register ||
         (e.kind == Kind::branch && e.condition != Condition::never);
}

// The 16-bit immediate widened as the row's extension says.
constexpr uint32_t immediate_value(Extend extend, uint32_t word) {
  return extend == Extend::sign ? field_simm(word) : field_zimm(word);
}

// The register that an instruction's destination field names and that it
// writes on its straight path (rd or rt), or -1 when it writes none there
// (stores, branches, jumps, mult and div; links write register 31 apart).
constexpr int destination_register(int insn_index, uint32_t word) {
  const OpcodeEntry& e = instruction(insn_index);
  switch (e.kind) {
    case Kind::register_alu:
    case Kind::shift_constant:
    case Kind::shift_register:
      return static_cast<int>(field_rd(word));
    case Kind::immediate_alu:
    case Kind::load:
      return static_cast<int>(field_rt(word));
    case Kind::hi_lo:
      return e.operation == Operation::from_hi || e.operation == Operation::from_lo ? static_cast<int>(field_rd(word))
                                                                                    : -1;
    default:
      return -1;
  }
}

// The general registers (bit N for $N) that an instruction may write: its
// destination other than $0, and $31 for a row that links (bltzal too,
// though its branch is never taken).
constexpr uint32_t registers_written(int insn_index, uint32_t word) {
  const int d = destination_register(insn_index, word);
  uint32_t written = d > 0 ? uint32_t{1} << d : 0;
  if (instruction(insn_index).link != Link::none) written |= uint32_t{1} << 31;
  return written;
}

// 1 for the rows that write hi and lo (mult and div).
constexpr bool writes_hi_lo(int insn_index) {
  const OpcodeEntry& e = instruction(insn_index);
  return e.kind == Kind::hi_lo && (e.operation == Operation::multiply || e.operation == Operation::divide);
}

enum DirectiveKind : int32_t {
  DK_END = 0,
  DK_BYTE = 1,
  DK_INT = 2,
  DK_LOAD = 3,
  DK_REGS = 4,
  DK_ALGN = 5,
};

struct DirectiveEntry {
  char keyword[6];
};

inline constexpr int DIRECTIVE_COUNT = 6;

inline constexpr std::array<DirectiveEntry, DIRECTIVE_COUNT> directive_table{{
    /* DK_END  */ {"end"},
    /* DK_BYTE */ {".byte"},
    /* DK_INT  */ {".int"},
    /* DK_LOAD */ {".load"},
    /* DK_REGS */ {".regs"},
    /* DK_ALGN */ {".algn"},
}};

// Exact, case-sensitive lookups; -1 when the text is not in the table.
int find_mnemonic(const char* text);
int find_directive(const char* text);
