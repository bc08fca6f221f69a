// Evaluation of the breakpoint list against the machine state: relations,
// signedness, order, positions after removal, address-tied conditions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "debugger/breakpoint_list.h"
#include "io/console_io.h"
#include "isa/machine.h"
#include "test_fixture.h"
#include "test_machine.h"

namespace {

class BreakpointEvaluation : public ToolStateTest {
 protected:
  void SetUp() override {
    ToolStateTest::SetUp();
    io_use_memory(nullptr, 0);
  }
  // The result of one check and what it printed.
  static std::string check() {
    const std::size_t before = io_captured_output().size();
    const int fired = check_breakpoints(machine, breakpoint_list);
    const std::string printed = io_captured_output().substr(before);
    EXPECT_EQ(fired, printed.empty() ? 0 : 1) << printed;
    return printed;
  }
};

constexpr uint32_t GE = BP_GT | BP_EQ;
constexpr uint32_t LE = BP_LT | BP_EQ;

TEST_F(BreakpointEvaluation, EmptyListNeverFires) { EXPECT_EQ(check(), ""); }

TEST_F(BreakpointEvaluation, RelationsAndSignedness) {
  struct Case {
    uint32_t flags;
    uint32_t left;       // register 1
    uint32_t operand_b;  // constant, or register 2's number with BP_REGISTER
    uint32_t right;      // register 2
    int holds;
  };
  const uint32_t minus_one = 0xffffffff;
  const Case cases[] = {
      // constant typed in decimal: signed
      {BP_CONST | BP_SIGNED | BP_GT, 0, minus_one, 0, 1},
      {BP_CONST | BP_SIGNED | BP_LT, minus_one, 0, 0, 1},
      {BP_CONST | BP_SIGNED | BP_LT, 0x80000000, 0x7fffffff, 0, 1},
      // the same patterns typed in hexadecimal: unsigned
      {BP_CONST | BP_GT, 0, minus_one, 0, 0},
      {BP_CONST | BP_GT, minus_one, 0, 0, 1},
      {BP_CONST | BP_LT, 0x80000000, 0x7fffffff, 0, 0},
      // equality does not depend on signedness
      {BP_CONST | BP_EQ, minus_one, minus_one, 0, 1},
      {BP_CONST | BP_SIGNED | BP_EQ, minus_one, minus_one, 0, 1},
      {BP_CONST | BP_SIGNED | BP_NE, 5, 5, 0, 0},
      {BP_CONST | BP_NE, 5, 6, 0, 1},
      // >= and <= hold on equality, > and < do not
      {BP_CONST | BP_SIGNED | GE, 7, 7, 0, 1},
      {BP_CONST | BP_SIGNED | BP_GT, 7, 7, 0, 0},
      {BP_CONST | BP_SIGNED | LE, 7, 7, 0, 1},
      {BP_CONST | BP_SIGNED | BP_LT, 7, 7, 0, 0},
      {BP_CONST | BP_SIGNED | GE, 6, 7, 0, 0},
      {BP_CONST | BP_SIGNED | LE, 8, 7, 0, 0},
      // register against register is always unsigned
      {BP_REGISTER | BP_GT, minus_one, 2, 1, 1},
      {BP_REGISTER | BP_LT, minus_one, 2, 1, 0},
      {BP_REGISTER | GE, 3, 2, 3, 1},
      {BP_REGISTER | BP_NE, 3, 2, 3, 0},
      // no operand kind: never holds
      {BP_EQ, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // each case alone on a zeroed machine
    zero_machine();
    clear_breakpoints(breakpoint_list);
    machine.regs[1] = c.left;
    machine.regs[2] = c.right;
    add_breakpoint(breakpoint_list, c.flags, 0, 1, c.operand_b);
    EXPECT_EQ(check(), c.holds ? "BREAK (0)" : "") << "flags " << c.flags << " left " << c.left << " b " << c.operand_b;
  }
}

TEST_F(BreakpointEvaluation, FirstMatchWinsAndReportsItsPosition) {
  machine.regs[4] = 10;
  add_breakpoint(breakpoint_list, BP_CONST | BP_SIGNED | BP_LT, 0, 4, 0);   // 0: never (10 < 0)
  add_breakpoint(breakpoint_list, BP_CONST | BP_SIGNED | BP_EQ, 0, 4, 10);  // 1: holds
  add_breakpoint(breakpoint_list, BP_CONST | BP_SIGNED | BP_GT, 0, 4, 0);   // 2: holds too, but later
  EXPECT_EQ(check(), "BREAK (1)");
  remove_breakpoint_at(breakpoint_list, 1);
  EXPECT_EQ(static_cast<int>(breakpoint_list.size()), 2);
  EXPECT_EQ(check(), "BREAK (1)");  // the former position 2 moved down
  remove_breakpoint_at(breakpoint_list, 0);
  EXPECT_EQ(check(), "BREAK (0)");
  remove_breakpoint_at(breakpoint_list, 0);
  EXPECT_EQ(static_cast<int>(breakpoint_list.size()), 0);
  EXPECT_EQ(check(), "");
}

TEST_F(BreakpointEvaluation, AddressBreakpoints) {
  add_breakpoint(breakpoint_list, BP_ADDRESS, 20, 0, 0);
  add_breakpoint(breakpoint_list, BP_ADDRESS, 20, 0, 0);
  machine.pc = 16;
  EXPECT_EQ(check(), "");
  machine.pc = 20;
  EXPECT_EQ(check(), "BREAK (0)");
  remove_breakpoint_at(breakpoint_list, 0);
  EXPECT_EQ(check(), "BREAK (0)");
}

TEST_F(BreakpointEvaluation, AddressAndConditionIsTestedOnlyAtItsAddress) {
  machine.regs[3] = 1;
  add_breakpoint(breakpoint_list, BP_ADDRESS | BP_CONST | BP_SIGNED | BP_EQ, 8, 3, 1);  // 0
  add_breakpoint(breakpoint_list, BP_ADDRESS | BP_REGISTER | BP_EQ, 12, 3, 3);          // 1: $3 = $3, at 12 only
  add_breakpoint(breakpoint_list, BP_CONST | BP_SIGNED | BP_EQ, 0, 3, 2);               // 2: condition only
  machine.pc = 4;
  EXPECT_EQ(check(), "");  // the true conditions of 0 and 1 are not looked at away from 8 and 12
  machine.pc = 8;
  EXPECT_EQ(check(), "BREAK (0)");
  machine.regs[3] = 2;
  EXPECT_EQ(check(), "BREAK (2)");  // 0 is at its address but false: the list goes on
  machine.pc = 12;
  EXPECT_EQ(check(), "BREAK (1)");
}

TEST_F(BreakpointEvaluation, ConditionOnRegisterZeroSeesWhatWasLeftThere) {
  machine.regs[0] = 5;  // an instruction wrote register 0; it is cleared only before the next fetch
  add_breakpoint(breakpoint_list, BP_CONST | BP_SIGNED | BP_EQ, 0, 0, 5);
  EXPECT_EQ(check(), "BREAK (0)");
}

TEST_F(BreakpointEvaluation, ClearEmptiesTheList) {
  add_breakpoint(breakpoint_list, BP_ADDRESS, 0, 0, 0);
  add_breakpoint(breakpoint_list, BP_CONST | BP_EQ, 0, 0, 0);
  clear_breakpoints(breakpoint_list);
  EXPECT_TRUE(breakpoint_list.empty());
  EXPECT_EQ(check(), "");
}

}  // namespace
