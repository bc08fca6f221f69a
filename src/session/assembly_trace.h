// How the assembler built each instruction word from its tokens: the
// trace that `mips -d` prints while it assembles (a "\tT " line a token,
// a "\tM " line the finished word), kept by instruction with the place of
// each token, for front ends that draw it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace session {

struct TracedToken {
  std::string text;  // as read (at most the reader's length)
  int kind;          // a TokenKind
  int32_t value;
  std::string role;  // " Istruzione", " Parametro 1", ...: the trace's own text
  uint64_t offset;   // of its first byte in the source
  std::string line;  // the trace line as mips -d prints it, without the line end
};

struct TracedWord {
  uint32_t address;  // where the word was stored
  uint32_t word;
  std::vector<TracedToken> tokens;  // in the order read, the mnemonic first
  std::string line;                 // the "\tM " line
};

// Assembles text as `mips -d` does, from a clean tool state (left clean
// afterwards), and gives the words it built, in the order built. A source
// that fails gives the words before the failure.
std::vector<TracedWord> trace_assembly(const std::string& text);

}  // namespace session
