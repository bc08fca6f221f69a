// What one instruction leaves in the machine where the console output cannot
// show it: faults that must change nothing, the exit port, the links of
// faulting jumps, writes to register 0 and division by zero.
#include <gtest/gtest.h>

#include <string>

#include "emulator/executor.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"
#include "test_fixture.h"
#include "test_machine.h"

namespace {

// Rows of opcode_table used below.
constexpr int ADD = 0, DIV = 6, DIVU = 7, J = 36, JAL = 37, JALR = 38, JR = 39;
constexpr int LB = 40, LH = 42, LW = 44, SB = 45, SH = 46, SW = 47;

// Values for the opcode field of a word, not rows: jal is row 37 but opcode 3. Each call passes
// both a row and a word, so the two must name the same instruction.
constexpr uint32_t OP_J = 2, OP_JAL = 3;
constexpr uint32_t OP_LB = 0x20, OP_LH = 0x21, OP_LW = 0x23, OP_SB = 0x28, OP_SH = 0x29, OP_SW = 0x2b;

// The immediate is ORed in unmasked, so it must fit in 16 bits or it would spill into the register
// fields.
constexpr uint32_t immediate_word(uint32_t opcode, uint32_t rs, uint32_t rt, uint32_t immediate) {
  return put_opcode(opcode) | put_rs(rs) | put_rt(rt) | immediate;
}

// The opcode field stays 0; funct alone tells these instructions apart.
constexpr uint32_t register_word(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t funct) {
  return put_rs(rs) | put_rt(rt) | put_rd(rd) | funct;
}

// A zeroed machine at pc &100 with recognisable bytes at the top of memory,
// so that a stray write shows; output captured, warnings shown.
void start_clean() {
  zero_machine();
  io_use_memory(nullptr, 0);
  machine.reports = &debug_reporter;
  for (uint32_t a = 0xfff0; a <= MEMORY_LAST; ++a) machine.memory[a] = static_cast<uint8_t>(a);
  machine.pc = 0x100;
}

class ExecutorState : public ToolStateTest {
 protected:
  void SetUp() override {
    ToolStateTest::SetUp();
    start_clean();
  }
};

TEST_F(ExecutorState, AccessesLeavingMemoryFaultAndChangeOnlyPc) {
  struct Case {
    const char* what;
    int insn_index;
    uint32_t opcode;
    uint32_t base;
    uint32_t displacement;
  };
  const Case cases[] = {
      {"lw at &10000 (base 1, displacement &ffff)", LW, OP_LW, 1, 0xffff},
      {"lb at &10000", LB, OP_LB, 0x10000, 0},
      {"sb at &10000", SB, OP_SB, 0x10000, 0},
      {"sw far above memory", SW, OP_SW, 0x80000000u, 0x10},
      {"lw at &fffd, its last byte outside", LW, OP_LW, 0, 0xfffd},
      {"sw at &fffe, its last two bytes outside", SW, OP_SW, 0, 0xfffe},
  };
  for (const Case& c : cases) {
    start_clean();
    machine.regs[2] = c.base;
    machine.regs[3] = 0x11223344;
    const Machine before = machine;
    const uint32_t word = immediate_word(c.opcode, 2, 3, c.displacement);
    EXPECT_EQ(execute_instruction(machine, c.insn_index, word), ER_FAULT) << c.what;
    EXPECT_EQ(machine.pc, before.pc + 4) << c.what;
    EXPECT_EQ(machine.regs, before.regs) << c.what;
    EXPECT_TRUE(machine.memory == before.memory) << c.what;
    EXPECT_EQ(io_captured_output(), "\tW Accesso fuori memoria\n") << c.what;
  }
}

TEST_F(ExecutorState, ExitPortChangesNeitherRegisterNorMemory) {
  machine.regs[3] = 77;
  const Machine before = machine;
  EXPECT_EQ(execute_instruction(machine, LW, immediate_word(OP_LW, 0, 3, 0xffff)), ER_EXIT);
  EXPECT_EQ(machine.regs, before.regs);
  EXPECT_EQ(execute_instruction(machine, SH, immediate_word(OP_SH, 0, 3, 0xffff)), ER_EXIT);
  EXPECT_TRUE(machine.memory == before.memory);
  EXPECT_EQ(machine.pc, before.pc + 8);
  EXPECT_EQ(io_captured_output(), "");
}

TEST_F(ExecutorState, HalfwordsEndingAtTheLastByteAreOrdinaryMemory) {
  machine.regs[3] = 0xabcd;
  EXPECT_EQ(execute_instruction(machine, SH, immediate_word(OP_SH, 0, 3, 0xfffe)), ER_CONTINUE);
  EXPECT_EQ(machine.memory[0xfffe], 0xcd);
  EXPECT_EQ(machine.memory[0xffff], 0xab);
  // &fffd is an input port for nothing: a load there reads &fffd and &fffe.
  EXPECT_EQ(execute_instruction(machine, LH, immediate_word(OP_LH, 0, 4, 0xfffd)), ER_CONTINUE);
  EXPECT_EQ(machine.regs[4], 0xffffcdfdu);
}

TEST_F(ExecutorState, FaultingJumpsHoldTheTargetAndOnlyJalLinks) {
  machine.regs[31] = 5;
  EXPECT_EQ(execute_instruction(machine, JAL, put_opcode(OP_JAL) | 0x4000), ER_FAULT);
  EXPECT_EQ(machine.pc, 0x10000u);
  EXPECT_EQ(machine.regs[31], 0x104u);

  machine.pc = 0x100;
  machine.regs[31] = 5;
  machine.regs[2] = 0xffffff00u;
  EXPECT_EQ(execute_instruction(machine, JALR, register_word(2, 0, 0, 9)), ER_FAULT);
  EXPECT_EQ(machine.pc, 0xffffff00u);
  EXPECT_EQ(machine.regs[31], 5u);

  machine.pc = 0x100;
  machine.regs[2] = 0x10000;
  EXPECT_EQ(execute_instruction(machine, JR, register_word(2, 0, 0, 8)), ER_FAULT);
  EXPECT_EQ(machine.pc, 0x10000u);
  EXPECT_EQ(io_captured_output(), "\tW Accesso fuori memoria\n\tW Accesso fuori memoria\n\tW Accesso fuori memoria\n");
}

TEST_F(ExecutorState, JumpsToTheLastAddressesAreAllowed) {
  EXPECT_EQ(execute_instruction(machine, J, put_opcode(OP_J) | 0x3fff), ER_CONTINUE);
  EXPECT_EQ(machine.pc, 0xfffcu);
  machine.regs[2] = 0xffff;
  EXPECT_EQ(execute_instruction(machine, JALR, register_word(2, 0, 0, 9)), ER_CONTINUE);
  EXPECT_EQ(machine.pc, 0xffffu);
  EXPECT_EQ(machine.regs[31], 0x10000u);  // the word after the jalr at &fffc
  EXPECT_EQ(io_captured_output(), "");
}

TEST_F(ExecutorState, RegisterZeroIsWrittenLikeAnyOther) {
  machine.regs[1] = 3;
  machine.regs[2] = 4;
  EXPECT_EQ(execute_instruction(machine, ADD, register_word(1, 2, 0, 0x20)), ER_CONTINUE);
  EXPECT_EQ(machine.regs[0], 7u);
}

TEST_F(ExecutorState, DivisionByZeroLeavesHiAndLo) {
  for (int insn_index : {DIV, DIVU}) {
    machine.hi = 11;
    machine.lo = 22;
    machine.regs[1] = 9;
    EXPECT_EQ(execute_instruction(machine, insn_index, register_word(1, 0, 0, insn_index == DIV ? 0x1a : 0x1b)),
              ER_CONTINUE);
    EXPECT_EQ(machine.hi, 11u);
    EXPECT_EQ(machine.lo, 22u);
  }
}

}  // namespace
