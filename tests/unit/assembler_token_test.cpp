// Classification of token texts, hexadecimal digits, and what the data
// directives leave in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "assembler/assembler.h"
#include "assembler/token.h"
#include "assembler/token_reader.h"
#include "assembler_test_support.h"
#include "isa/machine.h"
#include "test_fixture.h"
#include "test_machine.h"

namespace {

using ClassifyToken = ToolStateTest;
using DataDirectives = ToolStateTest;
using MemoryBounds = ToolStateTest;

TEST_F(ClassifyToken, TableOfTexts) {
  struct Case {
    const char* text;
    int result;
    TokenKind kind;  // when result is 1
    int32_t value;   // when result is 1
    const char* warning;
  };
  constexpr int32_t KEPT = 0x5a5a;  // the value before classification
  const Case cases[] = {
      {"$0", 1, TK_REGISTER, 0, ""},
      {"$31", 1, TK_REGISTER, 31, ""},
      {"$07", 1, TK_REGISTER, 7, ""},
      {"$32", 0, TK_REGISTER, 0, "\tW Registro inesistente\n"},
      {"$-1", 0, TK_REGISTER, 0, "\tW Registro inesistente\n"},
      {"$100", 0, TK_REGISTER, 0, "\tW Token di tipo register errato\n"},
      {"$", 1, TK_REGISTER, 0, ""},
      {"$x", 1, TK_REGISTER, 0, ""},
      {"$1x", 1, TK_REGISTER, 1, ""},
      {"$+5", 1, TK_REGISTER, 5, ""},
      {"add", 1, TK_MNEMONIC, 0, ""},
      {"mflo", 1, TK_MNEMONIC, 49, ""},
      {"ADD", 1, TK_NAME, KEPT, ""},
      {"end", 1, TK_DIRECTIVE, 0, ""},
      {".algn", 1, TK_DIRECTIVE, 5, ""},
      {".INT", 1, TK_NAME, KEPT, ""},
      {"0", 1, TK_CONSTANT, 0, ""},
      {"007", 1, TK_CONSTANT, 7, ""},
      {"-5", 1, TK_CONSTANT, -5, ""},
      {"-", 1, TK_CONSTANT, 0, ""},
      {"999999999", 1, TK_CONSTANT, 999999999, ""},
      {"-99999999", 1, TK_CONSTANT, -99999999, ""},
      {"+5", 1, TK_NAME, KEPT, ""},
      {"5a", 1, TK_NAME, KEPT, ""},
      {"1-2", 1, TK_NAME, KEPT, ""},
      {"&0", 1, TK_CONSTANT, 0, ""},
      {"&00000000", 1, TK_CONSTANT, 0, ""},
      {"&ff", 1, TK_CONSTANT, 255, ""},
      {"&ffffffff", 1, TK_CONSTANT, -1, ""},
      {"&7fffffff", 1, TK_CONSTANT, 0x7fffffff, ""},
      {"&12ab", 1, TK_CONSTANT, 0x12ab, ""},
      {"&FF", 0, TK_CONSTANT, 0, "\tW Errore in costante esadecimale!\n"},
      {"&g1", 0, TK_CONSTANT, 0, "\tW Errore in costante esadecimale!\n"},
      {"&", 0, TK_CONSTANT, 0, "\tW Errore in costante esadecimale!\n"},
      {"&-1", 0, TK_CONSTANT, 0, "\tW Errore in costante esadecimale!\n"},
      {"a.b$c", 1, TK_NAME, KEPT, ""},
      {"\xe8\xff", 1, TK_NAME, KEPT, ""},
  };
  const Reporter reports{1, nullptr, nullptr};
  for (const Case& c : cases) {
    io_use_memory(nullptr, 0);
    Assembler as{};
    as.reports = &reports;
    std::strcpy(as.token.text, c.text);
    as.token.kind = TK_LABEL_DEF;
    as.token.value = KEPT;
    EXPECT_EQ(classify_token(as), c.result) << c.text;
    if (c.result == 1) {
      EXPECT_EQ(as.token.kind, c.kind) << c.text;
      EXPECT_EQ(as.token.value, c.value) << c.text;
    }
    EXPECT_EQ(io_captured_output(), c.warning) << c.text;
  }
}

TEST(ParseHexDigits, ValidityAndValue) {
  struct Case {
    const char* digits;
    int valid;
    uint32_t value;
  };
  // Only lower-case digits count, and every character must be one: "1F" and "12 " fail despite a
  // valid start. An empty string is refused, not read as 0, which is also why a lone "&" is an
  // error.
  const Case cases[] = {
      {"0", 1, 0},
      {"9", 1, 9},
      {"a", 1, 10},
      {"f", 1, 15},
      {"10", 1, 16},
      {"fffd", 1, 0xfffd},
      {"0001", 1, 1},
      {"ffffffff", 1, 0xffffffff},
      {"89abcdef", 1, 0x89abcdef},
      {"", 0, 0},
      {"A", 0, 0},
      {"1F", 0, 0},
      {"g", 0, 0},
      {"12 ", 0, 0},
      {"x1", 0, 0},
  };
  for (const Case& c : cases) {
    // A non-zero start value shows that "0" and "0001" really store their result.
    uint32_t value = 0x12345678;
    EXPECT_EQ(parse_hex_digits(c.digits, &value), c.valid) << c.digits;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.digits;
    }
  }
}

uint32_t memory_word(uint32_t address) { return read_word(machine, address); }

TEST_F(DataDirectives, BytesAndLittleEndianWords) {
  // .byte at 0..2, .int at the odd address 3, .int -1 at 7, .byte at 11;
  // .algn at the aligned 12 still moves on by 4, so the word lands at 16
  Assembly a =
      assemble_snippet(".byte 256 .byte -1 .byte 65\n.int &12345678\n.int -1\n.byte 0\n.algn\nori $1,$0,1\nend\n", 0);
  ASSERT_EQ(a.result, 1) << a.output;
  // .byte keeps the low eight bits, so 256 is stored as 00 and -1 as ff. Bytes 12 to 15 are the
  // gap left by .algn, and the final 00 at 20 shows that the ori at 16 wrote no more than four
  // bytes.
  const uint8_t expected[] = {0x00, 0xff, 0x41, 0x78, 0x56, 0x34, 0x12, 0xff, 0xff, 0xff, 0xff,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x34, 0x00};
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(machine.memory[i], expected[i]) << "byte " << i;
  EXPECT_EQ(memory_word(16), 0x34010001u);
  EXPECT_EQ(machine.pc, 20u);
}

TEST_F(DataDirectives, SourceOfOnlyEndLeavesMemoryZero) {
  Assembly a = assemble_snippet("end\n", 0);
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(machine.pc, 0u);
  // ASSERT stops at the first non-zero byte; EXPECT could report a failure for each byte of
  // memory.
  for (uint32_t i = 0; i < MEMORY_SIZE; ++i) ASSERT_EQ(machine.memory[i], 0) << i;
}

// The top of memory: sources that first move pc with n ".algn" (4 each).
std::string aligned_to(uint32_t address) {
  // The address must be a multiple of 4, or pc ends above it: 5 gives two directives and pc 8. The
  // count also assumes pc starts at 0, so anything placed in front shifts the result.
  std::string source;
  for (uint32_t pc = 0; pc < address; pc += 4) source += ".algn\n";
  return source;
}

TEST_F(MemoryBounds, InstructionsAtTheTop) {
  const std::string add_trace =
      "\tT   add (0) [00000000] Istruzione\n\tT    $1 (3) [00000001] Parametro 1\n"
      "\tT    $2 (3) [00000002] Parametro 2\n\tT    $3 (3) [00000003] Parametro 3\n";
  // The first add fills 0xfff8 to 0xfffb. The second, at 0xfffc, is encoded and traced before it
  // is refused, so its M line is expected although memory there stays 0.
  Assembly a = assemble_snippet(aligned_to(0xfff8) + "add $1,$2,$3\nadd $1,$2,$3\nend\n", 1);
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.output, add_trace + "\tM 00620820 [fff8] Codice Macchina\n" + add_trace +
                          "\tM 00620820 [fffc] Codice Macchina\n"
                          "\tW Programma troppo grande per entrare in memoria\n"
                          "! Errore in assemblaggio istruzione\n");
  EXPECT_EQ(memory_word(0xfff8), 0x00620820u);
  EXPECT_EQ(memory_word(0xfffc), 0u);
}

TEST_F(MemoryBounds, DataAtTheTop) {
  struct Case {
    uint32_t start;  // aligned pc before the tail
    const char* tail;
    int result;
    uint32_t end_pc;  // when result is 1
  };
  // Memory ends at 0x10000. An .int at 0xfffc just fits, but after one .byte it would run from
  // 0xfffd past the end. The .byte at 0xfffe is accepted and the one at 0xffff refused. .algn
  // writes nothing and may leave pc at 0x10000; the next data directive then fails.
  const Case cases[] = {
      {0xfffc, ".int -1\nend\n", 1, 0x10000},
      {0xfffc, ".byte 1 .int -1\nend\n", 0, 0},
      {0xfffc, ".byte 1 .byte 2 .byte 3\nend\n", 1, 0xffff},
      {0xfffc, ".byte 1 .byte 2 .byte 3 .byte 4\nend\n", 0, 0},
      {0xfffc, ".algn\nend\n", 1, 0x10000},
      {0xfffc, ".algn\n.byte 1\nend\n", 0, 0},
      {0xfffc, ".algn\n.int 1\nend\n", 0, 0},
  };
  for (const Case& c : cases) {
    // Debug mode is needed for the warning line that the refused cases compare.
    Assembly a = assemble_snippet(aligned_to(c.start) + c.tail, 1);
    EXPECT_EQ(a.result, c.result) << c.tail;
    if (c.result == 1) {
      EXPECT_EQ(machine.pc, c.end_pc) << c.tail;
    } else {
      EXPECT_EQ(a.output, "\tW Programma troppo grande per entrare in memoria\n! Errore in assemblaggio istruzione\n")
          << c.tail;
    }
  }
  // the accepted ones wrote the last bytes of memory
  ASSERT_EQ(assemble_snippet(aligned_to(0xfffc) + ".int &a1b2c3d4\nend\n", 0).result, 1);
  EXPECT_EQ(memory_word(0xfffc), 0xa1b2c3d4u);
  ASSERT_EQ(assemble_snippet(aligned_to(0xfffc) + ".byte 1 .byte 2 .byte 3\nend\n", 0).result, 1);
  EXPECT_EQ(machine.memory[0xfffe], 3);
}

TEST_F(MemoryBounds, PastTheEndInstructionAndLabelDisplacement) {
  // pc 0x10000 after .algn at 0xfffc: the word is built and traced, then refused
  Assembly a = assemble_snippet(aligned_to(0xfffc) + ".algn\nL: jr $31\nend\n", 1);
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.output,
            "\tT    jr (0) [00000027] Istruzione\n\tT   $31 (3) [0000001f] Parametro 1\n"
            "\tM 03e00008 [10000] Codice Macchina\n"
            "\tW Programma troppo grande per entrare in memoria\n! Errore in assemblaggio istruzione\n");
  // a label's address used as a displacement is added to the word unchecked,
  // so 0x10000 carries into the rt field
  a = assemble_snippet("lw $1,L($0)\n" + aligned_to(0xfff8) + ".algn\nL: end\n", 1);
  // lw takes 4 bytes, so the .algn run ends at 0xfffc and one more puts L at 0x10000. Added to
  // 0x8c010000 that gives 0x8c020000: rt becomes 2 and the displacement 0. The constant 65536 in
  // the same place is refused by the range check.
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(memory_word(0), 0x8c020000u);
}

}  // namespace
