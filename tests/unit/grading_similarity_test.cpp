// What mipsx similar keeps of a source, and how it scores pairs.
#include <gtest/gtest.h>

#include "grading/grading.h"

namespace {

TEST(GradingSimilarity, NormalisedStatementsTable) {
  const struct {
    const char* source;
    std::vector<std::string> statements;
  } rows[] = {
      {"loop:   lw $3, &fffc($0)   # read\n", {"lw R,&fffc(R)"}},
      {"    LW $9,&fffc($0)\n", {"lw R,&fffc(R)"}},  // layout and case go
      {"x: .int 5\n", {".int 5"}},                   // the label's definition goes
      {"  beq $3, $0, done\n", {"beq R,R,L"}},       // a label operand is L
      {"a:\nb: # only labels\n\n", {}},
      {"  addi $2, $2, -1\nend\n", {"addi R,R,-1"}},  // numbers stay, "end" goes
  };
  for (const auto& row : rows) EXPECT_EQ(grading::normalised_statements(row.source), row.statements) << row.source;
}

TEST(GradingSimilarity, Scores) {
  const std::vector<std::string> a{"ori R,R,0", "lw R,&fffc(R)", "beq R,R,L", "add R,R,R", "j L"};
  std::vector<std::string> b = a;
  EXPECT_DOUBLE_EQ(grading::similarity(a, b), 1.0);
  b[3] = "addi R,R,1";  // of the three runs of three, only the first is left in common
  EXPECT_LT(grading::similarity(a, b), 0.5);
  EXPECT_GT(grading::similarity(a, b), 0.0);
  EXPECT_DOUBLE_EQ(grading::similarity(a, {"sw R,&fffb(R)"}), 0.0);
  EXPECT_DOUBLE_EQ(grading::similarity({}, {}), 1.0);
}

}  // namespace
