// A token of the source: its text, its kind and value. The assembler keeps
// one current token, overwritten by every read, and the machine word the
// statement encoder is building (both in the Assembler); both are traced in
// debug mode (assembler.h).
#pragma once

#include <cstdint>

inline constexpr int MAX_TOKEN_LENGTH = 9;

enum TokenKind : int32_t {
  TK_MNEMONIC = 0,       // value: insn_index
  TK_LABEL_DEF = 1,      // value: unchanged
  TK_NAME = 2,           // value: unchanged (a resolved label: its address)
  TK_REGISTER = 3,       // value: register number
  TK_CONSTANT = 4,       // value: the number
  TK_BASE_REGISTER = 5,  // value: register number
  TK_DISPLACEMENT = 6,   // value: the constant
  TK_DIRECTIVE = 7,      // value: DirectiveKind
};

struct Token {
  char text[12];
  TokenKind kind;
  int32_t value;
  uint64_t start;  // file offset of its first byte (of the byte at fault for a token that failed)
};
