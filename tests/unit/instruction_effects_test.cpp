// The README's instruction table against the tables it documents: each
// row's spelling, operand shape, effect, opcode, function or rt code and
// fields must be what src/isa says, so the guide and the editor's hover
// (which shows the same texts) cannot drift apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "isa/instruction_effects.h"
#include "isa/instruction_table.h"

namespace {

std::string read_readme() {
  std::ifstream in(MIPS_SOURCE_DIR "/README.md", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The cells of each table row of the README ("| a | b |"), trimmed.
std::vector<std::vector<std::string>> table_rows(const std::string& readme) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(readme);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 2 || line[0] != '|' || line.back() != '|') continue;
    std::vector<std::string> cells;
    for (std::size_t at = 1; at < line.size();) {
      const std::size_t bar = line.find('|', at);
      std::string cell = line.substr(at, bar - at);
      cell.erase(0, cell.find_first_not_of(' '));
      cell.erase(cell.find_last_not_of(' ') + 1);
      cells.push_back(cell);
      at = bar + 1;
    }
    rows.push_back(cells);
  }
  return rows;
}

// A cell "`word rest`" split into word and rest; false for another cell.
bool code_cell(const std::string& cell, std::string& word, std::string& rest) {
  if (cell.size() < 3 || cell.front() != '`' || cell.back() != '`') return false;
  const std::string inner = cell.substr(1, cell.size() - 2);
  const std::size_t blank = inner.find(' ');
  word = inner.substr(0, blank);
  rest = blank == std::string::npos ? "" : inner.substr(blank + 1);
  return true;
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

// The Funct / rt column: the row's selector, funct (in hex) or rt (in
// decimal below 10), nothing for a row picked by its opcode alone.
std::string subcode_column(const OpcodeEntry& e) {
  if (e.selector == BY_FUNCT) {
    char text[16];
    std::snprintf(text, sizeof text, "funct 0x%02x", static_cast<unsigned>(e.subcode));
    return text;
  }
  if (e.selector == BY_RT) return "rt " + (e.subcode < 10 ? std::to_string(e.subcode) : hex_code(e.subcode));
  return "";
}

TEST(InstructionEffects, TheReadmeTableSaysWhatTheTablesSay) {
  const std::string readme = read_readme();
  ASSERT_FALSE(readme.empty()) << "README.md not found";
  int count = 0;
  for (const std::vector<std::string>& cells : table_rows(readme)) {
    std::string mnemonic, shape;
    if (cells.size() != 6 || cells[0].empty() || cells[0].find_first_not_of("0123456789") != std::string::npos ||
        !code_cell(cells[1], mnemonic, shape))
      continue;  // a row of another table
    ASSERT_LT(count, OPCODE_COUNT);
    const OpcodeEntry& e = instruction(count);
    SCOPED_TRACE("README row " + cells[0] + " (" + mnemonic + ")");
    EXPECT_EQ(cells[0], std::to_string(count));
    EXPECT_EQ(mnemonic, e.mnemonic);
    EXPECT_EQ(shape, operand_shape(e.operands));
    EXPECT_EQ(without_emphasis(cells[2]), instruction_effect(count));
    EXPECT_EQ(cells[3], hex_code(e.opcode));
    EXPECT_EQ(cells[4], subcode_column(e));
    EXPECT_EQ(cells[5], operand_fields(e.operands));
    ++count;
  }
  EXPECT_EQ(count, OPCODE_COUNT);
}

TEST(InstructionEffects, TheReadmeDirectiveTableSaysWhatTheTableSays) {
  const std::string readme = read_readme();
  int count = 0;
  for (const std::vector<std::string>& cells : table_rows(readme)) {
    std::string keyword, operand;
    if (cells.size() != 2 || !code_cell(cells[0], keyword, operand)) continue;
    const int kind = find_directive(keyword.c_str());
    // A row of another table (the messages quote ".load non implementata").
    if (kind < 0 || operand.size() > 1) continue;
    ++count;
    SCOPED_TRACE("README directive " + keyword);
    const DirectiveEffect& d = directive_effects[static_cast<std::size_t>(kind)];
    EXPECT_EQ(operand, d.operand);
    EXPECT_EQ(without_emphasis(cells[1]), d.effect);
  }
  EXPECT_EQ(count, DIRECTIVE_COUNT);
}

}  // namespace
