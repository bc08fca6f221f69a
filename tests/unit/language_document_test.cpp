// The language layer's open document (the language server's and the
// page's): positions in UTF-16 code units or bytes and back, the token a
// diagnostic covers, the word under the cursor, and what an edit leaves
// (text, labels, uses, diagnostics).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "language/document.h"
#include "test_fixture.h"

namespace {

using language::Document;
using language::LspPosition;

class LspDocumentTest : public ToolStateTest {};

TEST_F(LspDocumentTest, PositionsCountUtf16UnitsOrBytes) {
  // é is 2 bytes and 1 unit, the emoji 4 bytes and 2 units (a surrogate pair).
  const std::string text = "# \xc3\xa9\xf0\x9f\x98\x80 x\nend\n";
  const Document utf16("t.mips", text, false);
  const Document utf8("t.mips", text, true);
  struct Case {
    uint64_t offset;
    uint32_t line, utf16_column, utf8_column;
  };
  const Case cases[] = {{0, 0, 0, 0},   {2, 0, 2, 2},  {4, 0, 3, 4},  {8, 0, 5, 8},
                        {10, 0, 7, 10}, {11, 1, 0, 0}, {14, 1, 3, 3}, {15, 2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset));
    EXPECT_EQ(utf16.position_of(c.offset).line, c.line);
    EXPECT_EQ(utf16.position_of(c.offset).character, c.utf16_column);
    EXPECT_EQ(utf8.position_of(c.offset).character, c.utf8_column);
    EXPECT_EQ(utf16.offset_of({c.line, c.utf16_column}), c.offset);
    EXPECT_EQ(utf8.offset_of({c.line, c.utf8_column}), c.offset);
  }
  // Past the end of a line: its end; past the last line: the end of the text.
  EXPECT_EQ(utf16.offset_of({0, 99}), 10u);
  EXPECT_EQ(utf16.offset_of({7, 0}), text.size());
  EXPECT_EQ(utf16.position_of(999).line, 2u);
}

TEST_F(LspDocumentTest, TheTokenOfADiagnosticRunsAcrossTabsAndStopsAtSeparators) {
  const Document doc("t.mips", "add\t$1, $2\r\n#x\n,\n", false);
  struct Case {
    uint64_t offset, begin, end;
  };
  // "add\t$1" is one token; a CR is dropped; a separator alone is one byte.
  const Case cases[] = {{0, 0, 6}, {8, 8, 10}, {15, 15, 16}};
  for (const Case& c : cases) {
    const language::Span span = doc.token_at(c.offset);
    EXPECT_EQ(span.begin, c.begin) << c.offset;
    EXPECT_EQ(span.end, c.end) << c.offset;
  }
}

TEST_F(LspDocumentTest, TheWordUnderTheCursor) {
  const Document doc("t.mips", "loop:  bne $1, $0, loop  # loop\nend\n", false);
  struct Case {
    uint64_t offset;
    const char* word;  // nullptr: none
    bool defines_label;
  };
  const Case cases[] = {
      {0, "loop", true},    {4, "loop", true},  // on the colon, just after the word
      {7, "bne", false},    {10, "bne", false},   {11, "$1", false},
      {19, "loop", false},  {23, "loop", false},   // at its end
      {24, nullptr, false}, {28, nullptr, false},  // between words, in the comment
      {32, "end", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset));
    const auto word = doc.word_at(c.offset);
    if (c.word == nullptr) {
      EXPECT_FALSE(word.has_value());
      continue;
    }
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(word->text, c.word);
    EXPECT_EQ(word->defines_label, c.defines_label);
  }
}

TEST_F(LspDocumentTest, AnEditAssemblesAgain) {
  Document doc("t.mips", "top:    j top\n        add $1, $2, 3\nend\n", false);
  ASSERT_EQ(doc.diagnostics().size(), 1u);
  EXPECT_EQ(doc.diagnostics()[0].message, "Atteso registro ma non trovato");
  EXPECT_EQ(doc.diagnostics()[0].span.begin, 34u);
  EXPECT_EQ(doc.diagnostics()[0].span.end, 35u);
  ASSERT_NE(doc.find_label("top"), nullptr);
  // A use read twice by the forward scan of a label counts once.
  EXPECT_EQ(doc.uses_of("top"), std::vector<uint64_t>{10});

  doc.replace({34, 35}, "$3");
  EXPECT_TRUE(doc.ok());
  EXPECT_TRUE(doc.diagnostics().empty());
  EXPECT_EQ(doc.text(), "top:    j top\n        add $1, $2, $3\nend\n");
  // A range past the end is cut to the text.
  doc.replace({doc.text().size() - 4, 999}, "");
  EXPECT_FALSE(doc.end_seen());
  ASSERT_EQ(doc.diagnostics().size(), 1u);
  EXPECT_EQ(doc.diagnostics()[0].message, "Prematura fine del file");
  doc.set_text("here: j here\nend\n");
  EXPECT_EQ(doc.find_label("top"), nullptr);
  EXPECT_EQ(doc.lines_using("here"), std::vector<uint64_t>{1});
}

TEST_F(LspDocumentTest, AnEditIsAppliedWholeOrNotAtAll) {
  using Change = Document::Change;
  const auto range = [](uint32_t l1, uint32_t c1, uint32_t l2, uint32_t c2) {
    return std::optional{std::pair{LspPosition{l1, c1}, LspPosition{l2, c2}}};
  };
  const std::string start = "top:    j top\nend\n";  // 3 lines, the last empty
  struct Case {
    const char* name;
    std::vector<Change> changes;
    bool applied;
    std::string text;  // afterwards
  };
  const std::vector<Case> cases = {
      {"two changes in order, the second on the text the first left",
       {{range(0, 0, 0, 3), "here"}, {range(0, 11, 0, 14), "here"}},
       true,
       "here:    j here\nend\n"},
      {"the whole text, then a change of it", {{std::nullopt, "a\nb\n"}, {range(1, 0, 1, 1), "c"}}, true, "a\nc\n"},
      {"an insertion on the last, empty line", {{range(2, 0, 2, 0), "x"}}, true, "top:    j top\nend\nx"},
      {"a second change past the last line", {{range(0, 0, 0, 3), "here"}, {range(3, 0, 3, 0), "x"}}, false, start},
      {"a second change ending before it starts", {{std::nullopt, "a\n"}, {range(0, 1, 0, 0), "x"}}, false, start},
      {"a range past the last line on the text the first change left",
       {{std::nullopt, "end\n"}, {range(2, 0, 2, 0), "x"}},
       false,
       start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc("t.mips", start, false);
    ASSERT_EQ(doc.labels().size(), 1u);
    std::string why;
    EXPECT_EQ(doc.apply(c.changes, &why), c.applied);
    EXPECT_EQ(why.empty(), c.applied) << why;
    EXPECT_EQ(doc.text(), c.text);
    // What is asked for describes the text as it is now.
    EXPECT_EQ(doc.line_count(), static_cast<uint32_t>(std::count(c.text.begin(), c.text.end(), '\n') + 1));
    EXPECT_EQ(doc.find_label("top") != nullptr, c.text.find("top:") != std::string::npos);
  }
}

}  // namespace
