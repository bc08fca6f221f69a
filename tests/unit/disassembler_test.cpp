// The disassembler's text: pinned for representative words, and taken back
// through the real assembler to the same word for generated words of every
// row, at addresses across the whole memory.
#include "isa/disassembler.h"
#include "test_machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "assembler_test_support.h"
#include "isa/instruction_lookup.h"
#include "isa/instruction_table.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"
#include "test_fixture.h"

namespace {

using Disassembler = ToolStateTest;

constexpr uint32_t RS = 31u << 21, RT = 31u << 16, RD = 31u << 11, SHAMT = 31u << 6, IMMEDIATE = 0xffff,
                   TARGET = 0x3ffffff;

// The bits of a word that the row's operands fill in the source.
uint32_t operand_bits(OperandGroup group) {
  switch (group) {
    case OG_THREE_REGISTERS:
    case OG_VARIABLE_SHIFT:
      return RD | RT | RS;
    case OG_CONSTANT_SHIFT:
      return RD | RT | SHAMT;
    case OG_MULTIPLY_DIVIDE:
      return RS | RT;
    case OG_REGISTER_JUMP:
      return RS;
    case OG_MOVE_FROM:
      return RD;
    case OG_UNSIGNED_IMMEDIATE:
    case OG_SIGNED_IMMEDIATE:
    case OG_COMPARE_BRANCH:
    case OG_LOAD_STORE:
      return RT | RS | IMMEDIATE;
    case OG_LOAD_UPPER:
      return RT | IMMEDIATE;
    case OG_ZERO_BRANCH:
      return RS | IMMEDIATE;
    case OG_JUMP:
      return TARGET;
  }
  return 0;
}

// The bits that select the row below the opcode (its selector field).
uint32_t selector_bits(const OpcodeEntry& row) { return row_mask(row) & 0x3ffffff; }

// Operand values at their edges, over every field of the row at once.
constexpr uint32_t edge_patterns[] = {
    0x00000000,  // every field 0: registers, shamt, immediate, target
    0xffffffff,  // registers and shamt 31, immediate 65535 (offset -1), the largest target
    0x03ff7fff,  // immediate 32767, the largest offset, registers 31
    0x03ff8000,  // immediate 32768, offset -32768
    0x00007fff,  // the same two with registers 0
    0x00008000,
    0x00003fff,  // the target of the last word of memory, &fffc
    0x03e0f800,  // rs and rd 31, rt and shamt 0
    0x001f07c0,  // rt and shamt 31, rs and rd 0
};

// The words of one row's program, one per word of memory an instruction
// may take (the assembler places none in the last word): the edge patterns
// at its start and at its end, random fields between.
std::vector<uint32_t> generated_words(const OpcodeEntry& row, std::mt19937& rng) {
  constexpr std::size_t slots = (MEMORY_SIZE - 4) / 4;
  constexpr std::size_t edges = std::size(edge_patterns);
  const uint32_t mask = operand_bits(row.operands);
  std::vector<uint32_t> words(slots);
  for (std::size_t i = 0; i < slots; ++i) {
    const uint32_t fields = i < edges            ? edge_patterns[i]
                            : i >= slots - edges ? edge_patterns[i - (slots - edges)]
                                                 : rng();
    words[i] = row_bits(row) | (fields & mask);
  }
  return words;
}

// Assembles the texts, one per line from address 0, and counts the words
// that did not come back (reporting the first few).
int words_not_back(const std::vector<uint32_t>& words, const std::vector<std::string>& texts) {
  std::string source;
  for (const std::string& text : texts) source.append(text).append("\n");
  source.append("end\n");
  const Assembly assembly = assemble_snippet(source, 0);
  EXPECT_EQ(assembly.result, 1) << assembly.output;
  int failures = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const uint32_t pc = static_cast<uint32_t>(i * 4);
    if (read_word(machine, pc) != words[i] && ++failures <= 5)
      ADD_FAILURE() << std::hex << "at &" << pc << ": " << words[i] << " \"" << texts[i] << "\" assembled to "
                    << read_word(machine, pc);
  }
  return failures;
}

TEST(DisassemblerText, RepresentativeWords) {
  struct Case {
    uint32_t word;
    uint32_t pc;
    const char* expected;
    uint32_t label_address = 0;  // the namer's one label, when label is set
    const char* label = nullptr;
  };
  const Case cases[] = {
      // registers in source order: "sub d, a, b" holds a in rt, b in rs
      {0x00431820, 0, "add $3, $3, $2"},
      {0x00620822, 0, "sub $1, $2, $3"},
      {0x00430804, 0, "sllv $1, $2, $3"},  // d, a, b -> rd, rs, rt
      {0x000208c0, 0, "sll $1, $2, 3"},
      {0x00000000, 0, "sll $0, $0, 0"},
      {0x001fffc2, 0, "srl $31, $31, 31"},
      {0x00850018, 0, "mult $4, $5"},
      {0x03e00008, 0, "jr $31"},
      {0x00400009, 0, "jalr $2"},
      {0x00003810, 0, "mfhi $7"},
      {0x00003811, 0, "mflo $7"},
      // unsigned fields: decimal below 4096, else four hex digits
      {0x3401000a, 0, "ori $1, $0, 10"},
      {0x34010fff, 0, "ori $1, $0, 4095"},
      {0x34011000, 0, "ori $1, $0, &1000"},
      {0x2442ffff, 0, "addiu $2, $2, &ffff"},
      {0x3c0105f5, 0, "lui $1, 1525"},
      {0x3c018000, 0, "lui $1, &8000"},
      {0x8c410008, 0, "lw $1, 8($2)"},
      {0xa001fffd, 0, "sb $1, &fffd($0)"},
      // signed immediates in decimal
      {0x2041ffff, 0, "addi $1, $2, -1"},
      {0x28417fff, 0, "slti $1, $2, 32767"},
      {0x28418000, 0, "slti $1, $2, -32768"},
      // branches: the constant is the address before the target
      {0x10220003, 0, "beq $1, $2, &000c # &0010"},
      {0x10220003, 0, "beq $1, $2, again # &0010", 16, "again"},
      {0x10220003, 0, "beq $1, $2, &000c # &0010", 12, "again"},  // the label is elsewhere
      {0x1000ffff, 8, "beq $0, $0, &0004 # &0008"},
      {0x1000ffff, 0, "beq $0, $0, -4 # &0000"},  // to address 0
      {0x1000fffe, 0, "beq $0, $0, -8 # outside memory"},
      {0x14007fff, 0xfff8, "bne $0, $0, &2fff4 # outside memory", 0x2fff8, "far"},
      {0x04610001, 0, "bgez $3, &0004 # &0008"},
      {0x1c60fffe, 0x100, "bgtz $3, &00f8 # &00fc"},
      {0x04100000, 0, "bltzal $0, &0000 # &0004"},
      // jumps: the target address
      {0x08000004, 0, "j &0010"},
      {0x08000004, 0, "j loop # &0010", 16, "loop"},
      {0x0c003fff, 0, "jal &fffc"},
      {0x0bffffff, 0, "j &ffffffc"},
      // names the assembler could not read back as the label
      {0x08000004, 0, "j &0010", 16, "lb"},
      {0x08000004, 0, "j &0010", 16, "end"},
      {0x08000004, 0, "j &0010", 16, "x1"},
      {0x08000004, 0, "j &0010", 16, ""},
      // no row
      {0xffffffff, 0, ".int &ffffffff"},
      {0x00000012, 0, ".int &00000012"},
      {0x04020000, 0, ".int &04020000"},
  };
  for (const Case& c : cases) {
    const LabelNamer namer = [&c](uint32_t address) {
      return c.label != nullptr && address == c.label_address ? std::string(c.label) : std::string();
    };
    EXPECT_EQ(disassemble(c.word, c.pc, namer), c.expected) << std::hex << c.word << " at " << c.pc;
  }
  EXPECT_EQ(disassemble(0x10220003, 0), "beq $1, $2, &000c # &0010");  // no namer at all
}

TEST(DisassemblerText, BitsTheRowDoesNotReadAreIgnored) {
  std::mt19937 rng(7);
  int rows_with_stray_bits = 0;
  for (const OpcodeEntry& row : opcode_table) {
    const uint32_t stray = 0x3ffffff & ~operand_bits(row.operands) & ~selector_bits(row);
    if (stray == 0) continue;
    ++rows_with_stray_bits;
    for (int i = 0; i < 20; ++i) {
      const uint32_t clean = row_bits(row) | (rng() & operand_bits(row.operands));
      const uint32_t dirty = clean | (rng() & stray) | (i == 0 ? stray : 0);
      const std::string text = disassemble(dirty, 0x40);
      EXPECT_EQ(text, disassemble(clean, 0x40)) << std::hex << dirty;
      EXPECT_EQ(text.substr(0, text.find(' ')), row.mnemonic) << std::hex << dirty;
    }
  }
  // The register rows, lui, and the zero branches that have an opcode
  // of their own (bgtz, blez): the others use every bit.
  int rows_with_unused_fields = 0;
  for (const OpcodeEntry& row : opcode_table)
    rows_with_unused_fields += row.format == 'r' || row.operands == OG_LOAD_UPPER ||
                               (row.operands == OG_ZERO_BRANCH && row.selector == BY_OPCODE);
  EXPECT_EQ(rows_with_stray_bits, rows_with_unused_fields);
}

// Every row, from its edge values and random fields, at every address an
// instruction can take: a branch's offset at its own pc, so targets below
// 0 and above memory too, which the assembler takes as constants.
TEST_F(Disassembler, EveryRowAssemblesBackToTheSameWord) {
  std::mt19937 rng(2024);
  for (const OpcodeEntry& row : opcode_table) {
    const std::vector<uint32_t> words = generated_words(row, rng);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < words.size(); ++i) {
      ASSERT_EQ(lookup_instruction(words[i]), row.row) << std::hex << words[i];
      texts.push_back(disassemble(words[i], static_cast<uint32_t>(i * 4)));
    }
    EXPECT_EQ(words_not_back(words, texts), 0) << row.mnemonic;
  }
}

TEST_F(Disassembler, WordsOfNoRowAssembleBackAsInt) {
  std::mt19937 rng(99);
  std::vector<uint32_t> words{0xffffffff, 0x00000012, 0x04020000, 0xfc000000};
  while (words.size() < 4096) {
    const uint32_t word = rng();
    if (lookup_instruction(word) < 0) words.push_back(word);
  }
  std::vector<std::string> texts;
  for (uint32_t word : words) texts.push_back(disassemble(word, 0));
  EXPECT_EQ(words_not_back(words, texts), 0);
}

// "q" and letters for slot n: no instruction or directive starts with q.
std::string slot_label(std::size_t n) {
  std::string name = "q";
  do {
    name += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  return name;
}

// Branches and jumps to slots of their own program, which are labelled
// (all but every fifth), before or after them: the label lands on itself.
TEST_F(Disassembler, BranchesAndJumpsToLabelsAssembleBack) {
  std::vector<int> rows;
  for (const OpcodeEntry& row : opcode_table)
    if (row.kind == Kind::branch || row.kind == Kind::jump) rows.push_back(row.row);
  constexpr std::size_t slots = 4096;
  const auto named = [](std::size_t slot) { return slot % 5 != 0; };
  const LabelNamer namer = [&named](uint32_t address) {
    const std::size_t slot = address / 4;
    return address % 4 == 0 && slot < slots && named(slot) ? slot_label(slot) : std::string();
  };
  std::mt19937 rng(31);
  std::vector<uint32_t> words;
  std::vector<std::string> texts;
  int labels_used = 0;
  for (std::size_t i = 0; i < slots; ++i) {
    const OpcodeEntry& row = instruction(rows[rng() % rows.size()]);
    const std::size_t target = rng() % slots;
    const uint32_t pc = static_cast<uint32_t>(i * 4);
    uint32_t word = row_bits(row) | (rng() & operand_bits(row.operands) & ~(IMMEDIATE | TARGET));
    if (row.kind == Kind::jump)
      word |= static_cast<uint32_t>(target);
    else
      word |= static_cast<uint32_t>((static_cast<int32_t>(target * 4) - static_cast<int32_t>(pc) - 4) / 4) & IMMEDIATE;
    words.push_back(word);
    const std::string text = disassemble(word, pc, namer);
    if (named(target)) {
      EXPECT_NE(text.find(std::string(" ").append(slot_label(target)).append(" #")), std::string::npos) << text;
      ++labels_used;
    }
    texts.push_back(named(i) ? slot_label(i) + ": " + text : text);
  }
  EXPECT_GT(labels_used, 3000);
  EXPECT_EQ(words_not_back(words, texts), 0);
}

}  // namespace
