// The free run's fast loop (predecoded slots, pc held in a register) must
// leave exactly what the plain step leaves: fetch, decode_instruction and
// execute_instruction one instruction at a time. Random programs stress
// what the fast loop could get wrong: stores into code that is about to
// run, jumps to addresses that are not multiples of 4, words that match no
// row, ports, faults and the step budget.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "emulator/decoder.h"
#include "emulator/executor.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/instruction_lookup.h"
#include "isa/instruction_table.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"
#include "runner/free_run.h"
#include "runner/run.h"
#include "test_fixture.h"
#include "test_machine.h"

namespace {

using RunLoop = ToolStateTest;

constexpr uint32_t CODE_BYTES = 0x200;
constexpr int64_t BUDGET = 3000;

// Opcodes of the hand-written programs below.
constexpr uint32_t ORI = 0x0d, LUI = 0x0f, ANDI = 0x0c, ADDI = 0x08, BEQ = 0x04, BNE = 0x05, J = 0x02, LW = 0x23,
                   SB = 0x28, SW = 0x2b;

// A fresh machine holding words from address 0, and no input.
template <std::size_t N>
void load_words(const uint32_t (&words)[N]) {
  zero_machine();
  for (uint32_t i = 0; i < N; ++i) write_word(machine, 4 * i, words[i]);
  io_use_memory(nullptr, 0);
}

// A word of a random row with registers 0..7 and small operands: loads and
// stores hit the code itself (through a base register that holds a small
// address) or now and then a port; branches stay close; jumps land anywhere
// in the code, aligned or not.
// With straight set, most branches and jumps are drawn again, so that
// runs of other instructions grow long.
uint32_t random_word(std::mt19937& rng, bool straight = false) {
  auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  if (pick(40) == 0) return static_cast<uint32_t>(rng());  // anything, matching no row perhaps
  const OpcodeEntry* chosen = &opcode_table[pick(OPCODE_COUNT)];
  while (straight &&
         (chosen->kind == Kind::branch || chosen->kind == Kind::jump || chosen->kind == Kind::jump_register) &&
         pick(8) != 0)
    chosen = &opcode_table[pick(OPCODE_COUNT)];
  const OpcodeEntry& row = *chosen;
  uint32_t word = row_bits(row);
  if (row.format == 'r') word |= put_rd(pick(8)) | put_shamt(pick(32));
  word |= put_rs(pick(8));
  if (row.selector != BY_RT) word |= put_rt(pick(8));
  if (row.format == 'j') return word | (pick(CODE_BYTES) >> 2);
  if (row.format == 'i') {
    const bool memory = row.kind == Kind::load || row.kind == Kind::store;
    if (memory && pick(6) == 0)  // a port, through base register 0
      word = (word & ~put_rs(31)) | (0xfffb + pick(5));
    else if (memory)
      word |= pick(CODE_BYTES);
    else if (row.kind == Kind::branch)
      word |= (pick(16) - 8) & 0xffff;
    else
      word |= pick(0x10000);
  }
  return word;
}

struct RunResult {
  int result;
  std::string output;
  Machine machine;
};

void load_program(unsigned seed, bool straight = false) {
  std::mt19937 rng(seed);
  zero_machine();
  for (uint32_t a = 0; a < CODE_BYTES; a += 4) write_word(machine, a, random_word(rng, straight));
  for (uint32_t r = 1; r < 8; ++r) machine.regs[r] = rng() % 4 == 0 ? static_cast<uint32_t>(rng()) : rng() % CODE_BYTES;
}

const char input_text[] = "12 -7 x 300\nabc";

RunResult run_fast(unsigned seed) {
  load_program(seed);
  io_use_memory(input_text, sizeof input_text - 1);
  set_step_budget(machine, BUDGET);
  int result = run_program(machine);
  return RunResult{result, io_captured_output(), machine};
}

RunResult run_plain(unsigned seed) {
  load_program(seed);
  io_use_memory(input_text, sizeof input_text - 1);
  machine.pc = 0;
  int result = 0;
  for (int64_t step = 0; step < BUDGET; ++step) {
    machine.regs[0] = 0;
    uint32_t word;
    if (!fetch_instruction(machine, &word)) break;
    ExecResult r = execute_instruction(machine, decode_instruction(machine, word), word);
    if (r == ER_FAULT) break;
    if (r == ER_EXIT) {
      result = 1;
      break;
    }
  }
  return RunResult{result, io_captured_output(), machine};
}

void expect_same_machine(const Machine& a, const Machine& b, unsigned seed) {
  ASSERT_EQ(a.pc, b.pc) << "seed " << seed;
  ASSERT_EQ(a.regs, b.regs) << "seed " << seed;
  ASSERT_EQ(a.hi, b.hi) << "seed " << seed;
  ASSERT_EQ(a.lo, b.lo) << "seed " << seed;
  ASSERT_TRUE(a.memory == b.memory) << "seed " << seed;
}

TEST_F(RunLoop, MatchesThePlainStepOnRandomPrograms) {
  machine.reports = &debug_reporter;  // the warnings must come out in the same places too
  int exits = 0, faults = 0;
  for (unsigned seed = 1; seed <= 2000; ++seed) {
    const RunResult fast = run_fast(seed);
    const RunResult plain = run_plain(seed);
    ASSERT_EQ(fast.result, plain.result) << "seed " << seed;
    ASSERT_EQ(fast.output, plain.output) << "seed " << seed;
    expect_same_machine(fast.machine, plain.machine, seed);
    if (HasFatalFailure()) return;
    (fast.result ? exits : faults) += 1;
  }
  // The programs must reach both ends, or the comparison proves little.
  EXPECT_GT(exits, 20);
  EXPECT_GT(faults, 20);
}

// A store that rewrites the instruction right after it, which already ran
// once as first written: the very next fetch must run the new word.
TEST_F(RunLoop, StoreIntoTheNextInstructionIsSeen) {
  const uint32_t ori_3_2 = put_opcode(ORI) | put_rt(3) | 2;  // ori $3, $0, 2
  const uint32_t words[] = {
      put_opcode(ORI) | put_rt(1) | ori_3_2 >> 16,                   //  0: ori $1, $0, upper half
      put_rt(1) | put_rd(1) | put_shamt(16),                         //  4: sll $1, $1, 16
      put_opcode(ORI) | put_rs(1) | put_rt(1) | (ori_3_2 & 0xffff),  //  8: ori $1, $1, lower half
      put_opcode(BEQ) | put_rs(5) | 1,                               // 12: beq $5, $0, 20 (first pass)
      put_opcode(SW) | put_rt(1) | 20,                               // 16: sw $1, 20($0)
      put_opcode(ORI) | put_rt(3) | 1,                               // 20: ori $3, $0, 1
      put_opcode(SW) | put_rt(3) | 0xfffb,                           // 24: sw $3, &fffb($0)
      put_opcode(BNE) | put_rs(5) | 2,                               // 28: bne $5, $0, 40
      put_opcode(ORI) | put_rt(5) | 1,                               // 32: ori $5, $0, 1
      put_opcode(J) | 12 >> 2,                                       // 36: j 12
      put_opcode(LW) | 0xffff,                                       // 40: lw $0, &ffff($0)
  };
  load_words(words);
  EXPECT_EQ(run_program(machine), 1);
  EXPECT_EQ(io_captured_output(), "12");
}

// A store that rewrites the word right after it, the two run as one pair
// by the threaded run: the pair must run the new second word, whether it
// has the old one's row (addi with another constant) or not (ori).
TEST_F(RunLoop, PairRunsTheSecondWordItsFirstRewrote) {
  const uint32_t addi_3_1 = put_opcode(ADDI) | put_rs(3) | put_rt(3) | 1;
  struct Case {
    uint32_t new_word;
    const char* output;
  };
  const Case cases[] = {
      {put_opcode(ADDI) | put_rs(3) | put_rt(3) | 100, "101"},  // addi $3, $3, 100
      {put_opcode(ORI) | put_rs(3) | put_rt(3) | 3, "3"},       // ori $3, $3, 3 (addi would give 4)
  };
  for (const Case& c : cases) {
    const uint32_t words[] = {
        put_opcode(LUI) | put_rt(6) | addi_3_1 >> 16,                        //  0: $6 = addi $3, $3, 1
        put_opcode(ORI) | put_rs(6) | put_rt(6) | (addi_3_1 & 0xffff),       //  4
        put_opcode(ORI) | put_rt(7) | 2,                                     //  8: two passes
        put_opcode(J) | 20 >> 2,                                             // 12: j 20
        0,                                                                   // 16
        put_opcode(SW) | put_rt(6) | 24,                                     // 20: sw $6, 24($0)
        addi_3_1,                                                            // 24: rewritten by the pass
        put_opcode(ORI) | put_rt(6) | c.new_word >> 16,                      // 28: $6 = the new word
        put_rt(6) | put_rd(6) | put_shamt(16),                               // 32: sll $6, $6, 16
        put_opcode(ORI) | put_rs(6) | put_rt(6) | (c.new_word & 0xffff),     // 36
        put_opcode(ADDI) | put_rs(7) | put_rt(7) | 0xffff,                   // 40: addi $7, $7, -1
        put_opcode(BNE) | put_rs(7) | (static_cast<uint32_t>(-7) & 0xffff),  // 44: bne $7, $0, 20
        put_opcode(SW) | put_rt(3) | 0xfffb,                                 // 48: sw $3, &fffb($0)
        put_opcode(LW) | 0xffff,                                             // 52: lw $0, &ffff($0)
    };
    load_words(words);
    EXPECT_EQ(run_program(machine), 1);
    EXPECT_EQ(io_captured_output(), c.output);
  }
}

// A word that matches no row, later overwritten with the all-zero word
// (its complement): the zero word must run as the sll it is, not as the add
// the old word ran as.
TEST_F(RunLoop, WordWithNoRowThenItsComplement) {
  const uint32_t words[] = {
      put_opcode(ORI) | put_rt(31) | 5,      //  0: ori $31, $0, 5
      put_opcode(BEQ) | put_rs(5) | 1,       //  4: beq $5, $0, 12 (first pass)
      put_opcode(SW) | 12,                   //  8: sw $0, 12($0)
      0xffffffff,                            // 12: no row: runs as add $31, $31, $31
      put_opcode(SW) | put_rt(31) | 0xfffb,  // 16: sw $31, &fffb($0)
      put_opcode(BNE) | put_rs(5) | 2,       // 20: bne $5, $0, 32
      put_opcode(ORI) | put_rt(5) | 1,       // 24: ori $5, $0, 1
      put_opcode(J) | 4 >> 2,                // 28: j 4
      put_opcode(LW) | 0xffff,               // 32: lw $0, &ffff($0)
  };
  load_words(words);
  EXPECT_EQ(run_program(machine), 1);
  EXPECT_EQ(io_captured_output(), "1010");
}

// The run takes its steps in chains of a few hundred: a program that ends
// (an exit, each kind of fault, a store into the word it runs next) at
// every step around the first chain ends, run without a budget and with
// budgets that end just before, at and just after that step, must leave
// what single steps leave: result, fault record, output, budget, machine.
struct EndingRun {
  ExecResult result;
  FaultRecord fault;
  int64_t budget_left;
  std::string output;
  Machine machine;
};

TEST_F(RunLoop, RunsEndingAroundChainBoundaries) {
  const uint32_t JR = 8, exit_word = put_opcode(LW) | 0xffff;  // lw $0, &ffff($0)
  struct Ending {
    const char* name;
    std::vector<uint32_t> words;  // after the nops; the nop count is at 4 * nops
    bool rewrites;                // the first word stores exit_word over the one after it
  };
  const Ending endings[] = {
      {"exit", {exit_word}, false},
      {"load fault", {put_opcode(LW) | 0xfffe}, false},
      {"jump fault", {put_opcode(LUI) | put_rt(1) | 1, put_rs(1) | JR}, false},
      {"fetch fault", {put_opcode(ORI) | put_rt(1) | 0xfffe, put_rs(1) | JR}, false},
      {"store into the next word", {0, 0, put_opcode(LW) | 0xfffe}, true},
  };
  for (const Ending& ending : endings) {
    for (uint32_t nops = 250; nops <= 520; nops += nops == 262 ? 244 : 1) {
      const uint32_t end = 4 * nops;
      std::vector<uint32_t> words(nops, 0);  // sll $0, $0, 0
      words.insert(words.end(), ending.words.begin(), ending.words.end());
      if (ending.rewrites) words[nops] = put_opcode(SW) | put_rt(2) | (end + 4);  // sw $2, end + 4($0)
      const int64_t steps = static_cast<int64_t>(words.size()) + 1;               // at most, a failed fetch included
      for (const int64_t budget : {int64_t{-1}, steps - 3, steps - 2, steps - 1, steps, steps + 1}) {
        EndingRun runs[2];
        for (int single = 0; single < 2; ++single) {
          reset_test_state();
          machine.reports = &debug_reporter;
          io_use_memory(nullptr, 0);
          for (uint32_t i = 0; i < words.size(); ++i) write_word(machine, 4 * i, words[i]);
          machine.regs[2] = exit_word;
          int64_t left = budget;
          int64_t* budget_used = budget < 0 ? nullptr : &left;
          ExecResult result;
          if (single)
            while ((result = step_once(machine, budget_used)) == ER_CONTINUE) {
            }
          else
            result = run_interpreted(machine, nullptr, budget_used, nullptr);
          runs[single] = EndingRun{result, machine.last_fault, left, io_captured_output(), machine};
        }
        const std::string where =
            std::string(ending.name) + " after " + std::to_string(nops) + " nops, budget " + std::to_string(budget);
        ASSERT_EQ(runs[0].result, runs[1].result) << where;
        ASSERT_EQ(runs[0].fault.kind, runs[1].fault.kind) << where;
        ASSERT_EQ(runs[0].fault.pc, runs[1].fault.pc) << where;
        ASSERT_EQ(runs[0].fault.address, runs[1].fault.address) << where;
        ASSERT_EQ(runs[0].budget_left, runs[1].budget_left) << where;
        ASSERT_EQ(runs[0].output, runs[1].output) << where;
        expect_same_machine(runs[0].machine, runs[1].machine, nops);
        if (HasFatalFailure()) return;
        if (budget < 0) {  // the program reached its end, and a rewritten word ran as rewritten
          ASSERT_EQ(runs[0].result == ER_EXIT, ending.rewrites || ending.words[0] == exit_word) << where;
        }
      }
    }
  }
}

// The program load puts in a fresh machine, run to its end without a
// budget by the threaded run or by single steps.
template <typename Load>
EndingRun run_loaded(const Load& load, bool single) {
  reset_test_state();
  zero_machine();
  io_use_memory(nullptr, 0);
  load();
  ExecResult result;
  if (single)
    while ((result = step_once(machine, nullptr)) == ER_CONTINUE) {
    }
  else
    result = run_interpreted(machine, nullptr, nullptr, nullptr);
  return EndingRun{result, machine.last_fault, 0, io_captured_output(), machine};
}

template <typename Load>
void expect_threaded_as_single_steps(const Load& load, const std::string& where) {
  const EndingRun threaded = run_loaded(load, false);
  const EndingRun single = run_loaded(load, true);
  ASSERT_EQ(threaded.result, single.result) << where;
  ASSERT_EQ(threaded.fault.kind, single.fault.kind) << where;
  ASSERT_EQ(threaded.fault.pc, single.fault.pc) << where;
  ASSERT_EQ(threaded.output, single.output) << where;
  expect_same_machine(threaded.machine, single.machine, 0);
  ASSERT_FALSE(testing::Test::HasFatalFailure()) << where;
}

// Straight code in the last words of memory, entered at every address
// from &ffe0 on, aligned or not: the run goes on word by word, in pairs
// where it can, until the fetch past the end faults, and must leave what
// single steps leave. The words alternate addi and addu, rows that run as
// the second of a pair.
TEST_F(RunLoop, StraightCodeRunsOffTheEndOfMemory) {
  const uint32_t JR = 8, ADDU = 0x21;
  const uint32_t addi_1_1 = put_opcode(ADDI) | put_rs(1) | put_rt(1) | 1;  // addi $1, $1, 1
  const uint32_t addu_3 = put_rs(3) | put_rt(1) | put_rd(3) | ADDU;        // addu $3, $3, $1
  for (uint32_t start = 0xffe0; start <= MEMORY_SIZE - 4; ++start) {
    const auto load = [&] {
      write_word(machine, 0, put_opcode(ORI) | put_rt(5) | start);  // ori $5, $0, start
      write_word(machine, 4, put_rs(5) | JR);                       // jr $5
      for (uint32_t a = start, k = 0; fetchable(a); a += 4, ++k) write_word(machine, a, k % 2 == 0 ? addi_1_1 : addu_3);
    };
    const std::string where = "entered at " + std::to_string(start);
    ASSERT_EQ(run_loaded(load, false).fault.kind, FK_FETCH) << where;
    expect_threaded_as_single_steps(load, where);
  }
}

// A compare, then a beq or bne that tests its result against register 0,
// run as one pair that takes the result as computed: each compare, each
// branch, the result in either operand, the compare true and false, must
// leave what single steps leave. The loop runs twice and rewrites the
// branch between its passes, with itself or with a branch on $5 (no such
// pair), which must then decide.
TEST_F(RunLoop, CompareAndBranchPairsMatchSingleSteps) {
  const uint32_t SLT = 0x2a, SLTU = 0x2b, SLTI = 0x0a, SLTIU = 0x0b;
  const uint32_t compares[] = {
      put_rs(1) | put_rt(2) | put_rd(3) | SLT,        // slt $3, $2, $1: $3 = $1 < $2
      put_rs(1) | put_rt(2) | put_rd(3) | SLTU,       // sltu
      put_opcode(SLTI) | put_rs(1) | put_rt(3) | 5,   // slti $3, $1, 5
      put_opcode(SLTIU) | put_rs(1) | put_rt(3) | 5,  // sltiu $3, $1, 5
  };
  for (const uint32_t compare : compares) {
    for (const uint32_t branch_op : {BEQ, BNE}) {
      const uint32_t on_result[] = {put_opcode(branch_op) | put_rs(3) | 2, put_opcode(branch_op) | put_rt(3) | 2};
      for (const uint32_t branch : on_result) {
        for (const uint32_t rewritten : {branch, put_opcode(branch_op) | put_rs(5) | 2}) {
          for (const uint32_t a : {2u, 9u}) {
            for (const uint32_t r5 : {0u, 1u}) {
              const auto load = [&] {
                const uint32_t words[] = {
                    put_opcode(ORI) | put_rt(7) | 2,                                     //  0: two passes
                    compare,                                                             //  4
                    branch,                                                              //  8: to 20 when taken
                    put_opcode(ADDI) | put_rs(4) | put_rt(4) | 1,                        // 12: $4 counts not taken
                    put_opcode(J) | 24 >> 2,                                             // 16
                    put_opcode(ADDI) | put_rs(6) | put_rt(6) | 1,                        // 20: $6 counts taken
                    put_opcode(SW) | put_rt(8) | 8,                                      // 24: the branch rewritten
                    put_opcode(ADDI) | put_rs(7) | put_rt(7) | 0xffff,                   // 28
                    put_opcode(BNE) | put_rs(7) | (static_cast<uint32_t>(-8) & 0xffff),  // 32: to 4
                    put_opcode(LW) | 0xffff,                                             // 36: exit
                };
                for (uint32_t i = 0; i < std::size(words); ++i) write_word(machine, 4 * i, words[i]);
                machine.regs[1] = a;
                machine.regs[2] = 5;
                machine.regs[5] = r5;
                machine.regs[8] = rewritten;
              };
              expect_threaded_as_single_steps(
                  load, "compare " + std::to_string(compare) + ", branch " + std::to_string(branch) + ", rewritten " +
                            std::to_string(rewritten) + ", $1 " + std::to_string(a) + ", $5 " + std::to_string(r5));
              if (HasFatalFailure()) return;
            }
          }
        }
      }
    }
  }
}

// The translator's run loop interprets cold code in stretches
// (run_interpreted_straight): each ends after a step that does not
// continue, moves pc anywhere but to the next word, lands on a multiple of
// the alignment or on a marked pc, or stores into a guarded byte. The
// stretches of random programs, with guarded bytes here and there in the
// code, with and without marks and budgets, must end where single steps
// taken under those rules end them, and leave the same machine.
struct Stretch {
  ExecResult result;
  bool stored;
  int64_t budget_left;
  uint32_t pc;
};

// Whether the word at pc is a store whose first byte lies in memory and
// which writes a guarded byte (or one past the end, which faults).
bool stores_into_guard(const uint8_t* guard) {
  if (!fetchable(machine.pc)) return false;
  const uint32_t word = read_word(machine, machine.pc);
  const int row = lookup_instruction(word);
  if (row < 0 || instruction(row).kind != Kind::store) return false;
  const uint32_t rs = field_rs(word);
  const uint32_t address = (rs == 0 ? 0 : machine.regs[rs]) + field_zimm(word);
  if (address > MEMORY_LAST) return false;
  for (uint32_t i = 0; i < instruction(row).width; ++i)
    if (guard[address + i] != 0) return true;
  return false;
}

Stretch stepped_stretch(const uint64_t* stop_bits, int64_t* budget, uint32_t align, const uint8_t* guard) {
  for (;;) {
    const uint32_t from = machine.pc;
    const bool stored = stores_into_guard(guard);
    const ExecResult result = step_once(machine, budget);
    if (result != ER_CONTINUE || stored || machine.pc != from + 4 || machine.pc % align == 0 ||
        (stop_bits != nullptr && stop_marked(stop_bits, machine.pc)))
      return Stretch{result, stored, budget != nullptr ? *budget : 0, machine.pc};
  }
}

TEST_F(RunLoop, StraightStretchesEndWhereSingleStepsEnd) {
  constexpr uint32_t ALIGN = 32;
  constexpr int MAX_STRETCHES = 300;
  for (unsigned seed = 0; seed < 200; ++seed) {
    std::mt19937 rng(seed);
    std::array<uint8_t, MEMORY_SIZE + 4> guard{};
    for (uint32_t a = 0; a < CODE_BYTES; ++a) guard[a] = rng() % 24 == 0 ? 1 : 0;
    StopBits marks{};
    for (int k = 0; k < 3; ++k) mark_stop(marks, 4 * static_cast<uint32_t>(rng() % (CODE_BYTES / 4)));
    const bool straight = seed % 2 == 0;
    for (const bool marked : {false, true}) {
      for (const int64_t start_budget : {int64_t{-1}, int64_t{150}}) {
        const std::string where = "seed " + std::to_string(seed) + (marked ? ", marked" : "") +
                                  (start_budget < 0 ? "" : ", budget " + std::to_string(start_budget));
        std::vector<Stretch> stretches[2];
        Machine ends[2];
        for (const int single : {0, 1}) {
          load_program(seed, straight);
          io_use_memory(input_text, sizeof input_text - 1);
          int64_t budget = start_budget;
          int64_t* steps = start_budget < 0 ? nullptr : &budget;
          const uint64_t* stops = marked ? marks.data() : nullptr;
          for (int n = 0; n < MAX_STRETCHES; ++n) {
            Stretch s{};
            if (single == 1) {
              s = stepped_stretch(stops, steps, ALIGN, guard.data());
            } else {
              s.result = run_interpreted_straight(machine, stops, steps, ALIGN, guard.data(), &s.stored);
              s.budget_left = steps != nullptr ? *steps : 0;
              s.pc = machine.pc;
            }
            stretches[single].push_back(s);
            if (s.result != ER_CONTINUE) break;
          }
          ends[single] = machine;
        }
        ASSERT_EQ(stretches[0].size(), stretches[1].size()) << where;
        for (std::size_t i = 0; i < stretches[0].size(); ++i) {
          const Stretch& a = stretches[0][i];
          const Stretch& b = stretches[1][i];
          ASSERT_EQ(a.pc, b.pc) << where << ", stretch " << i;
          ASSERT_EQ(a.result, b.result) << where << ", stretch " << i;
          ASSERT_EQ(a.stored, b.stored) << where << ", stretch " << i;
          ASSERT_EQ(a.budget_left, b.budget_left) << where << ", stretch " << i;
        }
        expect_same_machine(ends[0], ends[1], seed);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// The translated run against the interpreter, the way the debugger runs:
// at every marked pc the run asks whether to stop, and stops every third
// time; then run_steps is called again, until the program ends or the
// budget is spent. Everything must agree: where it asked, where it
// stopped, the result, the output, the budget left and the whole machine.
struct WatchedRun {
  std::vector<uint32_t> asked;
  std::vector<uint32_t> stops;
  int result;
  int64_t budget_left;
  std::string output;
  Machine machine;
};

// Keeps the pcs it is asked at in the vector its context points to.
int stop_every_third(void* context) {
  auto& asked = *static_cast<std::vector<uint32_t>*>(context);
  asked.push_back(machine.pc);
  return asked.size() % 3 == 0;
}

WatchedRun run_watched_loaded(int64_t budget, const uint64_t* stop_bits, bool translate) {
  io_use_memory(input_text, sizeof input_text - 1);
  machine.interpret_only = !translate;
  WatchedRun run;
  ExecResult result;
  while ((result = run_steps(machine, stop_bits, &budget, StopTest{stop_every_third, &run.asked})) == ER_CONTINUE)
    run.stops.push_back(machine.pc);
  run.result = result;
  run.budget_left = budget;
  run.output = io_captured_output();
  run.machine = machine;
  return run;
}

WatchedRun run_watched(unsigned seed, bool straight, int64_t budget, const uint64_t* stop_bits, bool translate) {
  load_program(seed, straight);
  return run_watched_loaded(budget, stop_bits, translate);
}

void expect_same_watched(const WatchedRun& translated, const WatchedRun& plain, unsigned seed) {
  ASSERT_EQ(translated.asked, plain.asked) << "seed " << seed;
  ASSERT_EQ(translated.stops, plain.stops) << "seed " << seed;
  ASSERT_EQ(translated.result, plain.result) << "seed " << seed;
  ASSERT_EQ(translated.budget_left, plain.budget_left) << "seed " << seed;
  ASSERT_EQ(translated.output, plain.output) << "seed " << seed;
  expect_same_machine(translated.machine, plain.machine, seed);
}

void expect_same_runs(unsigned seed, bool straight, int64_t budget, const uint64_t* stop_bits) {
  const WatchedRun translated = run_watched(seed, straight, budget, stop_bits, true);
  const WatchedRun plain = run_watched(seed, straight, budget, stop_bits, false);
  expect_same_watched(translated, plain, seed);
}

// Long straight runs, with budgets that end anywhere in a block.
TEST_F(RunLoop, TranslatedBlocksMatchTheInterpreter) {
  machine.reports = &debug_reporter;
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    expect_same_runs(seed, seed % 4 != 0, 1 + seed * 7919 % 4000, nullptr);
    if (HasFatalFailure()) break;
  }
}

// Marked pcs, aligned or not, where the run must stop after any step.
TEST_F(RunLoop, TranslatedBlocksStopWhereTheInterpreterStops) {
  std::array<uint64_t, MEMORY_SIZE / 64> stop_bits{};
  for (unsigned seed = 1; seed <= 1500; ++seed) {
    std::mt19937 rng(seed * 31u);
    stop_bits.fill(0);
    for (int i = 0; i < 6; ++i) {
      const uint32_t pc = static_cast<uint32_t>(rng() % CODE_BYTES) & (i < 4 ? ~3u : ~0u);
      stop_bits[pc / 64] |= uint64_t{1} << (pc % 64);
    }
    expect_same_runs(seed, seed % 2 != 0, 1 + seed * 104729 % 3000, stop_bits.data());
    if (HasFatalFailure()) break;
  }
}

// Runs without a budget, whose blocks do not count their steps: every
// program that ends within the budget when interpreted must end the same
// way translated with none.
TEST_F(RunLoop, TranslatedRunsWithoutBudgetMatchTheInterpreter) {
  machine.reports = &debug_reporter;
  int compared = 0;
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    const WatchedRun plain = run_watched(seed, seed % 4 != 0, BUDGET, nullptr, false);
    if (plain.budget_left == 0) continue;  // may never end
    WatchedRun translated = run_watched(seed, seed % 4 != 0, -1, nullptr, true);
    translated.budget_left = plain.budget_left;  // a run without a budget counts nothing: not compared
    expect_same_watched(translated, plain, seed);
    if (HasFatalFailure()) break;
    ++compared;
  }
  EXPECT_GT(compared, 1000);
}

// Conditions on registers, as the debugger's condition breakpoints and
// address-and-condition breakpoints: the translated run asks only after
// its first step, where blocks find that a condition holds after a step
// that writes one of its registers (or after every such step, with more
// conditions than blocks test) and at marked pcs, where blocks test the
// pc's own conditions (but with more than they test, or on register 0);
// the interpreter asks after every step. Both must stop after the same
// steps and leave the same machine, with budgets that end anywhere and
// with plain marks besides. Relations of every kind: single, combined,
// always, never.
std::vector<RegisterCondition> conditions;
std::vector<PcCondition> pc_conditions;
std::vector<uint32_t> condition_stops;

bool condition_holds(const RegisterCondition& c) {
  const uint32_t left = machine.regs[c.a], right = c.b_register ? machine.regs[c.b] : c.b;
  const bool less = c.is_signed ? static_cast<int32_t>(left) < static_cast<int32_t>(right) : left < right;
  const bool greater = c.is_signed ? static_cast<int32_t>(left) > static_cast<int32_t>(right) : left > right;
  return ((c.relations & REL_GREATER) && greater) || ((c.relations & REL_LESS) && less) ||
         ((c.relations & REL_EQUAL) && left == right) || ((c.relations & REL_NOT_EQUAL) && left != right);
}

int some_condition_holds(void*) {
  bool holds = false;
  for (const RegisterCondition& c : conditions) holds |= condition_holds(c);
  for (const PcCondition& p : pc_conditions) holds |= p.pc == machine.pc && condition_holds(p.condition);
  if (holds) condition_stops.push_back(machine.pc);
  return holds ? 1 : 0;
}

struct ConditionRun {
  std::vector<uint32_t> stops;
  int result;
  int64_t budget_left;
  std::string output;
  Machine machine;
};

ConditionRun run_condition(unsigned seed, int64_t budget, const uint64_t* stop_bits, bool translate) {
  load_program(seed, seed % 3 != 0);
  io_use_memory(input_text, sizeof input_text - 1);
  machine.interpret_only = !translate;
  condition_stops.clear();
  ExecResult result;
  int calls = 0;
  do {
    const Watchlist watch{conditions.data(), conditions.size(), pc_conditions.data(), pc_conditions.size()};
    result = translate ? run_steps_watching(machine, stop_bits, watch, &budget, some_condition_holds)
                       : run_steps_every(machine, &budget, some_condition_holds);
  } while (result == ER_CONTINUE && ++calls < 200);
  return ConditionRun{condition_stops, result, budget, io_captured_output(), machine};
}

TEST_F(RunLoop, WatchedConditionsStopWhereEveryStepStops) {
  machine.reports = &debug_reporter;
  for (unsigned seed = 1; seed <= 4000; ++seed) {
    std::mt19937 rng(seed * 7919);
    conditions.clear();
    pc_conditions.clear();
    StopBits marks{};
    if (seed % 2 == 0)
      for (uint32_t a = 0; a < CODE_BYTES; a += 44) mark_stop(marks, a);
    const unsigned count = rng() % 7;  // more than blocks test, at times
    // The console's six relations mostly; constants either side of 0 and
    // of 2^31, where signed and unsigned differ.
    const uint32_t console_relations[] = {
        REL_GREATER, REL_LESS, REL_EQUAL, REL_NOT_EQUAL, REL_GREATER | REL_EQUAL, REL_LESS | REL_EQUAL};
    const uint32_t edges[] = {0, 1, 0xffffffff, 0x7fffffff, 0x80000000, 0xfffffff0, 0x100};
    auto random_condition = [&](uint32_t lowest_register) {
      const bool b_register = rng() % 2 == 0;
      const uint32_t constant = rng() % 3 == 0   ? static_cast<uint32_t>(rng())
                                : rng() % 2 == 0 ? edges[rng() % 7]
                                                 : rng() % CODE_BYTES;
      const uint32_t relations = rng() % 4 == 0 ? rng() % 16 : console_relations[rng() % 6];
      const uint32_t span = 8 - lowest_register;
      return RegisterCondition{lowest_register + static_cast<uint32_t>(rng() % span),
                               b_register ? lowest_register + static_cast<uint32_t>(rng() % span) : constant,
                               b_register, !b_register && rng() % 2 == 0, relations};
    };
    for (unsigned k = 0; k < count; ++k) conditions.push_back(random_condition(1));
    // Marked pcs with conditions of their own: sometimes more than blocks
    // test at one pc, sometimes on register 0.
    const unsigned at_pcs = rng() % 4;
    for (unsigned k = 0; k < at_pcs; ++k) {
      const uint32_t pc = 4 * static_cast<uint32_t>(rng() % (CODE_BYTES / 4));
      mark_stop(marks, pc);
      const unsigned here = rng() % 8 == 0 ? 5 : 1 + rng() % 2;
      for (unsigned j = 0; j < here; ++j)
        pc_conditions.push_back(PcCondition{pc, random_condition(rng() % 10 == 0 ? 0 : 1)});
    }
    const int64_t budget = seed % 4 == 0 ? BUDGET : static_cast<int64_t>(seed % 97);
    const uint64_t* bits = seed % 2 == 0 || at_pcs > 0 ? marks.data() : nullptr;
    const ConditionRun translated = run_condition(seed, budget, bits, true);
    const ConditionRun plain = run_condition(seed, budget, bits, false);
    ASSERT_EQ(translated.stops, plain.stops)
        << "seed " << seed << " results " << translated.result << " " << plain.result << " budgets "
        << translated.budget_left << " " << plain.budget_left << " at " << pc_conditions.size() << " conditions "
        << conditions.size() << " pc " << translated.machine.pc << " " << plain.machine.pc;
    ASSERT_EQ(translated.result, plain.result) << "seed " << seed;
    ASSERT_EQ(translated.budget_left, plain.budget_left) << "seed " << seed;
    ASSERT_EQ(translated.output, plain.output) << "seed " << seed;
    expect_same_machine(translated.machine, plain.machine, seed);
    if (HasFatalFailure()) return;
  }
}

// Registers counted up across 2^31 and across 0, against constants and a
// register either side of where they cross: each relation, signed and
// unsigned, must first hold after the same step translated as interpreted.
TEST_F(RunLoop, WatchedConditionsAcrossTheSignBit) {
  constexpr uint32_t ADDIU = 0x09;
  const uint32_t words[] = {
      put_opcode(LUI) | put_rt(1) | 0x7fff,                         //  0: lui $1, &7fff
      put_opcode(LUI) | put_rt(5) | 0xffff,                         //  4: lui $5, &ffff
      put_opcode(LUI) | put_rt(2) | 0x8000,                         //  8: lui $2, &8000
      put_opcode(ORI) | put_rs(2) | put_rt(2) | 0x4000,             // 12: ori $2, $2, &4000
      put_opcode(ORI) | put_rt(4) | 40,                             // 16: ori $4, $0, 40
      put_opcode(ADDIU) | put_rs(1) | put_rt(1) | 0x4000,           // 20: addiu $1, $1, &4000
      put_opcode(ADDIU) | put_rs(5) | put_rt(5) | 0x4000,           // 24: addiu $5, $5, &4000
      put_opcode(ADDI) | put_rs(3) | put_rt(3) | 1,                 // 28: addi $3, $3, 1
      put_opcode(BNE) | put_rs(3) | put_rt(4) | (0xfffc & 0xffff),  // 32: bne $3, $4, 20
      put_opcode(LW) | 0xffff,                                      // 36: lw $0, &ffff($0)
  };
  const uint32_t relations[] = {REL_GREATER,         REL_LESS, REL_EQUAL, REL_NOT_EQUAL, REL_GREATER | REL_EQUAL,
                                REL_LESS | REL_EQUAL};
  std::vector<RegisterCondition> cases;
  for (const uint32_t r : relations) {
    for (const uint32_t a : {1u, 5u}) {
      for (const uint32_t constant : {0x7fff8000u, 0x80000000u, 0x80008000u, 0xffffc000u, 0u, 0x4000u, 0xffffffffu})
        for (const bool is_signed : {false, true}) cases.push_back(RegisterCondition{a, constant, false, is_signed, r});
      cases.push_back(RegisterCondition{a, 2, true, false, r});
      cases.push_back(RegisterCondition{2, a, true, false, r});
    }
  }
  // Each as a condition on its registers and as the condition of the
  // marked pc 28, inside the loop's block.
  StopBits at_28{};
  mark_stop(at_28, 28);
  for (const RegisterCondition& c : cases) {
    for (const bool at_pc : {false, true}) {
      conditions.clear();
      pc_conditions.clear();
      if (at_pc)
        pc_conditions.push_back(PcCondition{28, c});
      else
        conditions.push_back(c);
      const Watchlist watch{conditions.data(), conditions.size(), pc_conditions.data(), pc_conditions.size()};
      ConditionRun runs[2];
      for (const bool translate : {true, false}) {
        load_words(words);
        machine.interpret_only = !translate;
        condition_stops.clear();
        int64_t budget = BUDGET;
        ExecResult result;
        do {
          result = translate ? run_steps_watching(machine, at_pc ? at_28.data() : nullptr, watch, &budget,
                                                  some_condition_holds)
                             : run_steps_every(machine, &budget, some_condition_holds);
        } while (result == ER_CONTINUE && condition_stops.size() < 100);
        runs[translate ? 0 : 1] = ConditionRun{condition_stops, result, budget, "", machine};
      }
      ASSERT_EQ(runs[0].stops, runs[1].stops) << c.b << " " << c.relations << " " << c.is_signed << " " << at_pc;
      ASSERT_EQ(runs[0].budget_left, runs[1].budget_left) << c.b << " " << c.relations << " " << at_pc;
    }
  }
  pc_conditions.clear();
}

// Loops that a block runs inside itself, its registers in host registers:
// what the machine holds must be the interpreter's at a fault in the loop,
// at a budget spent in any turn, at a port access, after a store into the
// loop's own code through a cached register and with register 0 written
// in the loop. Each runs with every budget up to past its end, and
// without, with and without a breakpoint at the loop's head.
TEST_F(RunLoop, LoopsInsideOneBlockMatchTheInterpreter) {
  constexpr uint32_t ADDU = 0x21, SLT = 0x2a, MULT = 0x18, MFLO = 0x11, NOR = 0x27;
  auto r_type = [](uint32_t funct, uint32_t d, uint32_t s, uint32_t t) {
    return put_rs(s) | put_rt(t) | put_rd(d) | funct;
  };
  auto i_type = [](uint32_t opcode, uint32_t t, uint32_t s, uint32_t k) {
    return put_opcode(opcode) | put_rs(s) | put_rt(t) | (k & 0xffff);
  };
  const uint32_t new_word = i_type(ADDI, 6, 6, 100);  // addi $6, $6, 100
  struct LoopCase {
    const char* what;
    uint32_t head;  // the loop's first instruction
    std::vector<uint32_t> words;
  };
  const LoopCase cases[] = {
      {"a load faults in the fifth turn",
       4,
       {i_type(ORI, 1, 0, 0xff00), i_type(ADDI, 2, 2, 3), i_type(LW, 3, 1, 0), i_type(ADDI, 1, 1, 64),
        r_type(ADDU, 4, 4, 3), i_type(BNE, 1, 0, static_cast<uint32_t>(-5))}},
      {"ports in the loop, read and printed",
       8,
       {i_type(ORI, 1, 0, 3), i_type(ORI, 7, 0, 0xfff0), i_type(LW, 2, 7, 12), r_type(ADDU, 3, 3, 2),
        i_type(SW, 3, 0, 0xfffb), i_type(ADDI, 1, 1, static_cast<uint32_t>(-1)),
        i_type(BNE, 1, 0, static_cast<uint32_t>(-5)), i_type(LW, 0, 0, 0xffff)}},
      {"a store through a cached register rewrites the loop",
       16,
       {i_type(LUI, 5, 0, new_word >> 16), i_type(ORI, 5, 5, new_word & 0xffff), i_type(ORI, 7, 0, 12),
        i_type(ORI, 1, 0, 4), i_type(ADDI, 6, 6, 1), i_type(SW, 5, 7, 4), i_type(ADDI, 1, 1, static_cast<uint32_t>(-1)),
        i_type(BNE, 1, 0, static_cast<uint32_t>(-4)), i_type(SW, 6, 0, 0xfffb), i_type(LW, 0, 0, 0xffff)}},
      {"register 0 written in the loop, then read",
       4,
       {i_type(ORI, 1, 0, 5), i_type(ADDI, 0, 0, 5), r_type(ADDU, 2, 2, 0), r_type(ADDU, 0, 1, 1), r_type(SLT, 3, 0, 1),
        i_type(ADDI, 1, 1, static_cast<uint32_t>(-1)), r_type(ADDU, 0, 2, 2),
        i_type(BNE, 1, 0, static_cast<uint32_t>(-7)), i_type(SW, 2, 0, 0xfffb), i_type(LW, 0, 0, 0xffff)}},
      {"compare and branch, mult, mflo and nor in the loop",
       8,
       {i_type(ORI, 1, 0, 1), i_type(ORI, 2, 0, 9), r_type(MULT, 0, 1, 1), r_type(MFLO, 4, 0, 0), r_type(NOR, 5, 4, 0),
        r_type(ADDU, 6, 6, 4), i_type(ADDI, 1, 1, 1), r_type(SLT, 3, 1, 2),
        i_type(BNE, 3, 0, static_cast<uint32_t>(-7)), i_type(SW, 6, 0, 0xfffb), i_type(LW, 0, 0, 0xffff)}},
  };
  StopBits at_head{};
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto load = [&c] {
      zero_machine();
      for (uint32_t i = 0; i < c.words.size(); ++i) write_word(machine, 4 * i, c.words[i]);
    };
    for (const bool watched : {false, true}) {
      at_head.fill(0);
      if (watched) mark_stop(at_head, c.head);
      for (int64_t budget = -1; budget < 80; ++budget) {
        load();
        const WatchedRun translated = run_watched_loaded(budget, watched ? at_head.data() : nullptr, true);
        load();
        const WatchedRun plain = run_watched_loaded(budget, watched ? at_head.data() : nullptr, false);
        expect_same_watched(translated, plain, static_cast<unsigned>(budget + 1));
        if (HasFatalFailure()) return;
      }
    }
  }
}

// The character port through register 0 goes straight into the output
// buffer: NUL bytes print nothing, line feeds may flush (at a terminal),
// and the buffer fills up several times over.
TEST_F(RunLoop, CharacterPortPastTheBufferMatchesTheInterpreter) {
  const uint32_t words[] = {
      put_opcode(ORI) | put_rt(1),                       //  0: ori $1, $0, 0
      put_opcode(LUI) | put_rt(2) | 3,                   //  4: lui $2, 3: 196,608 turns
      put_opcode(ANDI) | put_rs(1) | put_rt(3) | 127,    //  8: andi $3, $1, 127
      put_opcode(SB) | put_rt(3) | 0xfffd,               // 12: sb $3, &fffd($0)
      put_opcode(ADDI) | put_rs(1) | put_rt(1) | 1,      // 16: addi $1, $1, 1
      put_opcode(BNE) | put_rs(1) | put_rt(2) | 0xfffc,  // 20: bne $1, $2, 8
      put_opcode(LW) | 0xffff,                           // 24: lw $0, &ffff($0)
  };
  std::string expected;
  for (uint32_t i = 0; i < 3 << 16; ++i)
    if (i % 128 != 0) expected += static_cast<char>(i % 128);
  for (const bool lines : {false, true}) {
    for (const int translate : {1, 0}) {
      load_words(words);
      standard_output().line_buffered = lines;  // after load_words: io_use_memory clears it
      machine.interpret_only = !translate;
      EXPECT_EQ(run_program(machine), 1);
      const std::string output = io_captured_output();
      EXPECT_EQ(output.size(), expected.size()) << "translate " << translate << " lines " << lines;
      EXPECT_TRUE(output == expected) << "translate " << translate << " lines " << lines;
    }
  }
}

// On a line-buffered stream (a terminal) each line feed of the character
// port writes out the line it ends, translated or not; on any other the
// line feeds stay in the buffer with the rest.
TEST_F(RunLoop, LineFeedsWriteOutALineBufferedStreamOnly) {
  const uint32_t words[] = {
      put_opcode(ORI) | put_rt(1) | 1000,                //  0: 1,000 lines
      put_opcode(ORI) | put_rt(2) | 'a',                 //  4
      put_opcode(ORI) | put_rt(3) | 'b',                 //  8
      put_opcode(ORI) | put_rt(4) | '\n',                // 12
      put_opcode(SB) | put_rt(2) | 0xfffd,               // 16
      put_opcode(SB) | put_rt(3) | 0xfffd,               // 20
      put_opcode(SB) | put_rt(4) | 0xfffd,               // 24
      put_opcode(ADDI) | put_rs(1) | put_rt(1) | 0xffff,  // 28: addi $1, $1, -1
      put_opcode(BNE) | put_rs(1) | 0xfffb,              // 32: bne $1, $0, 16
      put_opcode(LW) | 0xffff,                           // 36: lw $0, &ffff($0)
  };
  for (const bool lines : {false, true}) {
    for (const int translate : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "translate " << translate << " lines " << lines);
      load_words(words);
      std::vector<std::string> writes;
      OutputStream out;
      out.kind = OutputKind::callback;
      out.sink = [](void* context, const char* data, std::size_t size) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(data, size);
      };
      out.sink_context = &writes;
      out.line_buffered = lines;
      machine.output = &out;
      machine.interpret_only = !translate;
      EXPECT_EQ(run_program(machine), 1);
      out_flush(out);
      machine.output = nullptr;
      if (lines) {
        EXPECT_EQ(writes, std::vector<std::string>(1000, "ab\n"));
      } else {
        std::string all;
        for (int i = 0; i < 1000; ++i) all += "ab\n";
        EXPECT_EQ(writes, std::vector<std::string>{all});
      }
    }
  }
}

}  // namespace
