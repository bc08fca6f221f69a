// The README's instruction table against the tables it documents: each
// row's spelling, operand shape, effect, opcode, function or rt code and
// fields must be what src/isa says, so the guide and the editor's hover
// (which shows the same texts) cannot drift apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "isa/instruction_effects.h"
#include "isa/instruction_table.h"

namespace {

std::string read_readme() {
  std::ifstream in(MIPS_SOURCE_DIR "/README.md", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string without_emphasis(std::string text) {
  for (std::size_t at; (at = text.find("**")) != std::string::npos;) text.erase(at, 2);
  return text;
}

std::string hex_code(int32_t code) {
  if (code == 0) return "0";
  char text[16];
  std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(code));
  return text;
}

// The Funct / rt column: the function code for opcode 0, the rt selector
// (in decimal below 10) for opcode 1, nothing for the others.
std::string subcode_column(const OpcodeEntry& e) {
  if (e.opcode == 0) {
    char text[16];
    std::snprintf(text, sizeof text, "funct 0x%02x", static_cast<unsigned>(e.subcode));
    return text;
  }
  if (e.opcode == 1) return "rt " + (e.subcode < 10 ? std::to_string(e.subcode) : hex_code(e.subcode));
  return "";
}

TEST(InstructionEffects, TheReadmeTableSaysWhatTheTablesSay) {
  const std::string readme = read_readme();
  ASSERT_FALSE(readme.empty()) << "README.md not found";
  // Cells may be empty ("| |"), so each is taken with the blanks around it.
  const std::regex row(
      R"(\n\| (\d+) \| `([a-z]+) ?([^`]*)` \| *([^|]*?) *\| *([^|]*?) *\| *([^|]*?) *\| *([^|]*?) *\|)");
  int count = 0;
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), row); it != std::sregex_iterator(); ++it, ++count) {
    const std::smatch& m = *it;
    ASSERT_LT(count, OPCODE_COUNT);
    const OpcodeEntry& e = instruction(count);
    SCOPED_TRACE("README row " + m[1].str() + " (" + m[2].str() + ")");
    EXPECT_EQ(m[1].str(), std::to_string(count));
    EXPECT_EQ(m[2].str(), e.mnemonic);
    EXPECT_EQ(m[3].str(), operand_shape(e.operands));
    EXPECT_EQ(without_emphasis(m[4].str()), instruction_effect(count));
    EXPECT_EQ(m[5].str(), hex_code(e.opcode));
    EXPECT_EQ(m[6].str(), subcode_column(e));
    EXPECT_EQ(m[7].str(), operand_fields(e.operands));
  }
  EXPECT_EQ(count, OPCODE_COUNT);
}

TEST(InstructionEffects, TheReadmeDirectiveTableSaysWhatTheTableSays) {
  const std::string readme = read_readme();
  const std::regex row(R"(\n\| `(\.?[a-z]+) ?([A-Z]?)` \| ([^|\n]*) \|)");
  int count = 0;
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), row); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const int kind = find_directive(m[1].str().c_str());
    if (kind < 0) continue;  // a row of another table
    ++count;
    SCOPED_TRACE("README directive " + m[1].str());
    const DirectiveEffect& d = directive_effects[static_cast<std::size_t>(kind)];
    EXPECT_EQ(m[2].str(), d.operand);
    EXPECT_EQ(without_emphasis(m[3].str()), d.effect);
  }
  EXPECT_EQ(count, DIRECTIVE_COUNT);
}

}  // namespace
