// The table of messages (well-formed rows and placeholders), the
// formatting of its texts, and the identity that reports, diagnostics and
// notes carry to the front ends.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "io/console_io.h"
#include "io/messages.h"
#include "io/reporter.h"
#include "session/assembly.h"
#include "test_fixture.h"

namespace {

std::vector<std::size_t> placeholders_of(std::string_view text) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') continue;
    std::size_t end = i + 1, index = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
      index = index * 10 + static_cast<std::size_t>(text[end++] - '0');
    if (end > i + 1 && end < text.size() && text[end] == '}') found.push_back(index);
  }
  return found;
}

TEST(MessageTable, EveryRowIsWellFormed) {
  std::set<std::pair<int, std::string>> seen;
  for (std::size_t i = 1; i < std::size(message_table); ++i) {
    const MessageRow& row = message_table[i];
    const std::string text = row.text;
    SCOPED_TRACE("row " + std::to_string(i) + ": " + text);
    EXPECT_NE(row.kind, MessageKind::none);
    EXPECT_FALSE(text.empty());
    // Two rows of one kind with one text could not be told apart by
    // someone reading the output.
    EXPECT_TRUE(seen.insert({static_cast<int>(row.kind), text}).second) << "text given twice";
    if (row.kind == MessageKind::console) {
      // printf conversions only: no brace placeholders, and each '%' starts
      // one of the conversions the console passes.
      EXPECT_EQ(text.find('{'), std::string::npos);
      for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
        const std::string_view rest = std::string_view(text).substr(at);
        EXPECT_TRUE(rest.starts_with("%d") || rest.starts_with("%s") || rest.starts_with("%08x")) << rest;
      }
      continue;
    }
    // Elsewhere: no printf conversion, and the placeholders number 0 to
    // n-1, each used (a translation may reorder them, never drop one).
    EXPECT_EQ(text.find('%'), std::string::npos);
    const std::vector<std::size_t> found = placeholders_of(text);
    const std::set<std::size_t> distinct(found.begin(), found.end());
    if (!distinct.empty()) {
      EXPECT_EQ(*distinct.rbegin() + 1, distinct.size()) << "a placeholder is skipped";
    }
    std::size_t braces = 0;
    for (char c : text) braces += c == '{' || c == '}';
    EXPECT_EQ(braces, 2 * found.size()) << "a brace that is no placeholder";
    // The kinds that report reads are single lines.
    if (row.kind == MessageKind::phase || row.kind == MessageKind::error || row.kind == MessageKind::warning) {
      EXPECT_EQ(text.find('\n'), std::string::npos);
    }
  }
}

TEST(MessageTable, FormatFillsPlaceholdersInAnyOrder) {
  struct Case {
    MessageId id;
    std::vector<std::string> values;
    std::string want;
  };
  const Case cases[] = {
      {MessageId::label_defined_twice,
       {"loop", "3"},
       "label \"loop\" is already defined on line 3: this definition is ignored"},
      // One value in three places.
      {MessageId::hint_negative_displacement,
       {"$29", "-4"},
       "a displacement is 0 to 65535 and never negative: move the base first, addi $29, $29, -4 then 0($29)"},
      // A text without placeholders is itself; values too many are ignored.
      {MessageId::text_after_end, {"x"}, "text after \"end\" is not assembled"},
      // Values missing: the placeholder stays as written.
      {MessageId::step_limit_reached, {"10"}, "the program did not stop within 10 steps; pc is {1}"},
      // Italian texts come out byte for byte.
      {MessageId::code_not_aligned, {}, "Codice non allineato al dword"},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> views(c.values.begin(), c.values.end());
    std::string got;
    switch (views.size()) {
      case 0:
        got = format_message(c.id, {});
        break;
      case 1:
        got = format_message(c.id, {views[0]});
        break;
      default:
        got = format_message(c.id, {views[0], views[1]});
        break;
    }
    EXPECT_EQ(got, c.want);
  }
}

class MessageReports : public ToolStateTest {
 protected:
  void SetUp() override {
    ToolStateTest::SetUp();
    io_use_memory(nullptr, 0);
  }
};

void listen(void* context, ReportKind kind, MessageId id, const char*) {
  static_cast<std::vector<std::pair<ReportKind, MessageId>>*>(context)->push_back({kind, id});
}

TEST_F(MessageReports, ReportTakesKindAndTextFromTheRow) {
  const Reporter debug{1, nullptr, nullptr};
  report(debug, MessageId::assembling);
  report(debug, MessageId::label_not_found);
  report(debug, MessageId::cannot_assemble);
  EXPECT_EQ(io_captured_output(), "* Assemblaggio\n\tW Label non trovata\n! Impossibile assemblare\n");

  std::vector<std::pair<ReportKind, MessageId>> got;
  const Reporter listened{0, listen, &got};
  report(listened, MessageId::premature_end);
  report(listened, RK_TOKEN, "a trace line");
  const std::vector<std::pair<ReportKind, MessageId>> want = {{RK_ERROR, MessageId::premature_end},
                                                              {RK_TOKEN, MessageId::none}};
  EXPECT_EQ(got, want);
}

TEST_F(MessageReports, ConsoleTextsFillTheirConversions) {
  out_message(MessageId::console_list_address, 2, 40);
  out_message(MessageId::console_error);
  out_message(MessageId::console_prompt, 8);
  EXPECT_EQ(io_captured_output(), "Breakpoint[2]-> Indirizzo 40\n\nErrore!\n\n[8] 'ai' per guida> ");
}

// The identity of the first diagnostic of a source, which front ends act
// on (the language server's quick fixes among them).
TEST_F(MessageReports, DiagnosticsCarryTheirIdentity) {
  struct Case {
    const char* what;
    const char* text;
    MessageId want;
  };
  const Case cases[] = {
      {"no end", "add $1, $2, $3\n", MessageId::premature_end},
      {"an instruction after a byte", ".byte 1\nadd $1,$2,$3\nend\n", MessageId::code_not_aligned},
      {"a label never defined", "j nowhere\nend\n", MessageId::label_not_found},
      {"a register past 31", "add $1, $2, $40\nend\n", MessageId::no_such_register},
      {"a tab inside a word (a warning)", "add\t$1, $2, $3\nend\n", MessageId::tab_inside_word},
      {"a label defined twice (a warning)", "a: a: add $1, $2, $3\nend\n", MessageId::label_defined_twice},
  };
  for (const Case& c : cases) {
    const session::Assembly assembly("prog.mips", c.text);
    ASSERT_FALSE(assembly.diagnostics().empty()) << c.what;
    EXPECT_EQ(assembly.diagnostics().front().id, c.want) << c.what << ": " << assembly.diagnostics().front().message;
  }
  // A file that cannot be opened has no position, and says so by identity.
  const session::Assembly missing("/nonexistent/prog.mips");
  ASSERT_EQ(missing.diagnostics().size(), 1u);
  EXPECT_EQ(missing.diagnostics()[0].id, MessageId::cannot_open_file);
  // The note at the use of a label whose search stopped at an error.
  const session::Assembly stopped("prog.mips", "  ori $2, $0, text\n  addi $2 , $2, 1\ntext: .byte 0\nend\n");
  bool note_seen = false;
  for (const session::Diagnostic& d : stopped.diagnostics())
    for (const session::Note& n : d.notes) note_seen |= n.id == MessageId::scan_stopped_here;
  EXPECT_TRUE(note_seen);
}

}  // namespace
