// The source map: where each statement, label and use came from, and the
// addresses each statement placed, also across forward scans.
#include <gtest/gtest.h>

#include <string>

#include "assembler/source_map.h"
#include "assembler_test_support.h"
#include "test_fixture.h"

namespace {

class SourceMapTest : public ToolStateTest {
 protected:
  // Assembles with the map kept, into source_map.
  void assemble(const std::string& source, int want = 1) {
    Assembly assembly = assemble_snippet(source, 0, true);
    ASSERT_EQ(assembly.result, want) << assembly.output;
    source_map = std::move(assembly.as.source_map);
  }
  SourcePosition at(uint64_t offset) const { return position_of(source_map, offset); }
  SourceMap source_map;
};

TEST_F(SourceMapTest, StatementsCarryTheirPositionAndWhatTheyPlaced) {
  // A tab counts as one column, a carriage return ends nothing.
  assemble("a:\tori $1, $0, 1\r\n  .byte 7\n  .algn\n  j a\nend\n");
  ASSERT_EQ(source_map.statements.size(), 6u);  // a:, ori, .byte, .algn, j, end
  struct Want {
    uint32_t line, column, address, end_address;
    bool placed;
  };
  const Want want[] = {{1, 1, 0, 0, false}, {1, 4, 0, 4, true},  {2, 3, 4, 5, true},
                       {3, 3, 5, 8, false}, {4, 3, 8, 12, true}, {5, 1, 12, 12, false}};
  for (std::size_t i = 0; i < 6; ++i) {
    const StatementRecord& s = source_map.statements[i];
    EXPECT_EQ(at(s.offset).line, want[i].line) << i;
    EXPECT_EQ(at(s.offset).column, want[i].column) << i;
    EXPECT_EQ(s.address, want[i].address) << i;
    EXPECT_EQ(s.end_address, want[i].end_address) << i;
    EXPECT_EQ(s.placed, want[i].placed) << i;
  }
  EXPECT_TRUE(source_map.end_seen);
  EXPECT_EQ(at(source_map.end_offset).line, 5u);
}

TEST_F(SourceMapTest, LabelsDefinedAheadAreEnteredOnceWithTheirDefinition) {
  assemble("  j later\n  beq $0, $0, later\n  .byte 1\n  .algn\nlater: ori $1, $0, 1\nend\n");
  ASSERT_EQ(source_map.labels.size(), 1u);
  EXPECT_EQ(source_map.labels[0].name, "later");
  EXPECT_EQ(source_map.labels[0].address, 12u);
  EXPECT_EQ(at(source_map.labels[0].offset).line, 5u);
  EXPECT_EQ(at(source_map.labels[0].offset).column, 1u);
  ASSERT_EQ(source_map.uses.size(), 2u);
  EXPECT_EQ(at(source_map.uses[0].offset).line, 1u);
  EXPECT_EQ(at(source_map.uses[0].offset).column, 5u);
  EXPECT_EQ(at(source_map.uses[1].offset).line, 2u);
  EXPECT_EQ(at(source_map.uses[1].offset).column, 15u);
}

TEST_F(SourceMapTest, AWarningInAScannedStatementIsKeptOnce) {
  // The scan for "later" reads the second line once, the pass again.
  assemble("  j later\n  ori $t0, $0, 1\nlater: ori $1, $0, 1\nend\n");
  ASSERT_EQ(source_map.warnings.size(), 1u);
  EXPECT_EQ(at(source_map.warnings[0].offset).line, 2u);
  EXPECT_EQ(at(source_map.warnings[0].offset).column, 7u);
}

TEST_F(SourceMapTest, NothingIsKeptWithoutTheSwitch) {
  const Assembly assembly = assemble_snippet("  ori $t0, $0, 1\nend\n", 0);
  ASSERT_EQ(assembly.result, 1);
  EXPECT_TRUE(assembly.as.source_map.statements.empty());
  EXPECT_TRUE(assembly.as.source_map.warnings.empty());
}

}  // namespace
