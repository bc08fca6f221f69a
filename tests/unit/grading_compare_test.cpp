// The ways mipsx test compares a program's output with the expected text,
// and the test for output that differs only in blanks and line ends.
#include <gtest/gtest.h>

#include "grading/grading.h"

namespace {

using grading::Compare;

struct CompareRow {
  Compare mode;
  const char* expected;
  const char* output;
  bool matches;
};

const CompareRow compare_rows[] = {
    {Compare::exact, "7\n", "7\n", true},
    {Compare::exact, "7\n", "7", false},
    {Compare::exact, "7\n", "7 \n", false},
    {Compare::exact, "", "", true},
    {Compare::lines, "7\n8\n", "7  \n8\t\n\n\n", true},
    {Compare::lines, "7\n8\n", "7\n8", true},
    {Compare::lines, "7\r\n", "7\n", true},
    {Compare::lines, "7\n8\n", "7\n\n8\n", false},  // an empty line inside counts
    {Compare::lines, "7 8\n", "7  8\n", false},     // blanks inside a line count
    {Compare::lines, "a\n", " a\n", false},         // and at its start
    {Compare::tokens, "1 2 3\n", "1\n2\t3", true},
    {Compare::tokens, "1 2 3\n", "1 23", false},
    {Compare::tokens, "", "  \n", true},
    {Compare::regex, "sum: [0-9]+\n", "sum: 42\n", true},
    {Compare::regex, "sum: [0-9]+\n", "sum: 42 \n", true},  // lines as "lines" reads them
    {Compare::regex, "sum: [0-9]+\n", "sum: 4x2\n", false},
    {Compare::regex, "[0-9]+\n", "42\nextra\n", false},  // one expression a line, as many lines
    {Compare::regex, "4\n", "42\n", false},              // the whole line must match
    {Compare::regex, "(\n", "(\n", false},               // an invalid expression matches nothing
};

TEST(GradingCompare, ModesTable) {
  for (const CompareRow& row : compare_rows)
    EXPECT_EQ(grading::output_matches(row.mode, row.expected, row.output), row.matches)
        << "mode " << static_cast<int>(row.mode) << ", expected '" << row.expected << "', output '" << row.output
        << "'";
}

TEST(GradingCompare, SameButBlanks) {
  const struct {
    const char* expected;
    const char* output;
    bool same;
  } rows[] = {
      {"7\n", "7", true},      {"7\n", " 7 \n\n", true}, {"1 2\n", "1\n2\n", true},
      {"12\n", "1 2\n", true}, {"7\n", "8\n", false},    {"7\n", "7.\n", false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(grading::same_but_blanks(row.expected, row.output), row.same) << row.expected << " / " << row.output;
}

}  // namespace
