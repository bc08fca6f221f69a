// The difference the human report of mipsx test shows for a wrong output:
// where it starts, and a unified diff with blanks and line ends visible.
#include <gtest/gtest.h>

#include <string>

#include "grading/grading.h"

namespace {

struct DiffRow {
  const char* name;
  std::string expected, output;
  int diff_lines;
  const char* first;  // the line that tells where the difference starts, and any note
  const char* diff;   // the diff after its two header lines, if any
};

#define HEAD "--- expected\n+++ output\n"

std::string shown(const DiffRow& row) {
  std::string text = row.first;
  if (row.diff) {
    text.append(HEAD);
    text.append(row.diff);
  }
  return text;
}

const DiffRow diff_rows[] = {
    {"a changed line", "1\n2\n3\n", "1\nX\n3\n", 10, "first difference at line 2, column 1\n",
     "@@ -1,3 +1,3 @@\n 1¶\n-2¶\n+X¶\n 3¶\n"},
    {"an inserted line", "1\n2\n", "1\nnew\n2\n", 10, "first difference at line 2, column 1\n",
     "@@ -1,2 +1,3 @@\n 1¶\n+new¶\n 2¶\n"},
    {"a deleted line", "1\n2\n3\n", "1\n3\n", 10, "first difference at line 2, column 1\n",
     "@@ -1,3 +1,2 @@\n 1¶\n-2¶\n 3¶\n"},
    {"a blank at a line's end", "sum 7\n", "sum 7 \n", 10,
     "first difference at line 1, column 6\n(the texts differ only in blanks and line ends)\n",
     "@@ -1 +1 @@\n-sum·7¶\n+sum·7·¶\n"},
    {"a tab and a carriage return", "a b\n", "a\tb\r\n", 10,
     "first difference at line 1, column 2\n(the texts differ only in blanks and line ends)\n",
     "@@ -1 +1 @@\n-a·b¶\n+a→b\\r¶\n"},
    {"no final line end", "1\n2\n", "1\n2", 10,
     "first difference at line 2, column 2\n(the texts differ only in blanks and line ends)\n",
     "@@ -1,2 +1,2 @@\n 1¶\n-2¶\n+2\n\\ no line end\n"},
    {"an empty line added at the end", "7\n", "7\n\n", 10,
     "first difference at line 2, column 1\n(the texts differ only in blanks and line ends)\n",
     "@@ -1 +1,2 @@\n 7¶\n+¶\n"},
    {"nothing expected", "", "out\n", 10, "first difference at line 1, column 1\n", "@@ -0,0 +1 @@\n+out¶\n"},
    {"no output", "a\nb\n", "", 10, "first difference at line 1, column 1\n", "@@ -1,2 +0,0 @@\n-a¶\n-b¶\n"},
    // Changes far apart are hunks of their own, with two lines around each.
    {"two hunks", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "0\n2\n3\n4\n5\n6\n7\n8\n0\n", 20,
     "first difference at line 1, column 1\n",
     "@@ -1,3 +1,3 @@\n-1¶\n+0¶\n 2¶\n 3¶\n"
     "@@ -7,3 +7,3 @@\n 7¶\n 8¶\n-9¶\n+0¶\n"},
    // Changes four lines apart share one hunk.
    {"one hunk for close changes", "1\n2\n3\n4\n5\n6\n", "0\n2\n3\n4\n5\n0\n", 20,
     "first difference at line 1, column 1\n", "@@ -1,6 +1,6 @@\n-1¶\n+0¶\n 2¶\n 3¶\n 4¶\n 5¶\n-6¶\n+0¶\n"},
    {"the diff cut short", "1\n2\n3\n", "4\n5\n6\n", 2, "first difference at line 1, column 1\n",
     "@@ -1,3 +1,3 @@\n-1¶\n-2¶\n(4 more lines of the diff left out)\n"},
    {"no diff at all", "1\n", "2\n", 0, "first difference at line 1, column 1\n", nullptr},
    {"bytes past ASCII and a backslash", "\\\n", "\xc3\xa9\n", 10, "first difference at line 1, column 1\n",
     "@@ -1 +1 @@\n-\\\\¶\n+\\xc3\\xa9¶\n"},
};

TEST(GradingDiff, Table) {
  for (const DiffRow& row : diff_rows)
    EXPECT_EQ(grading::output_difference(row.expected, row.output, row.diff_lines), shown(row)) << row.name;
}

// A long output wholly unlike the expected text still gives its diff, the
// lines removed before those added.
TEST(GradingDiff, ManyChanges) {
  std::string expected, output;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    expected.append("e").append(n).append("\n");
    output.append("o").append(n).append("\n");
  }
  const std::string shown = grading::output_difference(expected, output, 3);
  EXPECT_EQ(shown, "first difference at line 1, column 1\n" HEAD
                   "@@ -1,3000 +1,3000 @@\n-e0¶\n-e1¶\n-e2¶\n(5997 more lines of the diff left out)\n");
}

}  // namespace
