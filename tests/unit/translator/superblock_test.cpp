// Blocks that go on past a forward branch (leaving through a side exit
// when it is taken, or, in a loop, jumping to its target inside the
// block), loops whose body is such a block, and the paths of
// mult, div and divu that blocks emit themselves (mflo taken from the
// product or quotient just computed, a division by 0 that leaves hi and
// lo as they were, hi and lo kept in host registers, the product put
// straight into the register of the mflo after it), loads and stores
// through one base register whose addresses the first of them tests for
// all, branches on the flags of the instruction before, and bytes to the
// character port (the line feed, NUL and the bytes below the line feed
// take the port's own path). Each program runs with every budget up to past its
// end, with and without a mark at the loop's head, with every block
// translated when first reached and only once hot, and must leave exactly
// what the interpreter leaves: stops, result, budget, output, pc, hi, lo,
// registers and memory. Some programs rewrite code of the block they run
// in, after one of its side exits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../test_fixture.h"
#include "../test_machine.h"
#include "emulator/executor.h"
#include "io/console_io.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"
#include "runner/run.h"
#include "translator/block_cache.h"
#include "words_run.h"

namespace {

using Superblocks = ToolStateTest;

constexpr uint32_t ORI = 0x0d, ANDI = 0x0c, LUI = 0x0f, ADDI = 0x08, BEQ = 0x04, BNE = 0x05, BLEZ = 0x06, BGTZ = 0x07,
                   LW = 0x23, LBU = 0x24, SW = 0x2b, SB = 0x28;
constexpr uint32_t J = 0x02;
constexpr uint32_t ADDU = 0x21, SUBU = 0x23, AND = 0x24, OR = 0x25, XOR = 0x26, SLT = 0x2a, MULT = 0x18, MULTU = 0x19,
                   DIV = 0x1a, DIVU = 0x1b, MFHI = 0x10, MFLO = 0x11;

uint32_t i_type(uint32_t opcode, uint32_t t, uint32_t s, int32_t k) {
  return put_opcode(opcode) | put_rs(s) | put_rt(t) | (static_cast<uint32_t>(k) & 0xffff);
}
uint32_t r_type(uint32_t funct, uint32_t d, uint32_t s, uint32_t t) {
  return put_rs(s) | put_rt(t) | put_rd(d) | funct;
}
uint32_t jump(uint32_t target) { return put_opcode(J) | target >> 2; }

struct Program {
  const char* what;
  uint32_t head;  // the loop's first instruction
  std::vector<uint32_t> words;
};

const uint32_t rewritten = i_type(ADDI, 9, 9, 7);  // addi $9, $9, 7

const Program programs[] = {
    {"an if inside a loop, taken every fourth turn",
     4,
     {i_type(ORI, 1, 0, 40),       //  0: turns
      i_type(ADDI, 2, 2, 1),       //  4: the head
      i_type(ANDI, 3, 2, 3),       //  8
      i_type(BNE, 3, 0, 1),        // 12: to 20 three turns in four
      i_type(ADDI, 4, 4, 10),      // 16
      r_type(ADDU, 5, 5, 2),       // 20
      r_type(SLT, 6, 5, 4),        // 24: $6 = $5 < $4
      i_type(BEQ, 6, 0, 1),        // 28: on the flags of the slt, to 36
      i_type(ADDI, 7, 7, 1),       // 32
      i_type(ADDI, 1, 1, -1),      // 36
      i_type(BNE, 1, 0, -10),      // 40: to 4
      i_type(SW, 5, 0, 0xfffb),    // 44
      i_type(SW, 4, 0, 0xfffb),    // 48
      i_type(SW, 7, 0, 0xfffb),    // 52
      i_type(LW, 0, 0, 0xffff)}},  // 56
    {"a load past a side exit faults in the ninth turn",
     8,
     {i_type(ORI, 1, 0, 0xfe00),  //  0: the base, 64 bytes on each turn
      i_type(ORI, 2, 0, 30),      //  4
      i_type(BGTZ, 3, 0, 2),      //  8: the head; to 20 once $3 is set
      i_type(ADDI, 4, 4, 1),      // 12
      i_type(ORI, 3, 0, 1),       // 16
      i_type(LW, 5, 1, 0x1f0),    // 20: past the end from the ninth turn
      i_type(ADDI, 1, 1, 64),     // 24
      i_type(BLEZ, 5, 0, 1),      // 28: to 36
      i_type(ADDI, 6, 6, 1),      // 32
      i_type(ADDI, 2, 2, -1),     // 36
      i_type(BNE, 2, 0, -9),      // 40: to 8
      i_type(LW, 0, 0, 0xffff)}},
    {"stores over the code after a side exit, at a constant address and through a register",
     12,
     {i_type(LUI, 8, 0, static_cast<int32_t>(rewritten >> 16)),     //  0
      i_type(ORI, 8, 8, static_cast<int32_t>(rewritten & 0xffff)),  //  4
      i_type(ORI, 1, 0, 36),                                        //  8: turns
      i_type(ANDI, 3, 1, 1),                                        // 12: the head
      i_type(BEQ, 3, 0, 2),                                         // 16: to 28 on even turns
      i_type(SW, 8, 0, 36),                                         // 20: over the word at 36
      i_type(ADDI, 8, 8, 1),                                        // 24: another constant next time
      i_type(ORI, 10, 0, 40),                                       // 28
      i_type(BNE, 3, 0, 1),                                         // 32: to 40 on odd turns
      i_type(ADDI, 9, 9, 1),                                        // 36: rewritten
      i_type(SW, 9, 10, 0x200),                                     // 40: misses the code
      i_type(SB, 3, 10, 0),                                         // 44: into the word at 40
      i_type(ADDI, 1, 1, -1),                                       // 48
      i_type(BNE, 1, 0, -11),                                       // 52: to 12
      i_type(SW, 9, 0, 0xfffb),                                     // 56
      i_type(LW, 0, 0, 0xffff)}},
    {"div and divu by 0 every third turn, mult, mfhi and mflo, mflo after a side exit",
     12,
     {i_type(ORI, 1, 0, 30),       //  0: turns
      i_type(ORI, 2, 0, 1000),     //  4
      i_type(ORI, 3, 0, 2),        //  8
      i_type(ANDI, 4, 1, 3),       // 12: the head; $4 = 0 every fourth turn
      r_type(DIVU, 0, 2, 4),       // 16
      r_type(MFLO, 5, 0, 0),       // 20
      r_type(MFHI, 6, 0, 0),       // 24
      r_type(MULT, 0, 5, 3),       // 28
      i_type(BEQ, 4, 0, 1),        // 32: to 40
      r_type(MFLO, 7, 0, 0),       // 36: after the branch
      r_type(DIV, 0, 7, 6),        // 40: by 0 when the remainder was
      r_type(MFLO, 8, 0, 0),       // 44
      r_type(ADDU, 9, 9, 8),       // 48
      r_type(ADDU, 9, 9, 6),       // 52
      r_type(MULT, 0, 1, 2),       // 56
      r_type(MFLO, 2, 0, 0),       // 60
      i_type(ANDI, 2, 2, 0x7fff),  // 64
      i_type(ADDI, 2, 2, 7),       // 68
      i_type(ADDI, 1, 1, -1),      // 72
      i_type(BNE, 1, 0, -17),      // 76: to 12
      i_type(SW, 9, 0, 0xfffb),    // 80
      i_type(LW, 0, 0, 0xffff)}},
    {"loads and stores through one base register, tested once for all, until the last reaches a port, then past "
     "memory",
     8,
     {i_type(ORI, 1, 0, 0xff40),  //  0: the base, 4 bytes on each turn
      i_type(ORI, 2, 0, 40),      //  4
      i_type(LW, 3, 1, 0),        //  8: the head
      i_type(SW, 3, 1, 0x20),     // 12
      i_type(ADDI, 5, 5, 1),      // 16
      i_type(LW, 4, 1, 0x2c),     // 20: the input port in the 37th turn, past memory in the 38th
      r_type(ADDU, 6, 6, 4),      // 24
      i_type(ADDI, 1, 1, 4),      // 28
      i_type(SW, 1, 1, 0),        // 32: after the base changed: tested again
      i_type(ADDI, 2, 2, -1),     // 36
      i_type(BNE, 2, 0, -9),      // 40: to 8
      i_type(LW, 0, 0, 0xffff)}},
    {"a branch inside a loop skips the first load through a base register, and the second reaches the ports alone",
     8,
     {i_type(ORI, 1, 0, 0xffe0),  //  0: the base, a byte on each turn
      i_type(ORI, 2, 0, 40),      //  4: turns
      i_type(BNE, 3, 0, 1),       //  8: the head; to 16 from the second turn
      i_type(LBU, 4, 1, 0),       // 12: skipped after the first turn
      i_type(LBU, 5, 1, 0x10),    // 16: the output port in the 28th turn, the exit in the 32nd
      r_type(ADDU, 6, 6, 5),      // 20
      i_type(ORI, 3, 0, 1),       // 24
      i_type(ADDI, 1, 1, 1),      // 28
      i_type(ADDI, 2, 2, -1),     // 32
      i_type(BNE, 2, 0, -8),      // 36: to 8
      i_type(SW, 6, 0, 0xfffb),   // 40
      i_type(LW, 0, 0, 0xffff)}},
    {"branches on the flags of subu, and, or, xor and addi, and on a sum into another register, which sets none "
     "(across 2^32)",
     8,
     {i_type(ORI, 1, 0, 24),      //  0: turns
      i_type(ADDI, 7, 0, -6),     //  4
      r_type(SUBU, 2, 1, 10),     //  8: the head; $2 = $1 - $10
      i_type(BGTZ, 2, 0, 1),      // 12: to 20 while $2 is not 0
      i_type(ADDI, 11, 11, 1),    // 16
      r_type(AND, 3, 1, 12),      // 20: $12 = 5
      i_type(BEQ, 3, 0, 1),       // 24: to 32
      i_type(ADDI, 13, 13, 1),    // 28
      r_type(OR, 4, 0, 3),        // 32
      i_type(BLEZ, 4, 0, 1),      // 36: to 44
      i_type(ADDI, 14, 14, 3),    // 40
      r_type(XOR, 5, 3, 12),      // 44
      i_type(BNE, 5, 0, 1),       // 48: to 56
      i_type(ADDI, 15, 15, 1),    // 52
      i_type(ADDI, 7, 7, 1),      // 56
      i_type(ADDI, 8, 7, 1),      // 60: into another register; 0 in the 5th turn
      i_type(BNE, 8, 0, 1),       // 64: on $8, not on the flags of $7; to 72
      i_type(ADDI, 17, 17, 1),    // 68
      i_type(ADDI, 10, 10, 1),    // 72: $10 reaches $1 in the 12th turn
      i_type(ADDI, 9, 8, 0x7fff),  // 76
      i_type(ADDI, 1, 1, -1),     // 80
      i_type(BNE, 1, 0, -19),     // 84: to 8 (on the flags of the addi)
      r_type(ADDU, 18, 11, 13),   // 88
      r_type(ADDU, 18, 18, 14),   // 92
      r_type(ADDU, 18, 18, 15),   // 96
      r_type(ADDU, 18, 18, 17),   // 100
      r_type(ADDU, 18, 18, 9),    // 104
      i_type(SW, 18, 0, 0xfffb),  // 108
      i_type(LW, 0, 0, 0xffff)}},
    {"mult and multu into the register of the mflo after them, as its rs, its rt or neither; mfhi after them; "
     "a port load between mult and mflo",
     12,
     {i_type(ORI, 1, 0, 20),      //  0: turns
      i_type(ORI, 2, 0, 3),       //  4
      i_type(ORI, 3, 0, 0xfff0),  //  8: a byte address that reaches the ports
      r_type(MULT, 0, 2, 1),      // 12: the head
      r_type(MFLO, 2, 0, 0),      // 16: rd is rs
      i_type(ANDI, 2, 2, 0xff),   // 20
      r_type(MULTU, 0, 1, 2),     // 24
      r_type(MFLO, 2, 0, 0),      // 28: rd is rt
      r_type(MULT, 0, 1, 1),      // 32
      r_type(MFLO, 4, 0, 0),      // 36: neither
      r_type(MFHI, 5, 0, 0),      // 40
      r_type(MULT, 0, 4, 2),      // 44
      i_type(LBU, 6, 3, 0),       // 48: the output port in the 12th turn, the exit in the 16th
      r_type(MFLO, 7, 0, 0),      // 52
      r_type(ADDU, 8, 8, 7),      // 56
      r_type(ADDU, 8, 8, 5),      // 60
      r_type(ADDU, 8, 8, 6),      // 64
      i_type(ADDI, 3, 3, 1),      // 68
      i_type(ADDI, 1, 1, -1),     // 72
      i_type(BNE, 1, 0, -17),     // 76: to 12
      i_type(LW, 0, 0, 0xffff)}},
    {"stores through a register alone: bytes onto the ports, a word across them, then a word past memory",
     12,
     {i_type(ORI, 1, 0, 0xfff6),  //  0: a byte address, on the ports from the 6th turn
      i_type(ORI, 2, 0, 0x31),    //  4: the byte stored, and the words
      i_type(ORI, 3, 0, 0xffe2),  //  8: a word address, 4 bytes on each turn
      i_type(SW, 2, 3, 0),        // 12: the head; across the ports in the 7th turn, past memory in the 8th
      i_type(SB, 2, 1, 0),        // 16
      i_type(ADDI, 1, 1, 1),      // 20
      i_type(ADDI, 2, 2, 1),      // 24
      i_type(ADDI, 3, 3, 4),      // 28
      i_type(BEQ, 0, 0, -6),      // 32: to 12
      i_type(LW, 0, 0, 0xffff)}},
    {"a store through a register into the translated code of another block",
     16,
     {i_type(LUI, 8, 0, static_cast<int32_t>(rewritten >> 16)),     //  0
      i_type(ORI, 8, 8, static_cast<int32_t>(rewritten & 0xffff)),  //  4
      i_type(ORI, 1, 0, 12),                                        //  8: turns
      i_type(ORI, 10, 0, 32),                                       // 12: the address of the word at 32
      i_type(ADDI, 1, 1, -1),                                       // 16: the head
      i_type(BEQ, 1, 0, 10),                                        // 20: to 64 after the last turn
      jump(32),                                                     // 24
      0,                                                            // 28
      i_type(ADDI, 9, 9, 1),                                        // 32: another block, rewritten
      jump(48),                                                     // 36
      0,                                                            // 40
      0,                                                            // 44
      i_type(ANDI, 3, 1, 3),                                        // 48
      i_type(BNE, 3, 0, 1),                                         // 52: to 60 but every fourth turn
      i_type(SW, 8, 10, 0),                                         // 56: over the word at 32
      jump(16),                                                     // 60
      i_type(SW, 9, 0, 0xfffb),                                     // 64
      i_type(LW, 0, 0, 0xffff)}},
    {"bytes to the character port in a loop: letters, the line feed, NUL and the bytes below the line feed",
     4,
     {i_type(ORI, 1, 0, 60),      //  0: turns
      i_type(ANDI, 2, 1, 15),     //  4: the head
      i_type(ADDI, 3, 2, 60),     //  8
      i_type(SB, 3, 0, 0xfffd),   // 12: a letter
      i_type(SB, 2, 0, 0xfffd),   // 16: 0 to 15, the line feed and NUL among them
      i_type(ADDI, 1, 1, -1),     // 20
      i_type(BNE, 1, 0, -6),      // 24: to 4
      i_type(LW, 0, 0, 0xffff)}},
};

TEST_F(Superblocks, MatchTheInterpreterAtEveryBudget) {
  for (const int hot : {0, HOT_BLOCK_RUNS}) {
    set_hot_block_runs(machine, hot);
    for (const Program& p : programs) {
      SCOPED_TRACE(testing::Message() << p.what << ", hot after " << hot);
      // The whole run, to know where the budgets end.
      const WordsOutcome whole = run_words(p.words, -1, nullptr, false);
      ASSERT_NE(whole.result, ER_CONTINUE);
      int64_t steps = 0;
      for (int64_t budget = 0;; ++budget)
        if (run_words(p.words, budget, nullptr, false).result != ER_BUDGET) {
          steps = budget;
          break;
        }
      expect_same_runs(p.words, p.head, steps + 2);
      if (HasFatalFailure()) break;
    }
    set_hot_block_runs(machine, HOT_BLOCK_RUNS);
    if (HasFatalFailure()) return;
  }
}

// The if's result is as the C of it computes it, so the programs test
// more than agreement: a side exit that went the wrong way would differ.
TEST_F(Superblocks, AnIfInsideALoopComputesItsResult) {
  set_hot_block_runs(machine, 0);
  const WordsOutcome r = run_words(programs[0].words, -1, nullptr, true);
  set_hot_block_runs(machine, HOT_BLOCK_RUNS);
  uint32_t two = 0, four = 0, five = 0, seven = 0;
  for (int turn = 0; turn < 40; ++turn) {
    ++two;
    if ((two & 3) == 0) four += 10;
    five += two;
    if (five < four) ++seven;
  }
  EXPECT_EQ(r.result, ER_EXIT);
  EXPECT_EQ(r.output, std::to_string(five) + std::to_string(four) + std::to_string(seven));
}

}  // namespace
