// Branch and displacement words whose labels stand at given addresses: the
// label lands exactly on itself, a constant address K lands on K + 4.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "assembler_test_support.h"
#include "isa/machine.h"
#include "test_fixture.h"
#include "test_machine.h"

namespace {

using StatementEncoder = ToolStateTest;

std::string words_of_padding(int count) {
  std::string padding;
  for (int i = 0; i < count; ++i) padding += ".int 0\n";
  return padding;
}

TEST_F(StatementEncoder, WordsWithLabelsAtGivenAddresses) {
  struct Case {
    std::string source;
    uint32_t address;  // where the word lands
    uint32_t word;
  };
  const Case cases[] = {
      {"beq $1,$2,L\n" + words_of_padding(3) + "L: end\n", 0, 0x10220003},      // L at 16: offset 3
      {"beq $1,$2,16\nend\n", 0, 0x10220004},                                   // lands on 20
      {words_of_padding(2) + "L: beq $0,$0,L\nend\n", 8, 0x1000ffff},           // offset -1
      {"bgez $3,L\n" + words_of_padding(1) + "L: end\n", 0, 0x04610001},        // rt holds 1
      {"bltz $3,L\n" + words_of_padding(1) + "L: end\n", 0, 0x04600001},        // rt holds 0
      {"sw $1,L($0)\n" + words_of_padding(63) + "L: end\n", 0, 0xac010100},     // L at 0x100
      {"L: j L\nend\n", 0, 0x08000000},                                         // a label at 0 is found
      {"jal L\n.byte 1 .byte 2 .byte 3\nL: end\n", 0, 0x0c000001},              // L at 7: low bits dropped
      {"bne $1,$2,L\n.byte 1\nL: end\n", 0, 0x14220000},                        // L at 5: (5-4-0)>>2 = 0
      {".int 0 .int 0 .int 0\nL: .int 0\nbne $0,$0,L\nend\n", 16, 0x1400fffe},  // (12-4-16)>>2 = -2
  };
  for (const Case& c : cases) {
    Assembly a = assemble_snippet(c.source, 0);
    EXPECT_EQ(a.result, 1) << c.source << a.output;
    EXPECT_EQ(read_word(machine, c.address), c.word) << std::hex << c.source;
  }
}

}  // namespace
