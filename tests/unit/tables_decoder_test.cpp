// Instruction table lookups and the decoder's mapping of words to rows.
#include <gtest/gtest.h>

#include <cstring>

#include "emulator/decoder.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/instruction_table.h"
#include "test_fixture.h"

namespace {

TEST(OpcodeTable, LookupIsExactAndCaseSensitive) {
  struct Case {
    const char* text;
    int mnemonic;
    int directive;
  };
  const Case cases[] = {
      {"add", 0, -1},         {"addu", 1, -1},    {"ad", -1, -1},     {"addux", -1, -1}, {"ADD", -1, -1},
      {"Add", -1, -1},        {"bgezal", 30, -1}, {"bltzal", 33, -1}, {"mflo", 49, -1},  {"end", -1, DK_END},
      {".algn", -1, DK_ALGN}, {"END", -1, -1},    {".INT", -1, -1},   {".in", -1, -1},   {"", -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_mnemonic(c.text), c.mnemonic) << c.text;
    EXPECT_EQ(find_directive(c.text), c.directive) << c.text;
  }
  // Every name finds its own row, whatever names share its slots.
  for (int i = 0; i < OPCODE_COUNT; ++i) EXPECT_EQ(find_mnemonic(opcode_table[i].mnemonic), i);
  for (int i = 0; i < DIRECTIVE_COUNT; ++i) EXPECT_EQ(find_directive(directive_table[i].keyword), i);
}

TEST(OpcodeTable, KeysAreUniqueAndMfloCarries17) {
  for (int i = 0; i < OPCODE_COUNT; ++i)
    for (int j = i + 1; j < OPCODE_COUNT; ++j) {
      const auto &a = opcode_table[i], &b = opcode_table[j];
      EXPECT_FALSE(a.opcode == b.opcode && a.subcode == b.subcode) << a.mnemonic << " " << b.mnemonic;
      EXPECT_STRNE(a.mnemonic, b.mnemonic);
    }
  EXPECT_EQ(opcode_table[49].subcode, 17);
}

// The table walk that the decoder's constant-time lookup must equal: the
// first row whose selecting bits the word carries.
int walk_table(uint32_t word) {
  for (int i = 0; i < OPCODE_COUNT; ++i)
    if ((word & row_mask(opcode_table[i])) == row_bits(opcode_table[i])) return i;
  return -1;
}

TEST(Decoder, EdgeCases) {
  struct Case {
    uint32_t word;
    int row;
  };
  const Case cases[] = {
      {0x00000000, 13},              // all zero: sll
      {0x20000000 | 0x03ffffff, 2},  // opcode 8 whatever the low bits: addi
      {0x00000020 | 0x000007c0, 0},  // add with a shamt
      {0x04000000, 34},              // opcode 1, rt 0: bltz
      {0x04010000, 29},              // rt 1: bgez
      {0x04100000, 33},              // rt 16: bltzal
      {0x04110000, 30},              // rt 17: bgezal
      {0x04020000, -1},              // rt 2: no row
      {0x00000012, -1},              // funct 18: no row
      {0x00000011, 49},              // funct 17: mflo
      {0xffffffff, -1},              // opcode 63: no row
  };
  for (const Case& c : cases) EXPECT_EQ(lookup_instruction(c.word), c.row) << std::hex << c.word;
}

TEST(Decoder, ConstantTimeLookupEqualsTableWalk) {
  // Every opcode with every selector, plus noise in the ignored bits.
  for (uint32_t opcode = 0; opcode < 64; ++opcode)
    for (uint32_t low = 0; low < 64; ++low) {
      uint32_t word = opcode << 26 | low | (low & 31) << 16 | 0x0000a5c0;
      EXPECT_EQ(lookup_instruction(word), walk_table(word)) << std::hex << word;
    }
}

class ReporterTest : public ToolStateTest {
 protected:
  void SetUp() override {
    ToolStateTest::SetUp();
    io_use_memory(nullptr, 0);
  }
};

TEST_F(ReporterTest, UnknownWordWarnsOnlyInDebugModeAndGivesAdd) {
  machine.reports = nullptr;
  EXPECT_EQ(decode_instruction(machine, 0xffffffff), 0);
  EXPECT_EQ(io_captured_output(), "");
  machine.reports = &debug_reporter;
  EXPECT_EQ(decode_instruction(machine, 0xffffffff), 0);
  EXPECT_EQ(io_captured_output(), "\tW Opcode non riconosciuto\n");
}

}  // namespace

// The registers an instruction may write, which the translator's register
// cache and watches and the debug session's watched writers all read: rd
// or rt by the row's kind, never $0, $31 for every linking row, hi and lo
// apart.
TEST(RegistersWritten, ByTheRowsKind) {
  struct Case {
    InstructionRow row;
    uint32_t want;
    bool hi_lo;
  };
  // rs 5, rt 4, rd 3 in every word.
  const uint32_t word = put_rs(5) | put_rt(4) | put_rd(3);
  const Case cases[] = {
      {IR_ADD, 1u << 3, false},
      {IR_SLL, 1u << 3, false},
      {IR_SLLV, 1u << 3, false},
      {IR_ADDI, 1u << 4, false},
      {IR_LUI, 1u << 4, false},
      {IR_LW, 1u << 4, false},
      {IR_LHU, 1u << 4, false},
      {IR_MFHI, 1u << 3, false},
      {IR_MFLO, 1u << 3, false},
      {IR_MULT, 0, true},
      {IR_DIVU, 0, true},
      {IR_SW, 0, false},
      {IR_BEQ, 0, false},
      {IR_J, 0, false},
      {IR_JR, 0, false},
      {IR_JAL, 1u << 31, false},
      {IR_BGEZAL, 1u << 31, false},
      {IR_BLTZAL, 1u << 31, false},  // its branch is never taken, yet the row links
      {IR_JALR, 1u << 31, false},    // it links $31 whatever rd says
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registers_written(c.row, word), c.want) << instruction(c.row).mnemonic;
    EXPECT_EQ(writes_hi_lo(c.row), c.hi_lo) << instruction(c.row).mnemonic;
  }
  // $0 as the destination is no write.
  EXPECT_EQ(registers_written(IR_ADD, put_rd(0) | put_rs(1) | put_rt(2)), 0u);
  EXPECT_EQ(registers_written(IR_LW, put_rt(0) | put_rs(1)), 0u);
}
