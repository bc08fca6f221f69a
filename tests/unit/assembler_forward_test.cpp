// Forward label references in long sources: every label and every encoded
// reference must come out exactly where a plain count of the source puts
// them, however the references and definitions interleave.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assembler/label_table.h"
#include "assembler_test_support.h"
#include "isa/machine.h"
#include "test_fixture.h"
#include "test_machine.h"

namespace {

using ForwardReferences = ToolStateTest;

// A letters-only label name for a number.
std::string label_name(int n) {
  std::string name = "L";
  do {
    name += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  return name;
}

// A generated source and, beside it, what a plain count of it gives.
struct Program {
  std::string source;
  std::vector<uint32_t> label_address;
  struct Reference {
    uint32_t pc;
    int label;
    int form;  // 0 ori immediate, 1 beq offset, 2 lw displacement, 3 j target
  };
  std::vector<Reference> references;
};

uint32_t expected_word(const Program& program, const Program::Reference& r) {
  const uint32_t address = program.label_address[static_cast<std::size_t>(r.label)];
  switch (r.form) {
    case 0:  // ori $1,$0,L
      return 0x34010000u | address;
    case 1:  // beq $0,$0,L: offset from the label reduced by 4
      return 0x10000000u | (static_cast<uint32_t>(static_cast<int32_t>(address - 4 - r.pc) >> 2) & 0xffff);
    case 2:  // lw $1,L($0)
      return 0x8c010000u + address;
    default:  // j L
      return 0x08000000u | address >> 2;
  }
}

// Builds a source of `items` statements: label definitions spread at random,
// references to labels before and after their definitions, data directives
// and alignment between. The generator counts pc itself: 4 per instruction,
// 1 per .byte, 4 per .int, .algn to the next multiple of 4 above pc.
Program generate(uint32_t seed, int items, int labels) {
  Program program;
  uint32_t state = seed;
  auto next = [&state](uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  std::vector<int> def_at(static_cast<std::size_t>(items), -1);  // item -> label defined there
  for (int label = 0; label < labels; ++label) {
    int item;
    do item = static_cast<int>(next(static_cast<uint32_t>(items)));
    while (def_at[static_cast<std::size_t>(item)] >= 0);
    def_at[static_cast<std::size_t>(item)] = label;
  }
  program.label_address.assign(static_cast<std::size_t>(labels), 0);
  uint32_t pc = 0;
  auto instruction = [&](const std::string& text) {
    if (pc % 4 != 0) {
      program.source += ".algn\n";
      pc = pc + 4 - pc % 4;
    }
    program.source += text;
    pc += 4;
  };
  static const char* const forms[] = {"ori $1,$0,", "beq $0,$0,", "lw $1,", "j "};
  for (int item = 0; item < items; ++item) {
    if (int label = def_at[static_cast<std::size_t>(item)]; label >= 0) {
      program.source += label_name(label) + ":" + (next(2) ? "\n" : " ");
      program.label_address[static_cast<std::size_t>(label)] = pc;
    }
    switch (next(10)) {
      case 0:
        program.source += ".byte " + std::to_string(next(256)) + "\n";
        pc += 1;
        break;
      case 1:
        program.source += ".int " + std::to_string(next(100000)) + "\n";
        pc += 4;
        break;
      case 2:
        if (next(2)) {
          program.source += ".algn\n";
          pc = pc + 4 - pc % 4;
        } else {
          program.source += ".regs # takes no room\n";
        }
        break;
      case 3:
        instruction("add $1,$2,$3\n");
        break;
      default: {
        const int label = static_cast<int>(next(static_cast<uint32_t>(labels)));
        const int form = static_cast<int>(next(4));
        std::string text = std::string(forms[form]) + label_name(label) + (form == 2 ? "($0)\n" : "\n");
        instruction(text);
        program.references.push_back({pc - 4, label, form});
      }
    }
  }
  program.source += "end\n";
  return program;
}

void check_program(const Program& program) {
  Assembly assembly = assemble_snippet(program.source, 0);
  ASSERT_EQ(assembly.result, 1) << assembly.output;
  ASSERT_EQ(assembly.output, "");
  ASSERT_EQ(assembly.as.label_table.size(), program.label_address.size());
  for (std::size_t label = 0; label < program.label_address.size(); ++label) {
    uint32_t address = 0xdeadbeef;
    ASSERT_EQ(find_label(assembly.as, label_name(static_cast<int>(label)).c_str(), &address), 1)
        << label_name(static_cast<int>(label));
    EXPECT_EQ(address, program.label_address[label]) << label_name(static_cast<int>(label));
  }
  int wrong = 0;
  for (const Program::Reference& r : program.references) {
    const uint32_t word = read_word(machine, r.pc);
    if (word != expected_word(program, r) && ++wrong <= 5)
      ADD_FAILURE() << "reference to " << label_name(r.label) << " at pc " << r.pc << ": word " << std::hex << word
                    << ", expected " << expected_word(program, r);
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(ForwardReferences, LongGeneratedSourcesMatchAPlainCount) {
  for (uint32_t seed : {1u, 7u, 2024u, 99991u}) {
    SCOPED_TRACE(seed);
    check_program(generate(seed, 3000, 300));
  }
}

TEST_F(ForwardReferences, FewLabelsManyReferences) {
  // long scans: most references point far ahead to a handful of labels
  check_program(generate(5u, 4000, 8));
}

// References in a row to labels at increasing distances, then the same
// labels used again backward, with data between the definitions.
TEST_F(ForwardReferences, IncreasingDistancesThenBackward) {
  Program program;
  const int count = 40;
  program.label_address.assign(count, 0);
  uint32_t pc = 0;
  for (int label = 0; label < count; ++label) {
    program.source += "ori $1,$0," + label_name(label) + "\n";
    program.references.push_back({pc, label, 0});
    pc += 4;
  }
  for (int label = 0; label < count; ++label) {
    for (int k = 0; k < label % 3; ++k) program.source += ".byte 9\n";
    pc += static_cast<uint32_t>(label % 3);
    program.source += label_name(label) + ": .int 5\n.algn\n";
    program.label_address[static_cast<std::size_t>(label)] = pc;
    pc += 4;
    pc = pc + 4 - pc % 4;
  }
  for (int label = count - 1; label >= 0; --label) {
    program.source += "j " + label_name(label) + "\n";
    program.references.push_back({pc, label, 3});
    pc += 4;
  }
  program.source += "end\n";
  check_program(program);
}

// A source of megabytes (the reader keeps only part of it in memory): each
// block refers two blocks ahead across long comments.
TEST_F(ForwardReferences, MegabytesOfSource) {
  Program program;
  const int blocks = 100;
  const std::string comment = "# " + std::string(60, '-') + "\n";
  program.label_address.assign(blocks + 2, 0);
  uint32_t pc = 0;
  for (int block = 0; block < blocks + 2; ++block) {
    program.source += label_name(block) + ": ";
    program.label_address[static_cast<std::size_t>(block)] = pc;
    if (block < blocks) {
      program.source += "ori $1,$0," + label_name(block + 2) + "\n";
      program.references.push_back({pc, block + 2, 0});
      pc += 4;
      for (int line = 0; line < 400; ++line) program.source += comment;
    }
  }
  program.source += "end\n";
  ASSERT_GT(program.source.size(), 2u << 20);
  check_program(program);
}

}  // namespace
