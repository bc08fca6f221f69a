// Two assemblers, each with its own machine, assembling two sources with
// their passes interleaved statement by statement: each must give exactly
// what it gives alone (result, memory, pc, labels, .regs addresses, source
// map, reports), so neither sees the other's labels, forward scans or map.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "assembler/assembly_pass.h"
#include "assembler/source_file.h"
#include "io/reporter.h"
#include "isa/machine.h"
#include "test_fixture.h"

namespace {

using AssemblerObjects = ToolStateTest;

// Every report, traces included, as one line each.
void keep_report(void* context, ReportKind kind, MessageId, const char* text) {
  std::string& kept = *static_cast<std::string*>(context);
  kept += std::to_string(kind);
  kept += ' ';
  kept += text;
  kept += '\n';
}

// One assembler with its machine, its reports and its source.
struct Side {
  std::unique_ptr<Machine> machine = std::make_unique<Machine>();
  Assembler as{};
  std::string reports;
  Reporter reporter{1, keep_report, &reports};
  SourceFile source{};
  int result = -1;

  explicit Side(const std::string& text) {
    as.reports = &reporter;
    as.source_map_enabled = true;
    as.source_map.failure_limit = 20;
    source_open_text(source, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    assemble_start(as, *machine, source);
  }
  bool step() { return assemble_statement(as, *machine, source) == 1; }
  void end() {
    result = assemble_end(as, source);
    source_close(source);
  }
};

// What an assembly left, in words, for a readable difference.
std::string outcome(const Side& s) {
  std::ostringstream out;
  out << "result " << s.result << " pc " << s.machine->pc << "\nlabels:";
  for (const LabelEntry& l : s.as.label_table) out << ' ' << l.name << '=' << l.address;
  out << "\nregs:";
  for (uint32_t a : s.as.regs_addresses) out << ' ' << a;
  const SourceMap& map = s.as.source_map;
  out << "\nstatements:";
  for (const StatementRecord& r : map.statements) out << ' ' << r.offset << '@' << r.address << '-' << r.end_address;
  out << "\nuses:";
  for (const LabelUse& u : map.uses) out << ' ' << u.name << '@' << u.offset;
  out << "\nwarnings:";
  for (const SourceWarning& w : map.warnings) out << ' ' << w.offset << ':' << w.text;
  out << "\nfailures:";
  for (const SourceFailure& f : map.failures) out << ' ' << f.statement << (f.sure ? "" : "?");
  out << "\nlines " << map.line_starts.size() << (map.end_seen ? " end\n" : "\n") << s.reports;
  return out.str();
}

TEST_F(AssemblerObjects, InterleavedPassesGiveWhatEachGivesAlone) {
  struct Case {
    const char* what;
    std::string first, second;
  };
  const Case cases[] = {
      {"the same labels at other addresses, each used ahead of its definition",
       "  j later\n  .regs\n  ori $1, $0, 1\n  beq $1, $0, later\nlater: add $1, $1, $1\nend\n",
       "  .byte 1\n  .algn\n  beq $0, $0, later\n  ori $t0, $0, 2\nlater: j later\n  .regs\n  lw $1, later($0)\nend\n"},
      {"a label only the other source defines is not found", "only: ori $1, $0, 1\n  j only\nend\n",
       "  j only\n  ori $2, $0, 3\n  lw $1, only($2)\n  add $1 , $2, $3\nend\n"},
      {"one pass fails and goes on while the other scans ahead", "  add $1, $2\n  ori $1, $0, &fffff\n  j gone\nend\n",
       "  j far\n  .int 7\n  .int 8\nnear: ori $1, $0, 1\nfar: beq $0, $0, near\nend\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Side first_alone(c.first), second_alone(c.second);
    while (first_alone.step()) {
    }
    first_alone.end();
    while (second_alone.step()) {
    }
    second_alone.end();

    Side first(c.first), second(c.second);
    for (bool more_first = true, more_second = true; more_first || more_second;) {
      if (more_first) more_first = first.step();
      if (more_second) more_second = second.step();
    }
    first.end();
    second.end();

    EXPECT_EQ(outcome(first), outcome(first_alone));
    EXPECT_EQ(outcome(second), outcome(second_alone));
    EXPECT_TRUE(first.machine->memory == first_alone.machine->memory);
    EXPECT_TRUE(second.machine->memory == second_alone.machine->memory);
  }
}

}  // namespace
