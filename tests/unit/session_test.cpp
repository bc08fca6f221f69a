// The debug session: loads, runs to breakpoints (by address, line, label,
// with conditions, temporary), steps, steps over calls (also recursive
// ones), watches, faults and the step limit with mipsx run's statuses,
// slices and pauses (also of next and run_to), the program's input and output through callbacks, and
// the same stops through translated code and through the interpreter.
#include "session/debug_session.h"
#include "test_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "isa/machine.h"
#include "runner/run.h"
#include "test_fixture.h"

namespace {

using session::DebugSession;
using session::REG_HI;
using session::REG_LO;
using session::REG_PC;
using session::SessionOptions;
using session::StopInfo;
using session::StopReason;

class Session : public ToolStateTest {
 protected:
  // Loads text with the output collected in output.
  bool load(const std::string& text, SessionOptions options = {}) {
    options.output = [this](const char* data, std::size_t size) { output.append(data, size); };
    return s.load_text("prog.mips", text, std::move(options));
  }
  DebugSession s;
  std::string output;
};

// Counts $1 from 1 to 10 summing into $3, prints the sum and a line feed.
const char* const loop_program =
    "        ori $2, $0, 10\n"     // 1   0x00
    "again:  addi $1, $1, 1\n"     // 2   0x04
    "        addu $3, $3, $1\n"    // 3   0x08
    "        bne $1, $2, again\n"  // 4   0x0c
    "        sw $3, &fffb($0)\n"   // 5   0x10
    "        ori $4, $0, 10\n"     // 6   0x14
    "        sb $4, &fffd($0)\n"   // 7   0x18
    "        lw $0, &ffff($0)\n"   // 8   0x1c
    "end\n";

// Recursive Fibonacci as in bench/programs/fib.mips, of 10.
const char* const fib_program =
    "        ori $29, $0, &f000\n"   // 1   0x00
    "        ori $4, $0, 10\n"       // 2   0x04
    "        jal fib\n"              // 3   0x08
    "        sw $2, &fffb($0)\n"     // 4   0x0c
    "        lw $0, &ffff($0)\n"     // 5   0x10
    "fib:    slti $8, $4, 2\n"       // 6   0x14
    "        beq $8, $0, recurse\n"  // 7   0x18
    "        or $2, $4, $0\n"        // 8   0x1c
    "        jr $31\n"               // 9   0x20
    "recurse: addi $29, $29, -12\n"  // 10  0x24
    "        sw $31, 0($29)\n"       // 11  0x28
    "        sw $4, 4($29)\n"        // 12  0x2c
    "        sw $16, 8($29)\n"       // 13  0x30
    "        addi $4, $4, -1\n"      // 14  0x34
    "        jal fib\n"              // 15  0x38
    "        or $16, $2, $0\n"       // 16  0x3c
    "        addi $4, $4, -1\n"      // 17  0x40
    "        jal fib\n"              // 18  0x44
    "        addu $2, $2, $16\n"     // 19  0x48
    "        lw $31, 0($29)\n"       // 20  0x4c
    "        lw $4, 4($29)\n"        // 21  0x50
    "        lw $16, 8($29)\n"       // 22  0x54
    "        addi $29, $29, 12\n"    // 23  0x58
    "        jr $31\n"               // 24  0x5c
    "end\n";

TEST_F(Session, RunsToTheExitPortWithTheOutputThroughTheCallback) {
  ASSERT_TRUE(load(loop_program));
  EXPECT_EQ(s.last_stop().reason, StopReason::entry);
  EXPECT_EQ(s.last_stop().line, 1u);
  const StopInfo stop = s.resume();
  EXPECT_EQ(stop.reason, StopReason::exited);
  EXPECT_EQ(stop.exit_status, 0);
  EXPECT_TRUE(s.ended());
  EXPECT_EQ(output, "55\n");
  EXPECT_EQ(s.register_value(3), 55u);
  // The state stays; another run gives the same end without running.
  EXPECT_EQ(s.resume().reason, StopReason::exited);
  EXPECT_EQ(output, "55\n");
}

TEST_F(Session, AFailedAssemblyKeepsItsDiagnostics) {
  EXPECT_FALSE(load("        add $1, $2\nend\n"));
  EXPECT_FALSE(s.loaded());
  ASSERT_NE(s.assembly(), nullptr);
  EXPECT_FALSE(s.assembly()->diagnostics().empty());
}

// The lines a learner's editor shows (mipsx debug's count and list): the
// line end that ends the file starts no line; an empty line before it is
// a line.
TEST_F(Session, TheSourceHasTheLinesAnEditorShows) {
  const struct {
    const char* text;
    uint32_t lines;
  } cases[] = {
      {"end\n", 1},
      {"end", 1},
      {"end\n\n", 2},
      {"        ori $1, $0, 1\nend\n", 2},
      {"        ori $1, $0, 1\r\nend\r\n", 2},
      {"        ori $1, $0, 1\nend\n# after the end\n", 3},
  };
  for (const auto& c : cases) {
    load(c.text);
    ASSERT_NE(s.assembly(), nullptr);
    EXPECT_EQ(s.assembly()->text_line_count(), c.lines) << c.text;
  }
}

TEST_F(Session, BreakpointsByLabelLineAndAddress) {
  ASSERT_TRUE(load(loop_program));
  std::string error;
  const int at_label = s.add_breakpoint_at("again", std::nullopt, false, &error);
  ASSERT_NE(at_label, 0) << error;
  EXPECT_EQ(s.breakpoints().back().address, 0x04u);
  EXPECT_EQ(s.breakpoints().back().line, 2u);
  StopInfo stop = s.resume();
  EXPECT_EQ(stop.reason, StopReason::breakpoint);
  EXPECT_EQ(stop.breakpoint_id, at_label);
  EXPECT_EQ(stop.pc, 0x04u);
  EXPECT_EQ(stop.line, 2u);
  EXPECT_TRUE(s.remove_breakpoint(at_label));

  const int at_line = s.add_breakpoint_at("5", std::nullopt, false, &error);
  ASSERT_NE(at_line, 0) << error;
  const int at_address = s.add_breakpoint_at("*&18", std::nullopt, false, &error);
  ASSERT_NE(at_address, 0) << error;
  stop = s.resume();
  EXPECT_EQ(stop.reason, StopReason::breakpoint);
  EXPECT_EQ(stop.breakpoint_id, at_line);
  EXPECT_EQ(stop.pc, 0x10u);
  EXPECT_EQ(s.register_value(1), 10u);
  stop = s.resume();
  EXPECT_EQ(stop.breakpoint_id, at_address);
  EXPECT_EQ(stop.line, 7u);
  EXPECT_EQ(s.breakpoints()[0].hits, 1u);
  EXPECT_EQ(s.resume().reason, StopReason::exited);
  s.restart();
  EXPECT_EQ(s.breakpoints()[0].hits, 0u);

  EXPECT_EQ(s.add_breakpoint_at("nowhere", std::nullopt, false, &error), 0);
  EXPECT_NE(error.find("no label"), std::string::npos);
  EXPECT_EQ(s.add_breakpoint_at("40", std::nullopt, false, &error), 0);
  EXPECT_NE(error.find("no code on line 40"), std::string::npos);
  EXPECT_EQ(s.add_breakpoint_at("*&10000", std::nullopt, false, &error), 0);
}

TEST_F(Session, ALineWithoutCodeTakesTheNextStatement) {
  ASSERT_TRUE(load("# a comment\n\nstart:  ori $1, $0, 1\n        lw $0, &ffff($0)\nend\n"));
  EXPECT_EQ(s.pc_of_line(1), 0u);
  EXPECT_EQ(s.pc_of_line(4), 4u);
  EXPECT_FALSE(s.pc_of_line(5).has_value());
  EXPECT_EQ(s.line_of(0), 3u);
  EXPECT_EQ(s.line_of(5), 4u);
  EXPECT_EQ(s.label_address("start"), 0u);
  EXPECT_EQ(s.label_at(0), "start");
  EXPECT_EQ(s.line_text(3), "start:  ori $1, $0, 1");
}

TEST_F(Session, ABreakpointAtTheEntryStopsTheFirstRun) {
  ASSERT_TRUE(load(loop_program));
  const int id = s.add_breakpoint(0);
  StopInfo stop = s.resume();
  EXPECT_EQ(stop.reason, StopReason::breakpoint);
  EXPECT_EQ(stop.breakpoint_id, id);
  EXPECT_EQ(stop.steps, 0u);
  EXPECT_EQ(s.resume().reason, StopReason::exited);
}

TEST_F(Session, ConditionsCompareUnsigned) {
  ASSERT_TRUE(load(loop_program));
  std::string error;
  auto condition = session::parse_condition("$1==7", &error);
  ASSERT_TRUE(condition) << error;
  EXPECT_EQ(condition->text, "$1 == 7");
  s.add_breakpoint(0x08, condition);
  StopInfo stop = s.resume();
  EXPECT_EQ(stop.reason, StopReason::breakpoint);
  EXPECT_EQ(s.register_value(1), 7u);
  s.clear_breakpoints();
  // $1 against a register, then against &hex.
  s.add_breakpoint(0x08, session::parse_condition("$1 >= $2", &error));
  stop = s.resume();
  EXPECT_EQ(s.register_value(1), 10u);
  s.clear_breakpoints();
  s.restart();
  s.add_breakpoint(0x08, session::parse_condition("$1 > &4", &error));
  stop = s.resume();
  EXPECT_EQ(s.register_value(1), 5u);
  s.clear_breakpoints();
  // -1 is 0xffffffff: nothing is above it, unsigned.
  s.add_breakpoint(0x08, session::parse_condition("$1 > -1", &error));
  EXPECT_EQ(s.resume().reason, StopReason::exited);

  EXPECT_FALSE(session::parse_condition("$1 =< 3", &error));
  EXPECT_FALSE(session::parse_condition("1 == 3", &error));
  EXPECT_FALSE(session::parse_condition("$40 == 3", &error));
  EXPECT_FALSE(session::parse_condition("$1 == x", &error));
  EXPECT_FALSE(session::parse_condition("$1 ==", &error));
  EXPECT_NE(error.find("$R OP VALUE"), std::string::npos);
  ASSERT_TRUE(session::parse_condition("$hi != $lo", &error));
  ASSERT_TRUE(session::parse_condition(" $31 <= &FFFF ", &error));
}

TEST_F(Session, ATemporaryBreakpointGoesWhenItStops) {
  ASSERT_TRUE(load(loop_program));
  s.add_breakpoint(0x04, std::nullopt, true);
  EXPECT_EQ(s.resume().reason, StopReason::breakpoint);
  EXPECT_TRUE(s.breakpoints().empty());
  EXPECT_EQ(s.resume().reason, StopReason::exited);
}

TEST_F(Session, StepsOneInstructionAndTellsWhatChanged) {
  ASSERT_TRUE(load(loop_program));
  StopInfo stop = s.step();
  EXPECT_EQ(stop.reason, StopReason::step);
  EXPECT_EQ(stop.pc, 4u);
  EXPECT_EQ(stop.line, 2u);
  EXPECT_EQ(s.changed_registers(), std::vector<int>{2});
  stop = s.step(3);
  EXPECT_EQ(stop.pc, 4u);  // the branch went back
  EXPECT_EQ(s.changed_registers(), (std::vector<int>{1, 3}));
  EXPECT_EQ(stop.steps, 4u);
  // A breakpoint met after the first instruction stops a step of several.
  s.add_breakpoint(0x0c);
  stop = s.step(10);
  EXPECT_EQ(stop.reason, StopReason::breakpoint);
  EXPECT_EQ(stop.pc, 0x0cu);
}

TEST_F(Session, NextStepsOverARecursiveCall) {
  ASSERT_TRUE(load(fib_program));
  // The outer call, from the top.
  s.step(2);
  ASSERT_EQ(s.register_value(REG_PC), 0x08u);
  StopInfo stop = s.next();
  EXPECT_EQ(stop.reason, StopReason::step);
  EXPECT_EQ(stop.pc, 0x0cu);
  EXPECT_EQ(stop.line, 4u);
  EXPECT_EQ(s.register_value(2), 55u);

  // A call of fib inside fib, which calls itself and returns to the same
  // address on the way.
  s.restart();
  s.add_breakpoint(0x38, std::nullopt, true);
  ASSERT_EQ(s.resume().reason, StopReason::breakpoint);
  ASSERT_EQ(s.register_value(4), 9u);
  const uint32_t stack = s.register_value(29);
  stop = s.next();
  EXPECT_EQ(stop.reason, StopReason::step);
  EXPECT_EQ(stop.pc, 0x3cu);
  EXPECT_EQ(s.register_value(29), stack);
  EXPECT_EQ(s.register_value(2), 34u);  // fib(9)
  EXPECT_EQ(s.register_value(4), 9u);
  // An ordinary instruction is one step.
  stop = s.next(2);
  EXPECT_EQ(stop.pc, 0x44u);
  stop = s.next();
  EXPECT_EQ(stop.pc, 0x48u);
  EXPECT_EQ(s.register_value(2), 21u);  // fib(8)
  EXPECT_EQ(s.resume().reason, StopReason::exited);
  EXPECT_EQ(output, "55");
}

TEST_F(Session, NextStopsAtABreakpointInsideTheCall) {
  ASSERT_TRUE(load(fib_program));
  s.step(2);
  const int id = s.add_breakpoint(0x1c);  // fib(0) or fib(1)
  StopInfo stop = s.next();
  EXPECT_EQ(stop.reason, StopReason::breakpoint);
  EXPECT_EQ(stop.breakpoint_id, id);
}

TEST_F(Session, TheFibonacciBenchmarkProgram) {
  std::ifstream in(std::string(MIPS_SOURCE_DIR) + "/bench/programs/fib.mips");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t n = text.find("ori $4, $0, 35");
  ASSERT_NE(n, std::string::npos);
  text.replace(n, 14, "ori $4, $0, 20");
  ASSERT_TRUE(load(text));
  std::string error;
  // The recursive "jal fib" after "addi $4, $4, -1" in recurse.
  const uint32_t call = *s.label_address("recurse") + 20;
  ASSERT_EQ(s.disassemble_at(call), "jal fib # &001c");
  s.add_breakpoint(call, std::nullopt, true);
  ASSERT_EQ(s.resume().reason, StopReason::breakpoint);
  const StopInfo stop = s.next();
  EXPECT_EQ(stop.reason, StopReason::step);
  EXPECT_EQ(stop.pc, call + 4);
  EXPECT_EQ(s.register_value(2), 4181u);  // fib(19)
}

TEST_F(Session, RunToAnAddress) {
  ASSERT_TRUE(load(loop_program));
  StopInfo stop = s.run_to(0x14);
  EXPECT_EQ(stop.reason, StopReason::step);
  EXPECT_EQ(stop.pc, 0x14u);
  EXPECT_EQ(output, "55");
}

TEST_F(Session, AWatchStopsWhenTheRegisterChanges) {
  ASSERT_TRUE(load(loop_program));
  const int id = s.add_watch(3);
  ASSERT_NE(id, 0);
  StopInfo stop = s.resume();
  EXPECT_EQ(stop.reason, StopReason::watch);
  EXPECT_EQ(stop.watch_id, id);
  EXPECT_EQ(stop.watch_register, 3);
  EXPECT_EQ(stop.old_value, 0u);
  EXPECT_EQ(stop.new_value, 1u);
  EXPECT_EQ(stop.pc, 0x0cu);  // after the addu
  stop = s.resume();
  EXPECT_EQ(stop.old_value, 1u);
  EXPECT_EQ(stop.new_value, 3u);
  stop = s.step(5);  // a watch stops a step too
  EXPECT_EQ(stop.reason, StopReason::watch);
  EXPECT_EQ(stop.new_value, 6u);
  EXPECT_TRUE(s.remove_breakpoint(id));
  EXPECT_EQ(s.resume().reason, StopReason::exited);
  EXPECT_EQ(s.add_watch(REG_PC), 0);
  EXPECT_NE(s.add_watch(REG_HI), 0);
}

TEST_F(Session, AFaultEndsWithTheMessageAndStatusOfMipsxRun) {
  ASSERT_TRUE(load("        ori $1, $0, 1\n        lui $2, 1\n        lw $3, 0($2)\nend\n"));
  const StopInfo stop = s.resume();
  EXPECT_EQ(stop.reason, StopReason::fault);
  EXPECT_EQ(stop.exit_status, 2);
  EXPECT_EQ(stop.pc, 8u);
  EXPECT_EQ(stop.line, 3u);
  EXPECT_EQ(stop.fault_message, "Accesso fuori memoria: load at address 0x10000 by the instruction at 0x0008");
  EXPECT_EQ(s.register_value(1), 1u);
  EXPECT_EQ(s.step().reason, StopReason::fault);
}

TEST_F(Session, AStepFaultToo) {
  ASSERT_TRUE(load("        j &fff8\nend\n"));
  StopInfo stop = s.step();
  EXPECT_EQ(stop.reason, StopReason::step);
  stop = s.step(3);
  EXPECT_EQ(stop.reason, StopReason::fault);
  EXPECT_EQ(stop.exit_status, 2);
  EXPECT_EQ(stop.fault_message, "Accesso fuori memoria: no whole instruction word can be fetched at 0x10000");
}

TEST_F(Session, TheStepLimit) {
  SessionOptions options;
  options.max_steps = 1000;
  ASSERT_TRUE(load("again:  j again\nend\n", options));
  StopInfo stop = s.step(10);
  EXPECT_EQ(stop.reason, StopReason::step);
  stop = s.resume();
  EXPECT_EQ(stop.reason, StopReason::step_limit);
  EXPECT_EQ(stop.exit_status, 3);
  EXPECT_EQ(stop.steps, 1000u);
  EXPECT_EQ(stop.fault_message, "the program did not stop within 1000 steps; pc is 0x0000");
  s.restart();
  EXPECT_EQ(s.resume().steps, 1000u);
}

TEST_F(Session, SlicesAndPauses) {
  ASSERT_TRUE(load("        ori $1, $0, 0\nagain:  addi $1, $1, 1\n        j again\nend\n"));
  StopInfo stop = s.resume(1001);
  EXPECT_EQ(stop.reason, StopReason::slice);
  EXPECT_EQ(stop.steps, 1001u);
  EXPECT_EQ(s.register_value(1), 500u);
  EXPECT_EQ(s.changed_registers(), std::vector<int>{1});
  stop = s.resume(0);
  EXPECT_EQ(stop.reason, StopReason::slice);
  EXPECT_EQ(stop.steps, 1001u);
  stop = s.resume(4000000);  // longer than one chunk
  EXPECT_EQ(stop.reason, StopReason::slice);
  EXPECT_EQ(stop.steps, 4001001u);

  // A pause asked for while stopped stops the next run at once.
  s.request_pause();
  stop = s.resume();
  EXPECT_EQ(stop.reason, StopReason::pause);
  EXPECT_EQ(stop.steps, 4001001u);
  // From another thread while it runs.
  std::thread pauser([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s.request_pause();
  });
  stop = s.resume();
  pauser.join();
  EXPECT_EQ(stop.reason, StopReason::pause);
  EXPECT_GT(stop.steps, 4001001u);
  EXPECT_FALSE(stop.ended());
  // The same with a watch, tested at every step.
  s.add_watch(5);
  std::thread pauser2([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s.request_pause();
  });
  stop = s.resume();
  pauser2.join();
  EXPECT_EQ(stop.reason, StopReason::pause);
}

// A call that never returns: its next is sliced or paused, never ends.
const char* const endless_call_program =
    "        ori $29, $0, &8000\n"  // 1   0x00
    "        jal spin\n"            // 2   0x04
    "        lw $0, &ffff($0)\n"    // 3   0x08
    "spin:   addi $1, $1, 1\n"      // 4   0x0c
    "        j spin\n"              // 5   0x10
    "end\n";

TEST_F(Session, ANextIntoACallThatNeverReturnsIsSlicedAndPaused) {
  ASSERT_TRUE(load(endless_call_program));
  s.step();
  StopInfo stop = s.next(1, 1000);
  EXPECT_EQ(stop.reason, StopReason::slice);
  EXPECT_EQ(stop.steps, 1001u);
  EXPECT_TRUE(s.unfinished());
  stop = s.resume(3000000);  // the same next, over more than one chunk
  EXPECT_EQ(stop.reason, StopReason::slice);
  EXPECT_EQ(stop.steps, 3001001u);
  EXPECT_TRUE(s.unfinished());
  // A pause between slices ends the next where it is.
  s.request_pause();
  stop = s.resume(0);
  EXPECT_EQ(stop.reason, StopReason::pause);
  EXPECT_EQ(stop.steps, 3001001u);
  EXPECT_FALSE(s.unfinished());
  EXPECT_GE(stop.pc, 0x0cu);

  // Without slices a pause from another thread reaches it, and so run_to.
  for (const bool over_call : {true, false}) {
    s.restart();
    s.step();
    std::thread pauser([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      s.request_pause();
    });
    stop = over_call ? s.next() : s.run_to(0x08);
    pauser.join();
    EXPECT_EQ(stop.reason, StopReason::pause) << over_call;
    EXPECT_GT(stop.steps, 1u) << over_call;
    EXPECT_FALSE(s.unfinished()) << over_call;
  }
}

// A next or run_to in slices, each taken up by resume, stops where the
// whole call stops, with the same count of steps and the same registers
// marked changed, whatever the slice: through the recursive call of fib
// (which comes back to the address after it on its way), translated and
// interpreted.
TEST_F(Session, ANextInSlicesEndsWhereTheWholeNextEnds) {
  struct Case {
    const char* name;
    const char* program;
    uint32_t from;  // run to this address first
    int count;      // next count; 0 for run_to(to)
    uint32_t to;
  };
  const Case cases[] = {
      {"next over the recursive call", fib_program, 0x38, 1, 0x3c},
      {"next 3: the call and two more", fib_program, 0x38, 3, 0x44},
      {"next over the outer call", fib_program, 0x08, 1, 0x0c},
      {"run_to after a loop", loop_program, 0x00, 0, 0x14},
  };
  for (const Case& c : cases) {
    for (int translate = 1; translate >= 0; --translate) {
      output.clear();
      ASSERT_TRUE(load(c.program));
      s.set_interpret_only(!translate);
      auto whole = [&](int64_t slice) {
        s.restart();
        if (c.from != 0) s.run_to(c.from);
        return c.count == 0 ? s.run_to(c.to, slice) : s.next(c.count, slice);
      };
      const StopInfo once = whole(-1);
      ASSERT_EQ(once.reason, StopReason::step) << c.name;
      ASSERT_EQ(once.pc, c.to) << c.name;
      const uint32_t result = s.register_value(2);
      const std::vector<int> changed = s.changed_registers();
      for (const int64_t slice : {1, 7, 100, 5000}) {
        const std::string what =
            std::string(c.name) + ", slice " + std::to_string(slice) + (translate ? ", translated" : ", interpreted");
        StopInfo stop = whole(slice);
        int slices = 1;
        for (; stop.reason == StopReason::slice; ++slices) {
          EXPECT_TRUE(s.unfinished()) << what;
          stop = s.resume(slice);
        }
        EXPECT_FALSE(s.unfinished()) << what;
        EXPECT_EQ(stop.reason, StopReason::step) << what;
        EXPECT_EQ(stop.pc, c.to) << what;
        EXPECT_EQ(stop.steps, once.steps) << what;
        EXPECT_EQ(s.register_value(2), result) << what;
        EXPECT_EQ(s.changed_registers(), changed) << what;
        if (slice == 1) {
          EXPECT_GT(slices, 10) << what;
        }
      }
    }
    s.set_interpret_only(false);
  }
}

// What ends an unfinished next: a breakpoint inside the call, and any
// other run call, after which resume runs freely.
TEST_F(Session, AnUnfinishedNextEndsAtABreakpointOrAnotherCommand) {
  ASSERT_TRUE(load(fib_program));
  s.step(2);
  const int id = s.add_breakpoint(0x1c);  // fib(0) or fib(1)
  StopInfo stop = s.next(1, 3);
  ASSERT_EQ(stop.reason, StopReason::slice);
  stop = s.resume(1000);
  EXPECT_EQ(stop.reason, StopReason::breakpoint);
  EXPECT_EQ(stop.breakpoint_id, id);
  EXPECT_FALSE(s.unfinished());
  s.remove_breakpoint(id);
  EXPECT_EQ(s.resume().reason, StopReason::exited);

  s.restart();
  s.step(2);
  ASSERT_EQ(s.next(1, 10).reason, StopReason::slice);
  EXPECT_EQ(s.step().reason, StopReason::step);
  EXPECT_FALSE(s.unfinished());
  EXPECT_EQ(s.resume().reason, StopReason::exited);  // not at 0x0c
  EXPECT_EQ(output, "5555");
}

TEST_F(Session, InputFromACallbackAndFromAFile) {
  const char* echo =
      "        addi $3, $0, -1\n"
      "next:   lbu $1, &fffe($0)\n"
      "        beq $1, $3, done\n"
      "        sb $1, &fffd($0)\n"
      "        j next\n"
      "done:   lw $1, &ffff($0)\n"
      "end\n";
  SessionOptions options;
  std::string given = "typed";
  options.input = [&given](char* buffer, std::size_t capacity) -> std::size_t {
    const std::size_t n = std::min(capacity, given.size());
    given.copy(buffer, n);
    given.erase(0, n);
    return n;
  };
  ASSERT_TRUE(load(echo, options));
  EXPECT_EQ(s.resume().reason, StopReason::exited);
  EXPECT_EQ(output, "typed");

  const std::string path = ::testing::TempDir() + "session_input.txt";
  std::ofstream(path) << "from a file\n";
  output.clear();
  SessionOptions from_file;
  from_file.input_file = path;
  ASSERT_TRUE(load(echo, from_file));
  EXPECT_EQ(s.resume().reason, StopReason::exited);
  EXPECT_EQ(output, "from a file\n");
  // A restart reads the file again from its start.
  s.restart();
  EXPECT_EQ(s.resume().reason, StopReason::exited);
  EXPECT_EQ(output, "from a file\nfrom a file\n");
  std::remove(path.c_str());

  // No input at all: the port gives -1 at once.
  output.clear();
  ASSERT_TRUE(load(echo));
  EXPECT_EQ(s.resume().reason, StopReason::exited);
  EXPECT_EQ(output, "");

  SessionOptions missing;
  missing.input_file = ::testing::TempDir() + "no_such_file";
  EXPECT_FALSE(load(echo, missing));
  EXPECT_NE(s.load_error().find("cannot read input file"), std::string::npos);
}

TEST_F(Session, RestartKeepsBreakpointsAndGivesAFreshMachine) {
  ASSERT_TRUE(load(loop_program));
  s.add_breakpoint(0x10);
  s.resume();
  s.set_register(7, 1234);
  EXPECT_EQ(s.register_value(1), 10u);
  s.restart();
  EXPECT_EQ(s.last_stop().reason, StopReason::entry);
  EXPECT_EQ(s.register_value(1), 0u);
  EXPECT_EQ(s.register_value(7), 0u);
  EXPECT_EQ(s.register_value(REG_PC), 0u);
  EXPECT_EQ(s.resume().pc, 0x10u);
}

TEST_F(Session, RegistersAndMemory) {
  ASSERT_TRUE(load("        ori $1, $0, 5\n        lw $0, &ffff($0)\ndata:   .int &11223344\nend\n"));
  EXPECT_TRUE(s.set_register(1, 99));
  EXPECT_TRUE(s.set_register(REG_HI, 7));
  EXPECT_TRUE(s.set_register(REG_LO, 8));
  EXPECT_TRUE(s.set_register(0, 5));
  EXPECT_FALSE(s.set_register(35, 1));
  EXPECT_EQ(s.register_value(1), 99u);
  EXPECT_EQ(s.register_value(REG_HI), 7u);
  EXPECT_EQ(s.register_value(REG_LO), 8u);
  EXPECT_EQ(s.register_value(0), 0u);
  const uint32_t data = *s.label_address("data");
  EXPECT_EQ(s.read_memory(data, 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(s.read_memory(MEMORY_SIZE - 2, 8).size(), 2u);
  EXPECT_TRUE(s.read_memory(MEMORY_SIZE, 8).empty());
  // A store into the code is run as written.
  ASSERT_TRUE(s.write_memory(0, {0x07, 0x00, 0x01, 0x34}));  // ori $1, $0, 7
  EXPECT_EQ(s.disassemble_at(0), "ori $1, $0, 7");
  s.resume();
  EXPECT_EQ(s.register_value(1), 7u);
}

TEST_F(Session, ParsesRegistersAndNumbers) {
  EXPECT_EQ(session::parse_register("$0"), 0);
  EXPECT_EQ(session::parse_register("$31"), 31);
  EXPECT_EQ(session::parse_register("$HI"), REG_HI);
  EXPECT_EQ(session::parse_register("$lo"), REG_LO);
  EXPECT_EQ(session::parse_register("$pc"), REG_PC);
  EXPECT_FALSE(session::parse_register("$32"));
  EXPECT_FALSE(session::parse_register("5"));
  EXPECT_EQ(session::register_name(REG_HI), "$hi");
  EXPECT_EQ(session::parse_number("12"), 12u);
  EXPECT_EQ(session::parse_number("-1"), 0xffffffffu);
  EXPECT_EQ(session::parse_number("&ff"), 255u);
  EXPECT_EQ(session::parse_number("0x10"), 16u);
  EXPECT_FALSE(session::parse_number("4294967296"));
  EXPECT_FALSE(session::parse_number("&"));
  EXPECT_FALSE(session::parse_number("12a"));
}

TEST_F(Session, RunWarningsAreTakenOnce) {
  // The word at 0x04 runs twice (in the loop), the one at 0x10 once: each
  // address is told once, with its line.
  ASSERT_TRUE(
      load("        ori $1, $0, 2\n"
           "again:  .int &fc000000\n"
           "        addi $1, $1, -1\n"
           "        bne $1, $0, again\n"
           "        .int &fc000000\n"
           "        lw $0, &ffff($0)\n"
           "end\n"));
  EXPECT_EQ(s.resume().reason, StopReason::exited);
  const std::vector<session::RunNote> notes = s.take_run_notes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].kind, session::RunNoteKind::unknown_word);
  EXPECT_EQ(notes[0].address, 0x04u);
  EXPECT_EQ(notes[0].line, 2u);
  EXPECT_EQ(notes[1].address, 0x10u);
  EXPECT_EQ(notes[1].line, 5u);
  EXPECT_EQ(notes[0].text, "Opcode non riconosciuto: the word &fc000000 at 0x0004 is no instruction; it runs as add");
  EXPECT_TRUE(s.take_warnings().empty());
  EXPECT_TRUE(s.take_run_notes().empty());
}

// The same stops through translated code and through the interpreter.
TEST_F(Session, TheInterpreterStopsAlike) {
  std::vector<uint32_t> seen[2];
  for (int translate = 0; translate < 2; ++translate) {
    output.clear();
    ASSERT_TRUE(load(fib_program));
    s.set_interpret_only(!translate);
    s.add_breakpoint(0x48, session::parse_condition("$4 == 3", nullptr));
    // fib(5) runs 8 times in fib(10); there $2 is fib(3) at the addu.
    for (StopInfo stop = s.resume(); !stop.ended(); stop = s.resume()) seen[translate].push_back(s.register_value(2));
    EXPECT_EQ(seen[translate], std::vector<uint32_t>(8, 2)) << translate;
    EXPECT_EQ(output, "55");
  }
  s.set_interpret_only(false);
}

// Conditions the run tests itself (in translated code where it can) must
// stop exactly where a run of single steps that tests every breakpoint at
// every pc would: each relation, a register against a register, a constant
// past 2^31, two conditions at one address, a plain breakpoint beside a
// conditional one, and a condition on $hi, which the run leaves to the
// session's own test.
TEST_F(Session, ConditionsStopWhereSingleStepsWould) {
  struct Stop {
    uint32_t pc;
    uint32_t r4, r2;
    uint64_t steps;
    bool operator==(const Stop&) const = default;
  };
  using Marks = std::vector<std::pair<uint32_t, const char*>>;  // "" for no condition
  const std::vector<Marks> cases = {
      {{0x48, "$4 == 3"}},
      {{0x24, "$4 < 2"}},
      {{0x14, "$4 >= $8"}},
      {{0x3c, "$2 != $16"}},
      {{0x14, "$4 == 1"}, {0x14, "$4 == 0"}},
      {{0x14, ""}, {0x14, "$4 == 9"}},
      {{0x48, "$hi == 0"}},
      {{0x14, "$4 > -2"}},
      {{0x14, "$4 < -2"}},
      {{0x14, "$4 <= 1"}, {0x4c, "$2 > &7fffffff"}, {0x3c, "$31 == &3c"}},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    ASSERT_TRUE(load(fib_program));
    std::vector<std::pair<uint32_t, std::optional<session::Condition>>> marks;
    for (const auto& [address, text] : cases[n])
      marks.emplace_back(address, *text ? session::parse_condition(text, nullptr) : std::nullopt);
    // The reference: one step at a time, every breakpoint asked at every pc.
    std::vector<Stop> expected;
    s.set_interpret_only(true);
    for (StopInfo stop = s.step(); !stop.ended(); stop = s.step()) {
      const uint32_t pc = s.register_value(REG_PC);
      const bool fires = std::any_of(marks.begin(), marks.end(), [&](const auto& m) {
        return m.first == pc && (!m.second || m.second->holds(s.machine_state()));
      });
      if (fires) expected.push_back({pc, s.register_value(4), s.register_value(2), stop.steps});
    }
    for (int translate = 0; translate < 2; ++translate) {
      s.restart();
      s.clear_breakpoints();
      s.set_interpret_only(!translate);
      for (const auto& [address, condition] : marks) s.add_breakpoint(address, condition);
      std::vector<Stop> seen;
      for (StopInfo stop = s.resume(); !stop.ended(); stop = s.resume()) {
        EXPECT_EQ(stop.reason, StopReason::breakpoint);
        seen.push_back({stop.pc, s.register_value(4), s.register_value(2), stop.steps});
      }
      EXPECT_EQ(seen, expected) << "case " << n << ", translated " << translate;
    }
  }
  s.set_interpret_only(false);
}

}  // namespace

namespace {

struct Change {
  uint32_t pc;
  int reg;
  uint32_t old_value, new_value;
  bool operator==(const Change&) const = default;
};

// The changes of the registers, one step at a time, with no watch: what
// the watches must report.
std::vector<Change> changes_by_steps(DebugSession& s, const std::vector<int>& regs) {
  std::vector<Change> changes;
  s.restart();
  for (StopInfo stop = s.last_stop(); !stop.ended();) {
    std::vector<uint32_t> before;
    for (int r : regs) before.push_back(s.register_value(r));
    stop = s.step();
    for (std::size_t i = 0; i < regs.size(); ++i)
      if (s.register_value(regs[i]) != before[i] && !stop.ended())
        changes.push_back({stop.pc, regs[i], before[i], s.register_value(regs[i])});
  }
  return changes;
}

std::vector<Change> changes_by_watches(DebugSession& s, const std::vector<int>& regs) {
  std::vector<Change> changes;
  s.restart();
  for (int r : regs) s.add_watch(r);
  for (StopInfo stop = s.resume(); !stop.ended(); stop = s.resume()) {
    EXPECT_EQ(stop.reason, StopReason::watch);
    changes.push_back({stop.pc, stop.watch_register, stop.old_value, stop.new_value});
  }
  s.clear_watches();
  return changes;
}

}  // namespace

// Watches stop right after each instruction that changed the register,
// through translated code and through the interpreter alike: the links of
// calls, hi and lo, loads from the input port, an instruction that the
// program itself stores before running it.
TEST_F(Session, WatchesStopAfterEveryChange) {
  const char* const hi_lo =
      "        ori $1, $0, 7\n"
      "        ori $2, $0, 3\n"
      "        div $1, $2\n"
      "        mfhi $3\n"
      "        mult $1, $1\n"
      "        mflo $3\n"
      "        lw $4, &fffc($0)\n"
      "        lw $0, &ffff($0)\n"
      "end\n";
  const char* const rewritten =
      "        lui $1, &3405\n"
      "        ori $1, $1, 9\n"    // the word of "ori $5, $0, 9"
      "        sw $1, slot($0)\n"  // written over the slot before it runs
      "        ori $5, $0, 1\n"
      "slot:   .int 0\n"
      "        lw $0, &ffff($0)\n"
      "end\n";
  struct Case {
    const char* name;
    const char* program;
    std::vector<int> regs;
  };
  const Case cases[] = {
      {"fib links and stack", fib_program, {31, 29}},
      {"fib result", fib_program, {2}},
      {"hi, lo and a load", hi_lo, {REG_HI, REG_LO, 3, 4}},
      {"a stored instruction", rewritten, {5}},
  };
  for (const Case& c : cases) {
    SessionOptions options;
    options.input = [](char* buffer, std::size_t capacity) -> std::size_t {
      const char text[] = "42\n";
      const std::size_t n = std::min(capacity, sizeof text - 1);
      std::memcpy(buffer, text, n);
      return n;
    };
    ASSERT_TRUE(load(c.program, options)) << c.name;
    const std::vector<Change> expected = changes_by_steps(s, c.regs);
    EXPECT_FALSE(expected.empty()) << c.name;
    for (int translate = 1; translate >= 0; --translate) {
      s.set_interpret_only(!translate);
      EXPECT_EQ(changes_by_watches(s, c.regs), expected) << c.name << (translate ? " translated" : " interpreted");
    }
    s.set_interpret_only(false);
  }
  // The stored instruction is seen after it runs: $5 goes 1, then 9.
  ASSERT_TRUE(load(rewritten));
  const std::vector<Change> rewritten_changes = changes_by_watches(s, {5});
  ASSERT_EQ(rewritten_changes.size(), 2u);
  EXPECT_EQ(rewritten_changes[1], (Change{0x14, 5, 1, 9}));
}

// A loop of stores is taken one step at a time under a watch; a pause
// still reaches it.
TEST_F(Session, APauseReachesALoopOfWatchedSteps) {
  ASSERT_TRUE(load("again:  sw $1, &100($0)\n        j again\nend\n"));
  s.add_watch(1);
  std::thread pauser([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s.request_pause();
  });
  const StopInfo stop = s.resume();
  pauser.join();
  EXPECT_EQ(stop.reason, StopReason::pause);
  EXPECT_GT(stop.steps, 0u);
}

namespace {

// The calls of fib_program that have not returned, as call addresses,
// outermost first.
std::vector<uint32_t> calls_of(const DebugSession& s) {
  std::vector<uint32_t> calls;
  for (const session::Frame& f : s.frames()) calls.push_back(f.call);
  return calls;
}

}  // namespace

// The frames through recursion, in both engines: pushed by each call that
// links, popped by its return (also one that comes back into a deeper
// call's caller), and shown innermost first.
TEST_F(Session, TheBacktraceFollowsRecursion) {
  for (int translate = 0; translate < 2; ++translate) {
    output.clear();
    ASSERT_TRUE(load(fib_program));
    s.set_interpret_only(!translate);
    // fib(10) -> fib(9) -> fib(8) -> fib(7), at its first instruction.
    s.add_breakpoint(0x14, session::parse_condition("$4 == 7", nullptr));
    StopInfo stop = s.resume();
    ASSERT_EQ(stop.reason, StopReason::breakpoint) << translate;
    EXPECT_EQ(calls_of(s), (std::vector<uint32_t>{0x08, 0x38, 0x38, 0x38})) << translate;
    const std::vector<session::Frame>& frames = s.frames();
    EXPECT_EQ(frames[0].return_address, 0x0cu);
    EXPECT_EQ(frames[0].target, 0x14u);
    EXPECT_EQ(frames[0].stack, 0xf000u);
    EXPECT_EQ(frames[0].call_line, 3u);
    EXPECT_EQ(frames[0].target_line, 6u);
    EXPECT_EQ(frames[3].stack, 0xf000u - 3 * 12);
    const std::vector<session::BacktraceRow> rows = s.backtrace();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].pc, 0x14u);
    EXPECT_EQ(rows[0].line, 6u);
    EXPECT_EQ(rows[0].name, "fib");
    EXPECT_EQ(rows[3].pc, 0x38u);
    EXPECT_EQ(rows[3].line, 15u);
    EXPECT_EQ(rows[4].pc, 0x08u);
    EXPECT_EQ(rows[4].function, 0u);
    EXPECT_EQ(rows[4].name, "");
    // Where fib(9) has come back from its second call (fib(7), $4 back at
    // 7), the frames of all the calls below it have returned.
    s.clear_breakpoints();
    s.add_breakpoint(0x48, session::parse_condition("$4 == 7", nullptr));
    ASSERT_EQ(s.resume().reason, StopReason::breakpoint);
    EXPECT_EQ(calls_of(s), (std::vector<uint32_t>{0x08, 0x38})) << translate;
    // And where fib(10) has, only the outermost call is left.
    s.clear_breakpoints();
    s.add_breakpoint(0x48, session::parse_condition("$4 == 8", nullptr));
    ASSERT_EQ(s.resume().reason, StopReason::breakpoint);
    EXPECT_EQ(calls_of(s), (std::vector<uint32_t>{0x08})) << translate;
    // Back in the outermost code, none is left.
    s.clear_breakpoints();
    s.add_breakpoint(0x0c);
    ASSERT_EQ(s.resume().reason, StopReason::breakpoint);
    EXPECT_TRUE(s.frames().empty()) << translate;
    EXPECT_EQ(s.backtrace().size(), 1u);
    // A restart forgets them.
    s.restart();
    s.add_breakpoint(0x14);
    ASSERT_EQ(s.resume().reason, StopReason::breakpoint);
    EXPECT_EQ(calls_of(s), (std::vector<uint32_t>{0x08}));
    s.restart();
    EXPECT_TRUE(s.frames().empty());
  }
}

// Stepping one instruction at a time keeps them too: the call's frame is
// there once the jal has run, gone once the jr has come back.
TEST_F(Session, SteppingPushesAndPopsFrames) {
  ASSERT_TRUE(load(fib_program));
  s.add_breakpoint(0x08);  // the jal
  ASSERT_EQ(s.resume().reason, StopReason::breakpoint);
  EXPECT_TRUE(s.frames().empty());
  s.step();
  EXPECT_EQ(s.register_value(REG_PC), 0x14u);
  EXPECT_EQ(calls_of(s), (std::vector<uint32_t>{0x08}));
  // fib(10) runs 177 calls; step through them all to the return.
  StopInfo stop;
  do stop = s.step();
  while (stop.pc != 0x0c && !stop.ended());
  EXPECT_EQ(stop.pc, 0x0cu);
  EXPECT_TRUE(s.frames().empty());
}

// finish runs to the return of the innermost call, from nested calls, and
// without a call it does not run.
TEST_F(Session, FinishReturnsFromNestedCalls) {
  for (int translate = 0; translate < 2; ++translate) {
    output.clear();
    ASSERT_TRUE(load(fib_program));
    s.set_interpret_only(!translate);
    EXPECT_EQ(s.finish().reason, StopReason::entry);  // nothing to come back from
    EXPECT_EQ(s.last_stop().steps, 0u);
    s.add_breakpoint(0x14, session::parse_condition("$4 == 7", nullptr), true);
    ASSERT_EQ(s.resume().reason, StopReason::breakpoint);
    const uint32_t stack = s.frames().back().stack;
    StopInfo stop = s.finish();
    EXPECT_EQ(stop.reason, StopReason::step) << translate;
    EXPECT_EQ(stop.pc, 0x3cu);
    EXPECT_EQ(stop.line, 16u);
    EXPECT_EQ(s.register_value(29), stack);
    EXPECT_EQ(s.register_value(2), 13u);  // fib(7)
    EXPECT_EQ(s.frames().size(), 3u);
    // Out of fib(8), into fib(9) at its first call's return.
    stop = s.finish();
    EXPECT_EQ(stop.pc, 0x3cu);
    EXPECT_EQ(s.register_value(2), 21u);
    EXPECT_EQ(s.frames().size(), 2u);
    // A breakpoint inside the call stops the finish first.
    const int inside = s.add_breakpoint(0x1c);
    stop = s.finish();
    EXPECT_EQ(stop.reason, StopReason::breakpoint);
    EXPECT_EQ(stop.breakpoint_id, inside);
    s.remove_breakpoint(inside);
    // In slices: the finish goes on with resume.
    const uint32_t back = s.frames().back().stack;
    const std::size_t depth = s.frames().size();
    stop = s.finish(1);
    EXPECT_EQ(stop.reason, StopReason::slice);
    EXPECT_TRUE(s.unfinished());
    while (stop.reason == StopReason::slice) stop = s.resume(1);
    EXPECT_EQ(stop.reason, StopReason::step);
    EXPECT_EQ(s.register_value(29), back);
    EXPECT_EQ(s.frames().size(), depth - 1);
    while (!s.frames().empty()) stop = s.finish();
    EXPECT_EQ(stop.pc, 0x0cu);
    EXPECT_EQ(s.register_value(2), 55u);
    EXPECT_EQ(s.resume().reason, StopReason::exited);
  }
}

// A word of memory watched: a store that changes it stops the run with the
// old and new values (a byte store into it too); one that writes the same
// value does not, nor does a change made by the debugger.
TEST_F(Session, AMemoryWatchStopsWhenTheWordChanges) {
  const char* program =
      "        ori $1, $0, 5\n"     // 1 0x00
      "        sw $1, word($0)\n"   // 2 0x04
      "        sw $1, word($0)\n"   // 3 0x08  the same value
      "        sw $1, &24($0)\n"    // 4 0x0c  the word after it
      "        sb $1, &23($0)\n"    // 5 0x10  its last byte
      "        lw $0, &ffff($0)\n"  // 6 0x14
      "        .int 0\n"            // 7 0x18
      "        .int 0\n"            // 8 0x1c
      "word:   .int 7\n"            // 9 0x20
      "end\n";
  for (int translate = 0; translate < 2; ++translate) {
    ASSERT_TRUE(load(program));
    s.set_interpret_only(!translate);
    EXPECT_EQ(s.add_memory_watch(MEMORY_SIZE - 3), 0);
    const int id = s.add_memory_watch(0x20);
    ASSERT_NE(id, 0);
    EXPECT_TRUE(s.watches().back().memory());
    StopInfo stop = s.resume();
    ASSERT_EQ(stop.reason, StopReason::watch) << translate;
    EXPECT_EQ(stop.watch_id, id);
    EXPECT_EQ(stop.watch_register, -1);
    EXPECT_EQ(stop.watch_address, 0x20u);
    EXPECT_EQ(stop.old_value, 7u);
    EXPECT_EQ(stop.new_value, 5u);
    EXPECT_EQ(stop.pc, 0x08u);
    EXPECT_EQ(stop.line, 3u);
    stop = s.resume();
    ASSERT_EQ(stop.reason, StopReason::watch);
    EXPECT_EQ(stop.pc, 0x14u);  // after the sb
    EXPECT_EQ(stop.old_value, 5u);
    EXPECT_EQ(stop.new_value, 0x05000005u);
    EXPECT_TRUE(s.write_word(0x20, 1));
    EXPECT_EQ(s.read_word(0x20), 1u);
    EXPECT_EQ(s.resume().reason, StopReason::exited);
    // Stepped one at a time, the same.
    s.restart();
    s.step(2);
    EXPECT_EQ(s.last_stop().reason, StopReason::watch);
    EXPECT_EQ(s.last_stop().new_value, 5u);
  }
}

TEST_F(Session, ReadsAndWritesWordsAndBytes) {
  ASSERT_TRUE(load("        lw $0, &ffff($0)\ndata:   .int &11223344\nend\n"));
  EXPECT_EQ(s.read_word(4), 0x11223344u);
  EXPECT_EQ(s.read_byte(5), 0x33u);
  EXPECT_FALSE(s.read_word(MEMORY_SIZE - 3));
  EXPECT_TRUE(s.read_byte(MEMORY_LAST));
  EXPECT_FALSE(s.read_byte(MEMORY_SIZE));
  EXPECT_TRUE(s.write_byte(7, 0xaa));
  EXPECT_EQ(s.read_word(4), 0xaa223344u);
  EXPECT_FALSE(s.write_word(MEMORY_SIZE - 2, 1));
  EXPECT_FALSE(s.write_byte(MEMORY_SIZE, 1));
  const struct {
    const char* text;
    std::optional<uint32_t> address;
  } cases[] = {
      {"data", 4},
      {"*data", 4},
      {"&10", 16},
      {"0x10", 16},
      {"16", 16},
      {"$0", 0},
      {"nowhere", std::nullopt},
      {"&10000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(s.resolve_address(c.text, &error), c.address) << c.text;
    EXPECT_EQ(error.empty(), c.address.has_value()) << c.text;
  }
}

// ".regs" lines are offered as the addresses of the next instructions,
// which the front end makes breakpoints.
TEST_F(Session, RegsLinesBecomeBreakpoints) {
  ASSERT_TRUE(
      load("        ori $1, $0, 1\n"
           "        .regs\n"
           "        ori $2, $0, 2\n"
           "        ori $3, $0, 3\n"
           "        .regs\n"
           "        lw $0, &ffff($0)\n"
           "end\n"));
  EXPECT_EQ(s.regs_addresses(), (std::vector<uint32_t>{4, 12}));
  EXPECT_TRUE(s.breakpoints().empty());
  const std::vector<int> ids = s.add_regs_breakpoints();
  ASSERT_EQ(ids.size(), 2u);
  StopInfo stop = s.resume();
  EXPECT_EQ(stop.reason, StopReason::breakpoint);
  EXPECT_EQ(stop.breakpoint_id, ids[0]);
  EXPECT_EQ(stop.line, 3u);
  EXPECT_EQ(s.resume().pc, 12u);
  EXPECT_EQ(s.resume().reason, StopReason::exited);
  // A program without them offers none.
  ASSERT_TRUE(load(loop_program));
  EXPECT_TRUE(s.regs_addresses().empty());
}

TEST_F(Session, BreakpointsOnlyWhereInstructionsAre) {
  ASSERT_TRUE(
      load("        lw $1, words($0)\n"
           "        lw $0, &ffff($0)\n"
           "words:  .int 1\n"
           "        .byte 1\n"
           "end\n"));
  const struct {
    const char* location;
    const char* refusal;  // "" when the breakpoint is set
  } cases[] = {
      {"*4", ""},
      {"*0x4", ""},
      {"1", ""},
      {"*6", "0x0006 is no multiple of 4: instructions start at multiples of 4"},
      {"*&100", "0x0100 holds no instruction: the program placed nothing there"},
      {"words", "0x0008 holds data (.int or .byte on line 3), not an instruction"},
      {"*12", "0x000c holds data (.int or .byte on line 4), not an instruction"},
      {"4", "0x000c holds data (.int or .byte on line 4), not an instruction"},
  };
  for (const auto& c : cases) {
    std::string error;
    const int id = s.add_breakpoint_at(c.location, std::nullopt, false, &error);
    EXPECT_EQ(id != 0, std::string(c.refusal).empty()) << c.location;
    EXPECT_EQ(error, c.refusal) << c.location;
  }
}

TEST_F(Session, ConditionsThatCanNeverHold) {
  const struct {
    const char* text;
    bool never;
  } cases[] = {
      {"$4 < 0", true},   {"$4 > &ffffffff", true}, {"$4 > 0xffffffff", true}, {"$4 > -1", true},  {"$4 < $4", true},
      {"$4 != $4", true}, {"$0 == 5", true},        {"$0 > 0", true},          {"$4 <= 0", false}, {"$4 >= 0", false},
      {"$4 < 1", false},  {"$4 == $5", false},      {"$4 <= $4", false},       {"$0 == 0", false}, {"$0 < 3", false},
      {"$hi > 0", false}, {"$4 == 0x10", false},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<session::Condition> condition = session::parse_condition(c.text, &error);
    ASSERT_TRUE(condition) << c.text << ": " << error;
    EXPECT_EQ(!session::condition_never_holds(*condition).empty(), c.never) << c.text;
  }
  EXPECT_EQ(session::parse_condition("$4 == 0x10", nullptr)->value, 16u);
  EXPECT_EQ(session::condition_never_holds(*session::parse_condition("$4 < 0", nullptr)),
            "$4 < 0 never holds: the comparison is unsigned, and no value is below 0");
}

// What a run does in vain: each told once per address with its line, the
// end of the input once per run.
TEST_F(Session, RunNotesTellPortsUsedTheWrongWayAndTheEndOfInput) {
  const char* program =
      "        lw $1, &fffb($0)\n"  // 1
      "        lb $1, &fffd($0)\n"  // 2
      "        sw $1, &fffc($0)\n"  // 3
      "        sb $1, &fffe($0)\n"  // 4
      "        lw $1, &fffb($0)\n"  // 5  again: not told
      "        lw $2, &fffc($0)\n"  // 6  the 4 typed
      "        lw $2, &fffc($0)\n"  // 7  past the end
      "        lw $2, &fffe($0)\n"  // 8  past the end again: not told
      "        lw $0, &ffff($0)\n"
      "end\n";
  SessionOptions options;
  options.input = [sent = false](char* buffer, std::size_t) mutable -> std::size_t {
    if (sent) return 0;
    sent = true;
    buffer[0] = '4';
    return 1;
  };
  ASSERT_TRUE(load(program, options));
  EXPECT_EQ(s.resume().reason, StopReason::exited);
  const std::vector<session::RunNote> notes = s.take_run_notes();
  const struct {
    session::RunNoteKind kind;
    uint32_t line;
    const char* text;
  } expected[] = {
      {session::RunNoteKind::load_from_output_port, 1,
       "load from &fffb, the integer output port, reads 0; input comes from &fffc"},
      {session::RunNoteKind::load_from_output_port, 2,
       "load from &fffd, the character output port, reads 0; input comes from &fffe"},
      {session::RunNoteKind::store_to_input_port, 3,
       "store to &fffc, the integer input port, writes memory; output goes to &fffb, and the exit port &ffff is "
       "left alone: the program goes on"},
      {session::RunNoteKind::store_to_input_port, 4,
       "store to &fffe, the character input port, writes memory; output goes to &fffd"},
      {session::RunNoteKind::input_ended, 7,
       "the program read past the end of its input at line 7 (the integer input port answers 0 from then on)"},
  };
  ASSERT_EQ(notes.size(), std::size(expected));
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].kind, expected[i].kind) << i;
    EXPECT_EQ(notes[i].line, expected[i].line) << i;
    EXPECT_EQ(notes[i].text, expected[i].text) << i;
    EXPECT_EQ(notes[i].warning, expected[i].kind != session::RunNoteKind::input_ended) << i;
  }
  EXPECT_EQ(session::format_run_note(*s.assembly(), notes[4]),
            "prog.mips: note: the program read past the end of its input at line 7 (the integer input port answers "
            "0 from then on)\n");
  EXPECT_EQ(session::format_run_note(*s.assembly(), notes[0]),
            "prog.mips:1:9: warning: load from &fffb, the integer output port, reads 0; input comes from &fffc\n"
            "    1 |         lw $1, &fffb($0)\n"
            "      |         ^\n");
  // Another run tells the end of the input again, but not the ports.
  s.restart();
  EXPECT_EQ(s.resume().reason, StopReason::exited);
  const std::vector<session::RunNote> again = s.take_run_notes();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].kind, session::RunNoteKind::input_ended);
}

// A call that never returns keeps pushing: the frames stay bounded, the
// innermost kept. Without call tracking there are none, and finish does
// not run.
TEST_F(Session, FramesAreBoundedAndCanBeTurnedOff) {
  const char* endless = "forever: jal forever\nend\n";
  SessionOptions bounded;
  bounded.max_steps = 100000;
  ASSERT_TRUE(load(endless, bounded));
  EXPECT_EQ(s.resume().reason, StopReason::step_limit);
  EXPECT_GT(s.frames().size(), 30000u);
  EXPECT_LE(s.frames().size(), 65536u);
  EXPECT_EQ(s.frames().back().call, 0u);

  SessionOptions off;
  off.track_calls = false;
  ASSERT_TRUE(load(fib_program, off));
  s.add_breakpoint(0x14, session::parse_condition("$4 == 7", nullptr));
  ASSERT_EQ(s.resume().reason, StopReason::breakpoint);
  EXPECT_TRUE(s.frames().empty());
  EXPECT_EQ(s.backtrace().size(), 1u);
  const uint64_t steps = s.last_stop().steps;
  EXPECT_EQ(s.finish().steps, steps);
  EXPECT_EQ(s.resume().reason, StopReason::breakpoint);  // fib(7) is called again
}
