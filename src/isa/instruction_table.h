// The vocabulary of the assembler and the emulator: one row per
// instruction and one per directive keyword. Every other table or switch
// keyed by insn_index is tagged "ORDER opcode_table" so grep finds them all.
#pragma once

#include <array>
#include <cstdint>

struct OpcodeEntry {
  char mnemonic[7];  // lower case, NUL-padded
  char format;       // 'r', 'i' or 'j'
  int32_t opcode;    // bits 31..26 of the word
  int32_t subcode;   // funct for opcode 0, rt selector for opcode 1, else 0
};

inline constexpr int OPCODE_COUNT = 50;

inline constexpr std::array<OpcodeEntry, OPCODE_COUNT> opcode_table{{
    /*  0 */ {"add", 'r', 0x00, 0x20},
    /*  1 */ {"addu", 'r', 0x00, 0x21},
    /*  2 */ {"addi", 'i', 0x08, 0},
    /*  3 */ {"addiu", 'i', 0x09, 0},
    /*  4 */ {"and", 'r', 0x00, 0x24},
    /*  5 */ {"andi", 'i', 0x0c, 0},
    /*  6 */ {"div", 'r', 0x00, 0x1a},
    /*  7 */ {"divu", 'r', 0x00, 0x1b},
    /*  8 */ {"mult", 'r', 0x00, 0x18},
    /*  9 */ {"multu", 'r', 0x00, 0x19},
    /* 10 */ {"nor", 'r', 0x00, 0x27},
    /* 11 */ {"or", 'r', 0x00, 0x25},
    /* 12 */ {"ori", 'i', 0x0d, 0},
    /* 13 */ {"sll", 'r', 0x00, 0x00},
    /* 14 */ {"sllv", 'r', 0x00, 0x04},
    /* 15 */ {"sra", 'r', 0x00, 0x03},
    /* 16 */ {"srav", 'r', 0x00, 0x07},
    /* 17 */ {"srl", 'r', 0x00, 0x02},
    /* 18 */ {"srlv", 'r', 0x00, 0x06},
    /* 19 */ {"sub", 'r', 0x00, 0x22},
    /* 20 */ {"subu", 'r', 0x00, 0x23},
    /* 21 */ {"xor", 'r', 0x00, 0x26},
    /* 22 */ {"xori", 'i', 0x0e, 0},
    /* 23 */ {"lui", 'i', 0x0f, 0},
    /* 24 */ {"slt", 'r', 0x00, 0x2a},
    /* 25 */ {"sltu", 'r', 0x00, 0x2b},
    /* 26 */ {"slti", 'i', 0x0a, 0},
    /* 27 */ {"sltiu", 'i', 0x0b, 0},
    /* 28 */ {"beq", 'i', 0x04, 0},
    /* 29 */ {"bgez", 'i', 0x01, 0x01},
    /* 30 */ {"bgezal", 'i', 0x01, 0x11},
    /* 31 */ {"bgtz", 'i', 0x07, 0},
    /* 32 */ {"blez", 'i', 0x06, 0},
    /* 33 */ {"bltzal", 'i', 0x01, 0x10},
    /* 34 */ {"bltz", 'i', 0x01, 0x00},
    /* 35 */ {"bne", 'i', 0x05, 0},
    /* 36 */ {"j", 'j', 0x02, 0},
    /* 37 */ {"jal", 'j', 0x03, 0},
    /* 38 */ {"jalr", 'r', 0x00, 0x09},
    /* 39 */ {"jr", 'r', 0x00, 0x08},
    /* 40 */ {"lb", 'i', 0x20, 0},
    /* 41 */ {"lbu", 'i', 0x24, 0},
    /* 42 */ {"lh", 'i', 0x21, 0},
    /* 43 */ {"lhu", 'i', 0x25, 0},
    /* 44 */ {"lw", 'i', 0x23, 0},
    /* 45 */ {"sb", 'i', 0x28, 0},
    /* 46 */ {"sh", 'i', 0x29, 0},
    /* 47 */ {"sw", 'i', 0x2b, 0},
    /* 48 */ {"mfhi", 'r', 0x00, 0x10},
    /* 49 */ {"mflo", 'r', 0x00, 0x11},  // 17, not the usual 18
}};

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
