// The breakpoint dialogues: the record each accepted answer makes (flags
// the listing cannot show, such as the signed bit), and that a refused or
// unfinished answer adds nothing.
#include <gtest/gtest.h>

#include <string>

#include "debugger/breakpoint_commands.h"
#include "debugger/breakpoint_list.h"
#include "io/console_io.h"
#include "test_fixture.h"
#include "test_machine.h"

namespace {

struct DialogueCase {
  void (*command)(BreakpointList&);
  const char* input;
  int added;
  uint32_t flags;
  uint32_t address;
  uint32_t reg_a;
  uint32_t operand_b;
};

// A decimal constant carries BP_SIGNED and a hexadecimal one does not, so "255" and "&ff" give the
// same operand but different flags, and "&-1" stays unsigned. Some rows give flags as raw numbers,
// which ties the test to the bit values as well as to the names.
constexpr DialogueCase dialogue_cases[] = {
    {set_address_breakpoint, "100\n", 1, BP_ADDRESS, 100, 0, 0},
    {set_address_breakpoint, "&ffff", 1, BP_ADDRESS, 0xffff, 0, 0},
    {set_condition_breakpoint, "$3 $31 >=", 1, BP_REGISTER | BP_GT | BP_EQ, 0, 3, 31},
    {set_condition_breakpoint, "$3 &ff <=", 1, BP_CONST | BP_LT | BP_EQ, 0, 3, 255},
    {set_condition_breakpoint, "$3 -1 !=", 1, BP_CONST | BP_SIGNED | BP_NE, 0, 3, 0xffffffffu},
    {set_condition_breakpoint, "$0 255 =", 1, BP_CONST | BP_SIGNED | BP_EQ, 0, 0, 255},
    {set_condition_breakpoint, "$31 &-1 <", 1, BP_CONST | BP_LT, 0, 31, 0xffffffffu},
    {set_address_condition_breakpoint, "12 $4 $5 >", 1, 0x05 | BP_GT, 12, 4, 5},
    {set_address_condition_breakpoint, "&c $4 &10 =", 1, 0x03 | BP_EQ, 12, 4, 16},
    {set_address_condition_breakpoint, "0 $4 16 <", 1, 0x83 | BP_LT, 0, 4, 16},
    // Refusals and unfinished dialogues add nothing.
    {set_address_breakpoint, "65536", 0, 0, 0, 0, 0},
    {set_address_breakpoint, "", 0, 0, 0, 0, 0},
    {set_condition_breakpoint, "$1 5 ==", 0, 0, 0, 0, 0},
    {set_condition_breakpoint, "$1 5", 0, 0, 0, 0, 0},
    {set_condition_breakpoint, "$1 5 >=>=>=>=>=>=", 0, 0, 0, 0, 0},
    {set_address_condition_breakpoint, "8 $1 $2", 0, 0, 0, 0, 0},
    {set_address_condition_breakpoint, "8 $1 $32 =", 0, 0, 0, 0, 0},
};

class Dialogue : public ToolStateTest {
 protected:
  void run(void (*command)(BreakpointList&), const std::string& text) {
    input = text;
    io_use_memory(input.data(), input.size());
    command(breakpoint_list);
  }
  std::string input;
};

TEST_F(Dialogue, RecordMadeByEachAnswer) {
  for (const DialogueCase& c : dialogue_cases) {
    breakpoint_list.clear();
    run(c.command, c.input);
    ASSERT_EQ(static_cast<int>(breakpoint_list.size()), c.added) << '"' << c.input << '"';
    if (!c.added) continue;
    const Breakpoint* b = &breakpoint_list.front();
    EXPECT_EQ(b->flags, c.flags) << '"' << c.input << '"';
    if (c.flags & BP_ADDRESS) {
      EXPECT_EQ(b->address, c.address) << '"' << c.input << '"';
    }
    if (c.flags & (BP_CONST | BP_REGISTER)) {
      EXPECT_EQ(b->reg_a, c.reg_a) << '"' << c.input << '"';
      EXPECT_EQ(b->operand_b, c.operand_b) << '"' << c.input << '"';
    }
  }
}

TEST_F(Dialogue, OperatorWordMustMatchWhole) {
  // The explicit length keeps the NUL: without it the text would end at "=", a complete and
  // accepted answer.
  run(set_condition_breakpoint, std::string("$1 5 =\0 ", 8));  // the word is "=" and a NUL byte
  EXPECT_EQ(static_cast<int>(breakpoint_list.size()), 0);
  run(set_condition_breakpoint, std::string("$1 5\0 =", 7));  // "5" and a NUL byte: the number stops there
  // The list was not cleared between the two runs, so 1 also confirms that the first added
  // nothing.
  EXPECT_EQ(static_cast<int>(breakpoint_list.size()), 1);
}

TEST_F(Dialogue, RemovalKeepsTheOrderOfTheOthers) {
  add_breakpoint(breakpoint_list, BP_ADDRESS, 4, 0, 0);
  add_breakpoint(breakpoint_list, BP_ADDRESS, 8, 0, 0);
  add_breakpoint(breakpoint_list, BP_ADDRESS, 12, 0, 0);
  run(remove_breakpoint, "1\n");
  ASSERT_EQ(static_cast<int>(breakpoint_list.size()), 2);
  EXPECT_EQ(breakpoint_list[0].address, 4u);
  EXPECT_EQ(breakpoint_list[1].address, 12u);
  EXPECT_EQ(io_captured_output(), "Numero del breakpoint da rimuovere: \nBreakpoint rimosso");
  run(remove_breakpoint, "2");
  run(remove_breakpoint, "-1");
  run(remove_breakpoint, "");
  EXPECT_EQ(static_cast<int>(breakpoint_list.size()), 2);
}

}  // namespace
