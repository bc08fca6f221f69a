// A block is translated only once its start has been reached
// HOT_BLOCK_RUNS times; before that the run interprets from there. Loops
// that turn just below, at and just above that count, with budgets that
// end at every step and with a mark at the loop's head, must end exactly
// as the interpreter ends them; so must stores, made while interpreting,
// into a loop that is still cold and into one that has been translated,
// straight code entered at each of its words in turn, whose interpreted
// stretches end at the pcs where its blocks then start, and a store to a
// constant address made before code there was translated. So must a loop
// through blocks of one branch each, which wait longer before they are
// translated, run just below, at and just above their count.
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

using HotBlocks = ToolStateTest;

constexpr uint32_t ORI = 0x0d, LUI = 0x0f, ADDI = 0x08, BEQ = 0x04, BNE = 0x05, LW = 0x23, SW = 0x2b;
constexpr uint32_t JR_FUNCT = 0x08, JAL = 0x03;

uint32_t i_type(uint32_t opcode, uint32_t t, uint32_t s, int32_t k) {
  return put_opcode(opcode) | put_rs(s) | put_rt(t) | (static_cast<uint32_t>(k) & 0xffff);
}

// A loop of turns turns at 4, printing its sum.
std::vector<uint32_t> counted_loop(int turns) {
  return {i_type(ORI, 1, 0, turns),  //  0
          i_type(ADDI, 2, 2, 3),     //  4: the head
          i_type(SW, 2, 0, 0x100),   //  8: a store that misses the code
          i_type(ADDI, 1, 1, -1),    // 12
          i_type(BNE, 1, 0, -4),     // 16: to 4
          i_type(SW, 2, 0, 0xfffb),  // 20
          i_type(LW, 0, 0, 0xffff)};
}

// A loop of turns turns at 12; after it, the code it falls to stores
// addi $2, $2, 100 over the loop's head and runs the loop again.
std::vector<uint32_t> rewritten_loop(int turns) {
  const uint32_t new_word = i_type(ADDI, 2, 2, 100);
  return {i_type(LUI, 5, 0, static_cast<int32_t>(new_word >> 16)),     //  0
          i_type(ORI, 5, 5, static_cast<int32_t>(new_word & 0xffff)),  //  4
          i_type(ORI, 1, 0, turns),                                    //  8
          i_type(ADDI, 2, 2, 1),                                       // 12: the head
          i_type(ADDI, 1, 1, -1),                                      // 16
          i_type(BNE, 1, 0, -3),                                       // 20: to 12
          i_type(BNE, 3, 0, 4),                                        // 24: to 44 the second time
          i_type(ORI, 3, 0, 1),                                        // 28
          i_type(SW, 5, 0, 12),                                        // 32: over the head
          i_type(BEQ, 0, 0, -9),                                       // 36: to 8
          i_type(LW, 0, 0, 0xffff),                                    // 40
          i_type(SW, 2, 0, 0xfffb),                                    // 44
          i_type(LW, 0, 0, 0xffff)};
}

// A loop of passes turns at 4 through two blocks of one branch each (at 4
// and 12), which wait for LONE_TRANSFER_RUNS before they are translated;
// the words the branches skip would add 100 to $3.
std::vector<uint32_t> lone_branches(int passes) {
  return {i_type(ORI, 1, 0, passes),  //  0
          i_type(BEQ, 0, 0, 1),       //  4: the head, to 12
          i_type(ADDI, 3, 3, 100),    //  8
          i_type(BEQ, 0, 0, 1),       // 12: to 20
          i_type(ADDI, 3, 3, 100),    // 16
          i_type(ADDI, 2, 2, 1),      // 20
          i_type(ADDI, 1, 1, -1),     // 24
          i_type(BNE, 1, 0, -7),      // 28: to 4
          i_type(SW, 2, 0, 0xfffb),   // 32
          i_type(SW, 3, 0, 0xfffb),   // 36
          i_type(LW, 0, 0, 0xffff)};  // 40
}

uint32_t jr(uint32_t s) { return put_rs(s) | JR_FUNCT; }

// Straight code from 0x180 to 0x280 entered at each of its words in turn,
// each entry running to its end, as the benchmark of cold stores does. Its
// last word before 0x200 stores into 0x220 addi $2, $2, k, with k one more
// at every entry: once the block at 0x200 is hot, the entries below it
// store into translated code.
constexpr uint32_t REGION = 0x180, REGION_END = 0x280, REWRITTEN = 0x220;

std::vector<uint32_t> entered_everywhere() {
  const uint32_t add_zero = i_type(ADDI, 2, 2, 0);
  std::vector<uint32_t> words = {i_type(ORI, 5, 0, REGION),      //  0: $5 = where the region is entered
                                 i_type(ORI, 6, 0, REGION_END),  //  4: $6 = its jr
                                 i_type(LUI, 7, 0, static_cast<int32_t>(add_zero >> 16)),  //  8: $7 = addi $2, $2, 0
                                 i_type(ORI, 31, 0, 28),                                   // 12: again
                                 i_type(ADDI, 7, 7, 1),                                    // 16
                                 jr(5),                                                    // 20
                                 i_type(ADDI, 5, 5, 4),      // 24: back (never reached: $31 is 28)
                                 i_type(ADDI, 5, 5, 4),      // 28
                                 i_type(BNE, 5, 6, -6),      // 32: to 12
                                 i_type(SW, 2, 0, 0xfffb),   // 36
                                 i_type(LW, 0, 0, 0xffff)};  // 40
  words.resize(REGION_END / 4 + 1, i_type(ADDI, 2, 2, 1));
  words[(0x200 - 4) / 4] = i_type(SW, 7, 0, REWRITTEN);
  words[REGION_END / 4] = jr(31);
  return words;
}

// A loop that stores addi $2, $2, k at SUBROUTINE, k one more every turn,
// then calls it. The loop's store has a constant address and is translated
// first, while nothing at SUBROUTINE is; the subroutine's block comes
// after and must still see every new word.
constexpr uint32_t SUBROUTINE = 0x40;

std::vector<uint32_t> stored_before_translated(int turns) {
  const uint32_t add_zero = i_type(ADDI, 2, 2, 0);
  std::vector<uint32_t> words = {i_type(LUI, 7, 0, static_cast<int32_t>(add_zero >> 16)),  //  0: $7 = addi $2, $2, 0
                                 i_type(ORI, 1, 0, turns),                                 //  4
                                 i_type(SW, 7, 0, SUBROUTINE),                             //  8: the loop
                                 i_type(ADDI, 7, 7, 1),                                    // 12
                                 put_opcode(JAL) | SUBROUTINE >> 2,                        // 16
                                 i_type(ADDI, 1, 1, -1),                                   // 20
                                 i_type(BNE, 1, 0, -5),                                    // 24: to 8
                                 i_type(SW, 2, 0, 0xfffb),                                 // 28
                                 i_type(LW, 0, 0, 0xffff)};                                // 32
  words.resize(SUBROUTINE / 4, 0);
  words.push_back(add_zero);
  words.push_back(jr(31));
  return words;
}

TEST_F(HotBlocks, LoopsAroundTheCountMatchTheInterpreter) {
  for (const int turns : {HOT_BLOCK_RUNS - 1, HOT_BLOCK_RUNS, HOT_BLOCK_RUNS + 1, HOT_BLOCK_RUNS + 2}) {
    SCOPED_TRACE(testing::Message() << turns << " turns");
    expect_same_runs(counted_loop(turns), 4, 4 * turns + 4);
    if (HasFatalFailure()) return;
  }
}

TEST_F(HotBlocks, LoneBranchesAroundTheirCountMatchTheInterpreter) {
  for (const int passes : {LONE_TRANSFER_RUNS - 1, LONE_TRANSFER_RUNS, LONE_TRANSFER_RUNS + 1}) {
    SCOPED_TRACE(testing::Message() << passes << " passes");
    const std::vector<uint32_t> words = lone_branches(passes);
    EXPECT_EQ(run_words(words, -1, nullptr, true).output, std::to_string(passes) + "0");
    expect_same_runs(words, 4, 5 * passes + 6);
    if (HasFatalFailure()) return;
  }
}

TEST_F(HotBlocks, StoresIntoColdAndTranslatedLoopsMatchTheInterpreter) {
  for (const int turns : {HOT_BLOCK_RUNS - 2, HOT_BLOCK_RUNS + 2}) {
    SCOPED_TRACE(testing::Message() << turns << " turns");
    const std::vector<uint32_t> words = rewritten_loop(turns);
    expect_same_runs(words, 12, 6 * turns + 14);
    if (HasFatalFailure()) return;
    const WordsOutcome whole = run_words(words, -1, nullptr, true);
    EXPECT_EQ(whole.output, std::to_string(101 * turns)) << "the second pass runs the new head";
  }
}

TEST_F(HotBlocks, StraightCodeEnteredEverywhereMatchesTheInterpreter) {
  const std::vector<uint32_t> words = entered_everywhere();
  const WordsOutcome whole = run_words(words, -1, nullptr, true);
  EXPECT_EQ(whole.output, run_words(words, -1, nullptr, false).output);
  ASSERT_EQ(whole.result, ER_EXIT);
  expect_same_runs(words, 0x200, 2470);  // the whole run takes 2,469 steps
}

TEST_F(HotBlocks, ConstantStoresIntoCodeTranslatedLaterMatchTheInterpreter) {
  const int turns = HOT_BLOCK_RUNS + 4;
  const std::vector<uint32_t> words = stored_before_translated(turns);
  const WordsOutcome whole = run_words(words, -1, nullptr, true);
  EXPECT_EQ(whole.output, std::to_string(turns * (turns - 1) / 2)) << "the call of turn t adds t - 1";
  expect_same_runs(words, 8, 6 * turns + 6);
}

}  // namespace
