// Translated runs with a translation buffer so small that it is used up
// many times over in one run: every time, all blocks go and translation
// starts again at the beginning of the buffer, while the run goes on. The
// run must still give exactly what the interpreter gives: the result, the
// output, the stops, the budget left and the whole machine.
//
// Each program needs many times the 64 KiB buffer (at most 48 KiB of it
// holds blocks, since a block may take up to 16 KiB): many distinct
// blocks run over and over, code that rewrites one of its own words on
// every pass (each store into translated code flushes the blocks, and the
// new ones go after the old), and jr dispatch over a table of 2048
// targets. Each case checks through translation_buffer_wraps that the
// buffer really wrapped at least its min_wraps times: with the present
// emitter (about 25 bytes of host code per instruction) the cases wrap 21,
// 12, 150, 34, 200, 56, 28 and 52 times, and min_wraps is about a third of
// that, so that denser host code still passes but a buffer that stopped
// wrapping fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../test_fixture.h"
#include "../test_machine.h"
#include "emulator/executor.h"
#include "io/console_io.h"
#include "isa/instruction_table.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"
#include "runner/run.h"
#include "translator/block_cache.h"

namespace {

constexpr std::size_t SMALL_BUFFER = 64 * 1024;
constexpr uint32_t DATA = 0xc000;  // loads and stores of the bodies stay in 0xc000..0xfff3

uint32_t word_of(InstructionRow row) { return row_bits(instruction(row)); }

// Register and immediate forms by their fields (the assembler's operand
// order aside): rd = rs OP rt, rt = rs OP k, rd = rt SHIFT shamt.
uint32_t r3(InstructionRow row, uint32_t rd, uint32_t rs, uint32_t rt) {
  return word_of(row) | put_rd(rd) | put_rs(rs) | put_rt(rt);
}
uint32_t shift(InstructionRow row, uint32_t rd, uint32_t rt, uint32_t shamt) {
  return word_of(row) | put_rd(rd) | put_rt(rt) | put_shamt(shamt);
}
uint32_t imm(InstructionRow row, uint32_t rt, uint32_t rs, uint32_t k) {
  return word_of(row) | put_rt(rt) | put_rs(rs) | (k & 0xffff);
}
// A branch at pc to target.
uint32_t branch(InstructionRow row, uint32_t rs, uint32_t rt, uint32_t pc, uint32_t target) {
  return imm(row, rt, rs, (target - pc - 4) / 4);
}
uint32_t jump(InstructionRow row, uint32_t target) { return word_of(row) | target >> 2; }
uint32_t exit_word() { return imm(IR_LW, 0, 0, 0xffff); }  // lw $0, &ffff($0)

// Random words that stay on the straight line: computations into
// registers first..last from registers 0..8, now and then a load or store
// in the data area through $9 (which holds DATA), rarely a port store.
class BodyWords {
 public:
  explicit BodyWords(unsigned seed) : rng_(seed) {
    for (const OpcodeEntry& e : opcode_table)
      if (e.kind == Kind::register_alu || e.kind == Kind::immediate_alu || e.kind == Kind::shift_constant ||
          e.kind == Kind::shift_register || e.kind == Kind::hi_lo)
        computing_.push_back(e.row);
  }

  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

  uint32_t next(uint32_t first, uint32_t last) {
    const uint32_t dest = first + pick(last - first + 1);
    const uint32_t choice = pick(200);
    if (choice == 0) return imm(IR_SW, pick(9), 0, 0xfffb);  // print a register
    if (choice < 20) {
      static constexpr InstructionRow memory_rows[] = {IR_LB, IR_LBU, IR_LH, IR_LHU, IR_LW, IR_SB, IR_SH, IR_SW};
      const InstructionRow row = memory_rows[pick(8)];
      const bool store = instruction(row).kind == Kind::store;
      return imm(row, store ? pick(9) : dest, 9, pick(0x3ff0));
    }
    const InstructionRow row = computing_[pick(static_cast<uint32_t>(computing_.size()))];
    return word_of(row) | put_rs(pick(9)) | put_shamt(pick(32)) |
           (instruction(row).format == 'r' ? put_rd(dest) | put_rt(pick(9)) : put_rt(dest) | pick(0x10000));
  }

 private:
  std::mt19937 rng_;
  std::vector<InstructionRow> computing_;
};

// A memory image from address 0.
using Image = std::vector<uint32_t>;

void put(Image& image, uint32_t address, uint32_t word) {
  if (image.size() <= address / 4) image.resize(address / 4 + 1);
  image[address / 4] = word;
}

// Blocks of 1 to 12 words up to 0xb000, each ended by a different way of
// going on to the next (branches taken or not, jumps, a link), run three
// times: about 11,000 instructions to translate on every pass.
Image many_blocks() {
  BodyWords body(11);
  Image image;
  constexpr uint32_t START = 8, END = 0xb000;
  put(image, 0, imm(IR_ORI, 9, 0, DATA));
  put(image, 4, imm(IR_ORI, 20, 0, 3));
  uint32_t pc = START;
  while (pc < END) {
    for (uint32_t n = 1 + body.pick(12); n > 0; --n, pc += 4) put(image, pc, body.next(1, 8));
    const uint32_t a = body.pick(9), b = body.pick(9);
    switch (body.pick(6)) {
      case 0:
        put(image, pc, branch(IR_BNE, a, b, pc, pc + 4));
        break;
      case 1:  // skips the next word when taken
        put(image, pc, branch(IR_BEQ, a, b, pc, pc + 8));
        pc += 4;
        put(image, pc, body.next(1, 8));
        break;
      case 2:
        put(image, pc, jump(IR_J, pc + 4));
        break;
      case 3:
        put(image, pc, jump(IR_JAL, pc + 4));
        break;
      case 4:
        put(image, pc, branch(IR_BGEZ, a, 0, pc, pc + 4));
        break;
      default:
        put(image, pc, branch(IR_BLEZ, a, 0, pc, pc + 4));
        break;
    }
    pc += 4;
  }
  put(image, pc, imm(IR_ADDI, 20, 20, 0xffff));
  put(image, pc + 4, branch(IR_BNE, 20, 0, pc + 4, START));
  put(image, pc + 8, imm(IR_SW, 6, 0, 0xfffb));
  put(image, pc + 12, exit_word());
  return image;
}

// A body of 1500 words whose word at REWRITTEN is xori $3, $3, k, and a
// tail that stores a new k there on each of 300 passes: past 256 such
// stores the cache leaves the rest of the run to the interpreter.
constexpr uint32_t REWRITE_START = 12;
constexpr uint32_t REWRITTEN = REWRITE_START + 4 * 700;

Image rewrite_own_code() {
  BodyWords body(22);
  Image image;
  const uint32_t xori_3 = imm(IR_XORI, 3, 3, 0);
  put(image, 0, imm(IR_ORI, 9, 0, DATA));
  put(image, 4, imm(IR_ORI, 20, 0, 300));
  put(image, 8, imm(IR_LUI, 11, 0, xori_3 >> 16));  // $11 = xori $3, $3, 0
  uint32_t pc = REWRITE_START;
  for (int i = 0; i < 1500; ++i, pc += 4) put(image, pc, body.next(1, 8));
  put(image, REWRITTEN, xori_3 | 1);
  const uint32_t tail[] = {
      imm(IR_ADDI, 20, 20, 0xffff),                   // addi $20, $20, -1
      imm(IR_ANDI, 10, 20, 0xffff),                   // andi $10, $20, 0xffff
      r3(IR_OR, 10, 10, 11),                          // or $10, $10, $11: xori $3, $3, $20
      imm(IR_SW, 10, 0, REWRITTEN),                   // sw $10, REWRITTEN($0)
      branch(IR_BNE, 20, 0, pc + 16, REWRITE_START),  // bne $20, $0, start
      imm(IR_SW, 3, 0, 0xfffb),                       // sw $3, &fffb($0)
      exit_word(),
  };
  for (uint32_t w : tail) put(image, pc, w), pc += 4;
  return image;
}

// 20,000 dispatches through a table of 2048 targets picked by a linear
// congruential generator in $1; each target is three body words and a
// jump back to the dispatcher, by j or by jr.
constexpr uint32_t DISPATCHER = 28;
constexpr uint32_t TARGETS = 0x100, TARGET_COUNT = 2048, TABLE = 0x8400;

Image jr_dispatch() {
  BodyWords body(33);
  Image image;
  const uint32_t prologue[] = {
      imm(IR_ORI, 9, 0, DATA),   imm(IR_ORI, 20, 0, 20000), imm(IR_LUI, 13, 0, 0x41c6),     imm(IR_ORI, 13, 13, 0x4e6d),
      imm(IR_ORI, 12, 0, TABLE), imm(IR_ORI, 1, 0, 1),      imm(IR_ORI, 16, 0, DISPATCHER),
  };
  uint32_t pc = 0;
  for (uint32_t w : prologue) put(image, pc, w), pc += 4;
  constexpr uint32_t END = DISPATCHER + 4 * 11;
  const uint32_t dispatcher[] = {
      imm(IR_ADDI, 20, 20, 0xffff),            // addi $20, $20, -1
      branch(IR_BEQ, 20, 0, pc + 4, END),      // beq $20, $0, end
      r3(IR_MULT, 0, 1, 13),                   // mult $1, $13
      r3(IR_MFLO, 1, 0, 0),                    // mflo $1
      imm(IR_ADDIU, 1, 1, 12345),              // addiu $1, $1, 12345
      shift(IR_SRL, 14, 1, 16),                // srl $14, $1, 16
      imm(IR_ANDI, 14, 14, TARGET_COUNT - 1),  // andi $14, $14, 2047
      shift(IR_SLL, 14, 14, 2),                // sll $14, $14, 2
      r3(IR_ADDU, 14, 14, 12),                 // addu $14, $14, $12
      imm(IR_LW, 15, 14, 0),                   // lw $15, 0($14)
      r3(IR_JR, 0, 15, 0),                     // jr $15
      imm(IR_SW, 6, 0, 0xfffb),                // end: sw $6, &fffb($0)
      exit_word(),
  };
  static_assert(DISPATCHER == 4 * 7);
  for (uint32_t w : dispatcher) put(image, pc, w), pc += 4;
  for (uint32_t i = 0; i < TARGET_COUNT; ++i) {
    const uint32_t target = TARGETS + 16 * i;
    for (uint32_t k = 0; k < 3; ++k) put(image, target + 4 * k, body.next(2, 8));
    put(image, target + 12, i % 3 == 0 ? r3(IR_JR, 0, 16, 0) : jump(IR_J, DISPATCHER));
    put(image, TABLE + 4 * i, target);
  }
  return image;
}

struct WrapCase {
  const char* name;
  Image (*program)();
  int64_t budget;               // -1: none
  std::vector<uint32_t> marks;  // pcs where the run stops to ask; none: an unwatched run
  uint64_t min_wraps;
};

std::ostream& operator<<(std::ostream& out, const WrapCase& c) { return out << c.name; }

struct Outcome {
  std::vector<uint32_t> stops;
  std::vector<uint32_t> asked;
  ExecResult result;
  int64_t budget_left;
  std::string output;
  Machine machine;
};

std::vector<uint32_t> asked_at;

// Stops at every seventh marked pc it is asked about.
int stop_every_seventh(void*) {
  asked_at.push_back(machine.pc);
  return asked_at.size() % 7 == 0;
}

Outcome run(const Image& image, const WrapCase& c, bool translate) {
  zero_machine();
  for (uint32_t i = 0; i < image.size(); ++i) write_word(machine, 4 * i, image[i]);
  io_use_memory(nullptr, 0);
  StopBits bits{};
  for (uint32_t pc : c.marks) mark_stop(bits, pc);
  const uint64_t* stop_bits = c.marks.empty() ? nullptr : bits.data();
  int64_t budget = c.budget;
  asked_at.clear();
  Outcome out;
  for (;;) {
    out.result = translate ? run_steps(machine, stop_bits, &budget, stop_every_seventh)
                           : run_interpreted(machine, stop_bits, &budget, stop_every_seventh);
    if (out.result != ER_CONTINUE) break;
    out.stops.push_back(machine.pc);
  }
  out.asked = asked_at;
  out.budget_left = budget;
  out.output = io_captured_output();
  out.machine = machine;
  return out;
}

class TranslationWrapTest : public ToolStateTest, public ::testing::WithParamInterface<WrapCase> {
 protected:
  void SetUp() override {
    ToolStateTest::SetUp();
    set_translation_buffer_size(machine, SMALL_BUFFER);
    set_hot_block_runs(machine, 0);  // every block translated when first reached, so that the buffer fills
  }
  void TearDown() override {
    set_translation_buffer_size(machine, DEFAULT_TRANSLATION_BUFFER);
    set_hot_block_runs(machine, HOT_BLOCK_RUNS);
    ToolStateTest::TearDown();
  }
};

TEST_P(TranslationWrapTest, MatchesTheInterpreter) {
  const WrapCase& c = GetParam();
  const Image image = c.program();
  ASSERT_EQ(translator_available(machine), 1);
  const uint64_t wraps_before = translation_buffer_wraps(machine);
  const Outcome translated = run(image, c, true);
  const uint64_t wraps = translation_buffer_wraps(machine) - wraps_before;
  const Outcome plain = run(image, c, false);

  EXPECT_GE(wraps, c.min_wraps);
  // The run went where the case means it to: to the program's end, or to
  // the end of its budget.
  EXPECT_EQ(plain.result, c.budget < 0 ? ER_EXIT : ER_BUDGET);
  if (c.budget >= 0) {
    EXPECT_EQ(plain.budget_left, 0);
  }
  if (!c.marks.empty()) {
    EXPECT_GT(plain.stops.size(), 50u);
  }

  EXPECT_EQ(translated.result, plain.result);
  EXPECT_EQ(translated.budget_left, plain.budget_left);
  EXPECT_EQ(translated.output, plain.output);
  EXPECT_EQ(translated.stops, plain.stops);
  EXPECT_EQ(translated.asked, plain.asked);
  EXPECT_EQ(translated.machine.pc, plain.machine.pc);
  EXPECT_EQ(translated.machine.regs, plain.machine.regs);
  EXPECT_EQ(translated.machine.hi, plain.machine.hi);
  EXPECT_EQ(translated.machine.lo, plain.machine.lo);
  EXPECT_TRUE(translated.machine.memory == plain.machine.memory);
}

INSTANTIATE_TEST_SUITE_P(
    SmallBuffer, TranslationWrapTest,
    ::testing::Values(
        WrapCase{"ManyBlocks", many_blocks, -1, {}, 5}, WrapCase{"ManyBlocksBudget", many_blocks, 20011, {}, 3},
        WrapCase{"RewriteOwnCode", rewrite_own_code, -1, {}, 50},
        WrapCase{"RewriteOwnCodeBudget", rewrite_own_code, 100003, {}, 10},
        WrapCase{"RewriteOwnCodeWatched", rewrite_own_code, -1, {REWRITE_START, REWRITE_START + 1200}, 50},
        WrapCase{"JrDispatch", jr_dispatch, -1, {}, 15}, WrapCase{"JrDispatchBudget", jr_dispatch, 150001, {}, 8},
        WrapCase{"JrDispatchWatched", jr_dispatch, -1, {DISPATCHER, TARGETS, TARGETS + 16 * 5 + 4}, 15}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

// A block's exit whose target is translated only when the buffer is full:
// the wrap drops the block, and the target's code goes to the start of the
// buffer, over the dropped block, so the exit must not be linked to it.
// The block at 0 (bne $21, $0, rare) is the first in a fresh buffer; its
// fall-through goes through n blocks of 64 instructions, each of which
// sets $21 and jumps on, the last back to 0, which now takes its other
// exit. The smallest n at which the buffer wraps is the one at which the
// rare block's translation wraps it (n - 1 blocks left room for it).
Image rare_exit_at_the_wrap(uint32_t n) {
  BodyWords body(44);
  Image image;
  const uint32_t rare = 4 + 256 * n;
  put(image, 0, branch(IR_BNE, 21, 0, 0, rare));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t block = 4 + 256 * i;
    put(image, block, imm(IR_ORI, 9, 0, DATA));
    for (uint32_t k = 1; k < 62; ++k) put(image, block + 4 * k, body.next(1, 8));
    put(image, block + 248, imm(IR_ORI, 21, 0, 1));
    put(image, block + 252, jump(IR_J, i + 1 < n ? block + 256 : 0));
  }
  put(image, rare, imm(IR_ORI, 9, 0, DATA));
  for (uint32_t k = 1; k < 62; ++k) put(image, rare + 4 * k, body.next(1, 8));
  put(image, rare + 248, imm(IR_SW, 6, 0, 0xfffb));
  put(image, rare + 252, exit_word());
  return image;
}

TEST_F(TranslationWrapTest, ExitTakenFirstAtTheWrapIsNotLinkedIntoNewCode) {
  const WrapCase c{"RareExit", nullptr, -1, {}, 0};
  uint32_t n = 1;
  for (; n < 200; ++n) {
    SCOPED_TRACE(n);
    set_translation_buffer_size(machine, 2 * SMALL_BUFFER);  // a fresh buffer, so that the block at 0 is its first
    set_translation_buffer_size(machine, SMALL_BUFFER);
    const Image image = rare_exit_at_the_wrap(n);
    ASSERT_EQ(translator_available(machine), 1);
    const uint64_t wraps_before = translation_buffer_wraps(machine);
    const Outcome translated = run(image, c, true);
    const uint64_t wraps = translation_buffer_wraps(machine) - wraps_before;
    const Outcome plain = run(image, c, false);
    ASSERT_EQ(plain.result, ER_EXIT);
    EXPECT_EQ(translated.result, plain.result);
    EXPECT_EQ(translated.output, plain.output);
    EXPECT_EQ(translated.machine.pc, plain.machine.pc);
    EXPECT_EQ(translated.machine.regs, plain.machine.regs);
    EXPECT_EQ(translated.machine.hi, plain.machine.hi);
    EXPECT_EQ(translated.machine.lo, plain.machine.lo);
    EXPECT_TRUE(translated.machine.memory == plain.machine.memory);
    if (wraps > 0) break;
  }
  EXPECT_LT(n, 200u) << "the buffer never wrapped";
}

}  // namespace
