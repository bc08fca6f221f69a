// The browser page's calls: a run in slices gives the output and report
// of a whole one, the program's input and output through them, the
// debugger's breakpoints by line (moved to the line that has an
// instruction, refused with a reason) and at .regs lines, a step over and a
// step out in slices, the run's report in a debug session, a restart that
// reads the input again, a console's input given as the program waits
// for it, the memory view's kinds, labels and bounds, the whole memory's
// map and the writes made while debugging, the language reference drawn
// from the tables, and the assembler's trace by word.
#include "playground/playground.h"
#include "test_machine.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "isa/instruction_table.h"
#include "isa/machine.h"
#include "test_fixture.h"

namespace {

using nlohmann::json;

class Playground : public ToolStateTest {
 protected:
  void TearDown() override {
    playground::stop();
    ToolStateTest::TearDown();
  }
  // Runs the started program in slices of slice steps, collecting the
  // output as the page does; the last answer.
  json run_to_end(int64_t slice) {
    for (;;) {
      json j = json::parse(playground::run_advance(slice));
      output += playground::take_output();
      if (!j["running"].get<bool>()) return j;
    }
  }
  std::string output;
};

// Reads numbers until a 0 and prints each doubled, then a line feed.
const char* const doubling =
    "again:  lw $1, &fffc($0)\n"  // 1   0x00
    "        beq $1, $0, done\n"  // 2   0x04
    "        add $1, $1, $1\n"    // 3   0x08
    "        sw $1, &fffb($0)\n"  // 4   0x0c
    "        ori $2, $0, 32\n"    // 5   0x10
    "        sb $2, &fffd($0)\n"  // 6   0x14
    "        j again\n"           // 7   0x18
    "\n"                          // 8
    "done:   lw $1, &ffff($0)\n"  // 9   0x1c
    "table:  .int 7 .byte 1\n"    // 10  0x20
    "end\n";

TEST_F(Playground, RunInSlicesGivesTheWholeRunsOutputAndStatus) {
  for (const int64_t slice : {1, 3, 1000}) {
    output.clear();
    const json start = json::parse(playground::run_start("prog.mips", doubling, "4 21 -3 0", -1, false));
    ASSERT_TRUE(start["ok"].get<bool>());
    const json end = run_to_end(slice);
    EXPECT_EQ(output, "8 42 -6 ") << "slice " << slice;
    EXPECT_EQ(end["status"], 0);
    EXPECT_EQ(end["report"], "");
    EXPECT_EQ(end["steps"], 3 * 7 + 3);
  }
}

TEST_F(Playground, RunReportsTheStepLimitAndAFailedAssembly) {
  playground::run_start("prog.mips", doubling, "1 1 1 1 1 1", 10, false);
  const json end = run_to_end(4);
  EXPECT_EQ(end["status"], 3);
  EXPECT_EQ(end["report"],
            "prog.mips:4:9: error: the program did not stop within 10 steps; pc is 0x000c\n"
            "    4 |         sw $1, &fffb($0)\n"
            "      |         ^\n");
  EXPECT_EQ(end["steps"], 10);

  const json start = json::parse(playground::run_start("prog.mips", "add $1, $2, 3\nend\n", "", -1, false));
  EXPECT_FALSE(start["ok"].get<bool>());
  EXPECT_EQ(start["status"], 1);
  EXPECT_NE(start["report"].get<std::string>().find("prog.mips:1:13: error: "), std::string::npos);
}

TEST_F(Playground, BreakpointsByLine) {
  const json start = json::parse(playground::debug_start("prog.mips", doubling, "5 0", -1, R"([{"line": 3}])"));
  ASSERT_TRUE(start["ok"].get<bool>());
  EXPECT_EQ(start["lines"], json::array({3}));

  // A blank line moves to the next instruction's; a line past the last
  // statement and a bad condition are refused, each with its reason, and
  // the others still set.
  const json set = json::parse(playground::debug_breakpoints(
      R"([{"line": 8}, {"line": 40}, {"line": 4, "condition": "$1 =="}, {"line": 4, "condition": "$1 == 10"}])"));
  EXPECT_EQ(set["lines"], json::array({9, 0, 0, 4}));
  ASSERT_EQ(set["errors"].size(), 2u);
  EXPECT_EQ(set["errors"][0].get<std::string>().rfind("line 40: ", 0), 0u);
  EXPECT_EQ(set["errors"][1].get<std::string>().rfind("line 4: ", 0), 0u);
  EXPECT_FALSE(json::parse(playground::debug_breakpoints("not json"))["errors"].empty());

  // The text that is not a list left them as they were: the condition
  // holds at line 4 ($1 = 10), then line 9 ends the input.
  json stop = json::parse(playground::debug_resume(-1));
  EXPECT_EQ(stop["stop"]["reason"], "breakpoint");
  EXPECT_EQ(stop["stop"]["line"], 4);
  EXPECT_EQ(stop["state"]["regs"][1], 10);
  playground::debug_breakpoints(R"([{"line": 8}])");
  stop = json::parse(playground::debug_resume(-1));
  EXPECT_EQ(stop["stop"]["line"], 9);
  EXPECT_EQ(playground::take_output(), "10 ");
}

TEST_F(Playground, RestartReadsTheInputAgain) {
  playground::debug_start("prog.mips", doubling, "6 0", -1, "[]");
  json stop = json::parse(playground::debug_resume(-1));
  EXPECT_TRUE(stop["stop"]["ended"].get<bool>());
  EXPECT_EQ(stop["stop"]["status"], 0);
  EXPECT_EQ(playground::take_output(), "12 ");
  const json restarted = json::parse(playground::debug_restart());
  EXPECT_EQ(restarted["state"]["pc"], 0);
  EXPECT_EQ(restarted["state"]["regs"][1], 0);
  stop = json::parse(playground::debug_step());
  EXPECT_EQ(stop["stop"]["reason"], "step");
  EXPECT_EQ(stop["state"]["regs"][1], 6);
  EXPECT_EQ(stop["state"]["changed"], json::array({1}));
  // Without a session the calls say so.
  playground::stop();
  EXPECT_TRUE(json::parse(playground::debug_step()).contains("error"));
}

// A run that reads from a console stops at a read with nothing left,
// reads what is typed next, and counts and prints as a run given all of
// it at once; end_input makes the end final, as an empty input's. The
// character port waits too, and a stats run's counts match.
TEST_F(Playground, ConsoleRunWaitsAtAReadForMoreInput) {
  for (const bool stats : {false, true}) {
    output.clear();
    playground::run_start("prog.mips", doubling, "4", -1, stats);
    const json whole = run_to_end(1000);
    const std::string whole_output = output;
    playground::run_start("prog.mips", doubling, "4 21 -3 0", -1, stats);
    const json prepared = run_to_end(1000);
    output.clear();
    playground::run_start("prog.mips", doubling, "4", -1, stats, true);
    json j = json::parse(playground::run_advance(1000));
    output += playground::take_output();
    EXPECT_TRUE(j["running"].get<bool>());
    EXPECT_EQ(j["waiting"], "int");
    EXPECT_EQ(j["state"]["pc"], 0);
    EXPECT_EQ(output, "8 ");
    // A slice while nothing came waits again at the same read.
    j = json::parse(playground::run_advance(1000));
    EXPECT_EQ(j["waiting"], "int");
    playground::give_input(" 21\n");
    j = json::parse(playground::run_advance(1000));
    EXPECT_EQ(j["waiting"], "int");
    playground::give_input("-3 0\n");
    const json end = run_to_end(1000);
    EXPECT_EQ(output, "8 42 -6 ");
    EXPECT_EQ(end["status"], 0);
    EXPECT_EQ(end["steps"], prepared["steps"]);
    EXPECT_EQ(end["report"], prepared["report"]) << "stats " << stats;

    output.clear();
    playground::run_start("prog.mips", doubling, "4", -1, stats, true);
    EXPECT_EQ(json::parse(playground::run_advance(1000))["waiting"], "int");
    playground::end_input();
    const json ended = run_to_end(1000);
    EXPECT_EQ(output, whole_output);
    EXPECT_EQ(ended["steps"], whole["steps"]);
    EXPECT_EQ(ended["report"], whole["report"]);
  }

  const char* const echo =
      "again:  lb $1, &fffe($0)\n"
      "        sb $1, &fffd($0)\n"
      "        j again\n"
      "end\n";
  output.clear();
  playground::run_start("prog.mips", echo, "", -1, false, true);
  EXPECT_EQ(json::parse(playground::run_advance(100))["waiting"], "char");
  playground::give_input("ok");
  EXPECT_EQ(json::parse(playground::run_advance(100))["waiting"], "char");
  output += playground::take_output();
  EXPECT_EQ(output, "ok");
}

// A debug session waits as a Run does: a Continue and a Step stop at the
// read with reason "input", not counting it, and go on once it is given;
// a Step over left at a read goes on to its line.
TEST_F(Playground, ConsoleDebugSessionWaitsAtARead) {
  playground::debug_start("prog.mips", doubling, "", -1, "[]", true);
  json stop = json::parse(playground::debug_step());
  EXPECT_EQ(stop["stop"]["reason"], "input");
  EXPECT_EQ(stop["stop"]["waiting"], "int");
  EXPECT_EQ(stop["stop"]["steps"], 0);
  EXPECT_FALSE(stop["stop"]["ended"].get<bool>());
  playground::give_input("5\n");
  stop = json::parse(playground::debug_step());
  EXPECT_EQ(stop["stop"]["reason"], "step");
  EXPECT_EQ(stop["state"]["regs"][1], 5);
  stop = json::parse(playground::debug_resume(-1));
  EXPECT_EQ(stop["stop"]["reason"], "input");
  EXPECT_EQ(stop["stop"]["pc"], 0);
  EXPECT_EQ(stop["stop"]["steps"], 7);
  EXPECT_EQ(playground::take_output(), "10 ");
  playground::give_input("0\n");
  stop = json::parse(playground::debug_resume(-1));
  EXPECT_TRUE(stop["stop"]["ended"].get<bool>());
  EXPECT_EQ(stop["stop"]["steps"], 7 + 3);

  // A restart reads the input it was started with, not what was typed.
  playground::debug_restart();
  EXPECT_EQ(json::parse(playground::debug_next(100))["stop"]["reason"], "input");
  playground::give_input("2 0\n");
  stop = json::parse(playground::debug_resume(100));
  EXPECT_EQ(stop["stop"]["reason"], "step");
  EXPECT_EQ(stop["stop"]["line"], 2);
  EXPECT_EQ(stop["state"]["regs"][1], 2);

  // A Step over a call that reads waits inside the call, then comes back
  // to the line after it.
  const char* const calls =
      "        jal read\n"          // 1   0x00
      "        lw $1, &ffff($0)\n"  // 2   0x04
      "read:   lw $2, &fffc($0)\n"  // 3   0x08
      "        jr $31\n"            // 4   0x0c
      "end\n";
  playground::debug_start("prog.mips", calls, "", -1, "[]", true);
  stop = json::parse(playground::debug_next(100));
  EXPECT_EQ(stop["stop"]["reason"], "input");
  EXPECT_EQ(stop["stop"]["line"], 3);
  playground::give_input("9\n");
  stop = json::parse(playground::debug_resume(100));
  EXPECT_EQ(stop["stop"]["reason"], "step");
  EXPECT_EQ(stop["stop"]["line"], 2);
  EXPECT_EQ(stop["state"]["regs"][2], 9);
  EXPECT_EQ(stop["stop"]["steps"], 3);
}

// Step over in slices, as the page's worker runs it: debug_resume goes on
// with it to the line after the call; debug_pause stops one whose call
// never returns.
TEST_F(Playground, StepOverInSlices) {
  const char* const calls =
      "        jal twice\n"       // 1   0x00
      "        jal spin\n"        // 2   0x04
      "twice:  addi $4, $4, 3\n"  // 3   0x08
      "        add $4, $4, $4\n"  // 4   0x0c
      "        jr $31\n"          // 5   0x10
      "spin:   addi $1, $1, 1\n"  // 6   0x14
      "        j spin\n"          // 7   0x18
      "end\n";
  playground::debug_start("prog.mips", calls, "", -1, "[]");
  json stop = json::parse(playground::debug_next(2));
  int slices = 1;
  for (; stop["stop"]["reason"] == "slice"; ++slices) stop = json::parse(playground::debug_resume(2));
  EXPECT_EQ(slices, 2);
  EXPECT_EQ(stop["stop"]["reason"], "step");
  EXPECT_EQ(stop["stop"]["line"], 2);
  EXPECT_EQ(stop["state"]["regs"][4], 6);
  EXPECT_EQ(stop["state"]["changed"], json::array({4, 31}));

  stop = json::parse(playground::debug_next(1000));
  EXPECT_EQ(stop["stop"]["reason"], "slice");
  stop = json::parse(playground::debug_resume(1000));
  EXPECT_EQ(stop["stop"]["reason"], "slice");
  stop = json::parse(playground::debug_pause());
  EXPECT_EQ(stop["stop"]["reason"], "pause");
  EXPECT_EQ(stop["stop"]["steps"], 4 + 2000);
  EXPECT_GE(stop["stop"]["line"], 6);
}

// What a run does in vain (the end of its input, a port the wrong way
// round, a word that is no instruction) and how it ends (a fault, the step
// limit) are reported by a debug session as by a Run: the same lines,
// whether it goes at once or one step at a time.
TEST_F(Playground, DebugReportsWhatARunReports) {
  struct Case {
    const char* what;
    const char* text;
    const char* input;
    int64_t max_steps;
    const char* expected;  // a line the report has
  };
  const Case cases[] = {
      {"the input's end and the ports",
       "        lw $1, &fffc($0)\n"
       "        lw $3, &fffb($0)\n"
       "        sw $1, &fffc($0)\n"
       "        lw $1, &ffff($0)\n"
       "end\n",
       "", -1, "prog.mips: note: the program read past the end of its input at line 1"},
      {"a word that is no instruction", "        j data\ndata:   .int -1\nend\n", "", -1,
       "prog.mips:2:9: warning: Opcode non riconosciuto: the word &ffffffff at 0x0004"},
      {"the step limit", doubling, "1 1 1 1 1 1", 10, "prog.mips:4:9: error: the program did not stop within 10 steps"},
  };
  for (const Case& c : cases) {
    playground::run_start("prog.mips", c.text, c.input, c.max_steps, false);
    const std::string run_report = run_to_end(1000)["report"];
    EXPECT_NE(run_report.find(c.expected), std::string::npos) << c.what << ": " << run_report;
    for (const bool stepping : {false, true}) {
      playground::debug_start("prog.mips", c.text, c.input, c.max_steps, "[]");
      std::string report;
      for (;;) {
        const json stop = json::parse(stepping ? playground::debug_step() : playground::debug_resume(-1));
        report += stop["report"].get<std::string>();
        if (stop["stop"]["ended"].get<bool>()) break;
      }
      EXPECT_EQ(report, run_report) << c.what << (stepping ? ", by steps" : ", at once");
    }
  }
}

// The .regs lines stop the session as breakpoints, set or not by the page.
TEST_F(Playground, RegsLinesAreBreakpoints) {
  const char* const counting =
      "        ori $2, $0, 2\n"     // 1
      "        .regs\n"             // 2
      "loop:   addi $2, $2, -1\n"   // 3
      "        bne $2, $0, loop\n"  // 4
      "        lw $1, &ffff($0)\n"  // 5
      "end\n";
  const json start = json::parse(playground::debug_start("prog.mips", counting, "", -1, "[]"));
  EXPECT_EQ(start["regs"], json::array({3}));
  json stop = json::parse(playground::debug_resume(-1));
  EXPECT_EQ(stop["stop"]["reason"], "breakpoint");
  EXPECT_EQ(stop["stop"]["line"], 3);
  EXPECT_EQ(stop["state"]["regs"][2], 2);
  // New breakpoints from the page, then none: the .regs line stays.
  EXPECT_EQ(json::parse(playground::debug_breakpoints(R"([{"line": 5}])"))["lines"], json::array({5}));
  EXPECT_TRUE(json::parse(playground::debug_breakpoints("[]"))["errors"].empty());
  stop = json::parse(playground::debug_resume(-1));
  EXPECT_EQ(stop["stop"]["line"], 3);
  EXPECT_EQ(stop["state"]["regs"][2], 1);
  stop = json::parse(playground::debug_resume(-1));
  EXPECT_TRUE(stop["stop"]["ended"].get<bool>());
  EXPECT_EQ(json::parse(playground::debug_start("prog.mips", doubling, "", -1, "[]"))["regs"], json::array());
}

// Step out, at once and in slices: the calls that have not returned,
// innermost first, with the line each was called from.
TEST_F(Playground, StepOut) {
  const char* const nested =
      "        jal outer\n"         // 1   0x00
      "        lw $1, &ffff($0)\n"  // 2   0x04
      "outer:  add $20, $31, $0\n"  // 3   0x08
      "        jal inner\n"         // 4   0x0c
      "        jr $20\n"            // 5   0x10
      "inner:  addi $4, $4, 1\n"    // 6   0x14
      "        addi $4, $4, 1\n"    // 7   0x18
      "        jr $31\n"            // 8   0x1c
      "end\n";
  const json start = json::parse(playground::debug_start("prog.mips", nested, "", -1, "[]"));
  EXPECT_EQ(start["state"]["calls"], json::array());
  json stop;
  for (int i = 0; i < 3; ++i) stop = json::parse(playground::debug_step());
  EXPECT_EQ(stop["stop"]["line"], 6);
  EXPECT_EQ(stop["state"]["calls"], json::parse(R"([{"name": "inner", "target": 20, "line": 4},
                                                    {"name": "outer", "target": 8, "line": 1}])"));
  // Out of inner in slices of one step: debug_resume goes on with the
  // step out, through inner's three instructions.
  stop = json::parse(playground::debug_finish(1));
  int slices = 1;
  for (; stop["stop"]["reason"] == "slice"; ++slices) stop = json::parse(playground::debug_resume(1));
  EXPECT_EQ(slices, 3);
  EXPECT_EQ(stop["stop"]["reason"], "step");
  EXPECT_EQ(stop["stop"]["line"], 5);
  EXPECT_EQ(stop["state"]["regs"][4], 2);
  EXPECT_EQ(stop["state"]["calls"], json::parse(R"([{"name": "outer", "target": 8, "line": 1}])"));
  // Out of outer at once.
  stop = json::parse(playground::debug_finish(-1));
  EXPECT_EQ(stop["stop"]["reason"], "step");
  EXPECT_EQ(stop["stop"]["line"], 2);
  EXPECT_EQ(stop["state"]["calls"], json::array());
  EXPECT_FALSE(stop["stop"]["ended"].get<bool>());
}

TEST_F(Playground, MemoryView) {
  playground::debug_start("prog.mips", doubling, "", -1, "[]");
  // Around a label: the stretch starts a little before it, on a word.
  json view = json::parse(playground::memory_json("table", 16));
  ASSERT_FALSE(view.contains("error"));
  EXPECT_EQ(view["address"], 0x20 - 4);
  EXPECT_EQ(view["kinds"], "ppppddddd       ");
  EXPECT_EQ(view["labels"][4], "table");
  EXPECT_EQ(view["bytes"][4], 7);
  EXPECT_EQ(view["bytes"][8], 1);
  // The same by number, in each way of writing one.
  for (const char* where : {"32", "&20", "0x20"})
    EXPECT_EQ(json::parse(playground::memory_json(where, 16))["address"], 0x1c) << where;
  // Near the top of memory the stretch ends at its end, over the ports.
  view = json::parse(playground::memory_json("&ffff", 16));
  EXPECT_EQ(view["address"], MEMORY_SIZE - 16);
  EXPECT_EQ(view["kinds"].get<std::string>().substr(16 - 5), "ooooo");
  for (const char* where : {"nolabel", "&10000", "0x", ""})
    EXPECT_TRUE(json::parse(playground::memory_json(where, 16)).contains("error")) << where;
}

}  // namespace

namespace {

// The page's check: every error of the file, each note with the line and
// column counted as the diagnostic's own, none where there is none.
// The whole memory's map agrees with the stretch's kinds, and a word and a
// byte written while debugging are what the program then reads; nothing
// is written without a debug session or past the end of memory.
TEST_F(Playground, ProgramMapAndMemoryWrites) {
  playground::debug_start("prog.mips", doubling, "", -1, "[]");
  const json map = json::parse(playground::program_map_json());
  const std::string kinds = map["kinds"];
  ASSERT_EQ(kinds.size(), MEMORY_SIZE);
  EXPECT_EQ(kinds.substr(0x1c, 16), "ppppddddd       ");
  EXPECT_EQ(kinds.substr(MEMORY_SIZE - 5), "ooooo");
  EXPECT_EQ(map["labels"], json::parse(R"([{"name": "again", "address": 0}, {"name": "done", "address": 28},
                                            {"name": "table", "address": 32}])"));

  EXPECT_TRUE(json::parse(playground::memory_write(0x20, 0x11223344, 4))["ok"].get<bool>());
  EXPECT_TRUE(json::parse(playground::memory_write(0x25, 0xab, 1))["ok"].get<bool>());
  const uint8_t* bytes = playground::memory_bytes();
  EXPECT_EQ(bytes[0x20], 0x44);
  EXPECT_EQ(bytes[0x23], 0x11);
  EXPECT_EQ(bytes[0x25], 0xab);
  EXPECT_TRUE(json::parse(playground::memory_write(MEMORY_SIZE - 2, 1, 4)).contains("error"));
  playground::stop();
  EXPECT_TRUE(json::parse(playground::memory_write(0x20, 1, 4)).contains("error"));
}

// The reference has a row for every instruction with the fields it reads
// and writes, every directive and port, and the dialect's differences.
TEST_F(Playground, ReferenceFromTheTables) {
  const json reference = json::parse(playground::reference_json());
  ASSERT_EQ(reference["instructions"].size(), static_cast<std::size_t>(OPCODE_COUNT));
  const auto row = [&reference](const std::string& mnemonic) {
    for (const json& r : reference["instructions"])
      if (r["mnemonic"] == mnemonic) return r;
    return json();
  };
  // [mnemonic, selector, subcode, reads, writes]
  const char* const cases[][5] = {
      {"add", "funct", "32", R"(["rs","rt"])", R"(["rd"])"},
      {"lw", "opcode", "0", R"(["rs"])", R"(["rt"])"},
      {"sw", "opcode", "0", R"(["rs","rt"])", "[]"},
      {"lui", "opcode", "0", R"(["rt"])", R"(["rt"])"},
      {"mult", "funct", "24", R"(["rs","rt"])", R"(["hi","lo"])"},
      {"mflo", "funct", "17", R"(["lo"])", R"(["rd"])"},
      {"jal", "opcode", "0", "[]", R"(["31"])"},
      {"bgezal", "rt", "17", R"(["rs"])", R"(["31"])"},
  };
  for (const auto& c : cases) {
    const json r = row(c[0]);
    ASSERT_TRUE(r.is_object()) << c[0];
    EXPECT_EQ(r["selector"], c[1]) << c[0];
    EXPECT_EQ(r["subcode"], std::stoi(c[2])) << c[0];
    EXPECT_EQ(r["reads"], json::parse(c[3])) << c[0];
    EXPECT_EQ(r["writes"], json::parse(c[4])) << c[0];
    EXPECT_EQ(r["text"].get<std::string>().rfind(std::string("**") + c[0] + " ", 0), 0u) << c[0];
  }
  EXPECT_EQ(row("lhu")["width"], 2);
  EXPECT_EQ(reference["directives"].size(), static_cast<std::size_t>(DIRECTIVE_COUNT));
  EXPECT_EQ(reference["ports"].size(), 5u);
  EXPECT_EQ(reference["ports"][4]["address"], IO_EXIT);
  const std::string differences = reference["differences"].dump();
  EXPECT_NE(differences.find("no delay slot"), std::string::npos);
  EXPECT_NE(differences.find("every comparison is unsigned"), std::string::npos);
  bool syscall = false;
  for (const json& f : reference["foreign"]) syscall |= f["word"] == "syscall";
  EXPECT_TRUE(syscall);
}

// The trace of each word as mips -d prints it, with each token's place;
// a source that fails gives the words before the failure.
TEST_F(Playground, TraceAsTheDebugModePrintsIt) {
  json words = json::parse(playground::trace_json("add $1, $2, $3\nfar:  lw $4, 8($5)\n  j far\nend\n"));
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0]["word"], 0x00620820u);
  EXPECT_EQ(words[0]["trace"], "\tM 00620820 [0] Codice Macchina");
  EXPECT_EQ(words[0]["tokens"][0]["trace"], "\tT   add (0) [00000000] Istruzione");
  EXPECT_EQ(words[0]["tokens"][2]["role"], " Parametro 2");
  EXPECT_EQ(words[1]["line"], 2);
  EXPECT_EQ(words[1]["address"], 4);
  EXPECT_EQ(words[1]["tokens"][0]["column"], 7);
  EXPECT_EQ(words[1]["tokens"][2]["trace"], "\tT     8 (6) [00000008] Parametro 2");
  EXPECT_EQ(words[2]["trace"], "\tM 08000001 [8] Codice Macchina");
  words = json::parse(playground::trace_json("ori $1, $0, 1\nadd $3, $1, 2\nend\n"));
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0]["word"], 0x34010001u);
}

TEST_F(Playground, CheckGivesEveryErrorWithItsNotes) {
  const json j =
      json::parse(playground::check_json("prog.mips", "  j later\n  add $1 , $2, $3\n  nop\nlater: j later\nend\n"));
  EXPECT_FALSE(j["ok"].get<bool>());
  const json& d = j["diagnostics"];
  ASSERT_EQ(d.size(), 2u) << d.dump();
  EXPECT_EQ(d[0]["line"], 2);
  EXPECT_EQ(d[0]["column"], 10);
  EXPECT_EQ(d[0]["severity"], "error");
  EXPECT_EQ(d[0]["notes"],
            json::parse(R"([{"line": 1, "column": 5, "message": "the search for 'later' stopped here"}])"));
  EXPECT_EQ(d[1]["severity"], "warning");
  EXPECT_EQ(d[1]["line"], 3);
  ASSERT_EQ(d[1]["notes"].size(), 1u);
  EXPECT_EQ(d[1]["notes"][0]["line"], 3);
  EXPECT_EQ(d[1]["notes"][0]["column"], 3);
  EXPECT_FALSE(
      json::parse(playground::check_json("prog.mips", "  add $1 , $2, $3\nend\n"))["diagnostics"][0].contains("notes"));
}

}  // namespace

namespace {

// The page's hover: the language server's text for the word under a line
// and column, with the word's columns; nothing off the words.
TEST_F(Playground, HoverGivesTheWordsTextAndColumns) {
  const std::string source = "loop:  addi $3, $3, 1\n  beq $0, $0, loop  # again\nend\n";
  struct Case {
    uint32_t line, column;
    const char* starts;  // the hover text's start; nullptr: no hover
    uint32_t from, to;
  };
  const Case cases[] = {
      {1, 1, "**label loop** at 0x0000 (0), defined on line 1; used on line 2", 1, 5},
      {1, 9, "**addi ", 8, 12},
      {1, 14, "**register 3**", 13, 15},
      {1, 21, "**1** = 1 = 0x1", 21, 22},
      {2, 16, "**label loop**", 15, 19},
      {2, 6, "**beq ", 3, 6},
      {2, 24, nullptr, 0, 0},  // in the comment
      {1, 6, nullptr, 0, 0},   // between words
      {9, 1, nullptr, 0, 0},   // past the last line
      {0, 0, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    const json j = json::parse(playground::hover_json("prog.mips", source, c.line, c.column));
    if (c.starts == nullptr) {
      EXPECT_EQ(j, json::object()) << c.line << ":" << c.column;
      continue;
    }
    ASSERT_TRUE(j.contains("text")) << c.line << ":" << c.column << " " << j.dump();
    EXPECT_EQ(j["text"].get<std::string>().rfind(c.starts, 0), 0u) << j["text"];
    EXPECT_EQ(j["line"], c.line);
    EXPECT_EQ(j["from"], c.from) << c.line << ":" << c.column;
    EXPECT_EQ(j["to"], c.to) << c.line << ":" << c.column;
  }
}

}  // namespace
