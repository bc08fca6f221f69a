// A run of the tool leaves nothing behind for the next in the same
// process: after a debug run that used every subsystem, the next run gives
// exactly what the first run of the process gives, with no reset between
// them (each run makes its machine, assembler and reporter anew).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/program.h"
#include "debugger/breakpoint_list.h"
#include "io/console_io.h"
#include "isa/machine.h"
#include "runner/free_run.h"
#include "runner/run.h"
#include "test_fixture.h"
#include "test_machine.h"

namespace {

using ToolReset = ToolStateTest;

struct ToolRun {
  int status;
  std::string output;
};

// Runs the tool on the source with "-d", the console reading input.
ToolRun run_debug(const std::string& source, const std::string& input) {
  // one file per process: CTest runs the test cases in parallel processes
  const std::string path = ::testing::TempDir() + "tool_reset_" + std::to_string(getpid()) + ".mips";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return {-1, ""};
  std::fwrite(source.data(), 1, source.size(), file);
  std::fclose(file);
  io_use_memory(input.data(), input.size());
  const char* const argv[] = {"mips", path.c_str(), "-d"};
  const int status = run_tool(3, argv);
  ToolRun run{status, io_captured_output()};
  std::remove(path.c_str());
  return run;
}

// Uses the input, labels, .regs and breakpoints, a loop long enough to be
// translated, hi and lo, and leaves registers and memory that the probe
// below shows.
const std::string busy_source =
    "        lw $5, &fffc($0)       # a number from the input\n"
    "        ori $6, $0, 7\n"
    "        .regs\n"
    "        div $5, $6             # hi and lo\n"
    "again:  sw $5, &400($0)        # memory the probe reads\n"
    "        addi $5, $5, -1\n"
    "        bne $5, $0, again\n"
    "        lui $9, &1234          # at 24\n"
    "        ori $31, $0, 99\n"
    "        jal far                # a forward label\n"
    "        sw $0, &fffb($0)\n"
    "far:    lw $0, &ffff($0)\n"
    "end\n";
// An address breakpoint at 24, the run to .regs, the loop (translated,
// only address breakpoints), then a condition breakpoint, a step, a dump.
const std::string busy_input = "ba\n24\nex\n47\nex\nbc\n$9\n&12340000\n=\nex\nes\ndr\nex\nex\n";

// Shows what it did not set itself: every register, hi and lo in two
// dumps, a word of memory it never writes; it stops at its .regs, finds a
// forward label and needs a few dozen steps.
const std::string probe_source =
    "        lw $1, &fffc($0)       # a number from the input\n"
    "        lw $4, &400($0)        # memory the program never writes\n"
    "        mfhi $2\n"
    "        .regs\n"
    "        mflo $3\n"
    "loop:   addi $1, $1, -1\n"
    "        bne $1, $0, loop\n"
    "        beq $0, $0, done       # a forward label\n"
    "        sw $1, &fffb($0)\n"
    "done:   sw $4, &fffb($0)\n"
    "        lw $0, &ffff($0)\n"
    "end\n";
const std::string probe_input = "dr\nex\n9\ndr\nex\n";

TEST_F(ToolReset, NothingOfEarlierRunsIsLeft) {
  const ToolRun first = run_debug(probe_source, probe_input);
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_NE(first.output.find("BREAK (0)"), std::string::npos) << first.output;
  ASSERT_NE(first.output.find("* Uscita"), std::string::npos) << first.output;

  const ToolRun busy = run_debug(busy_source, busy_input);
  ASSERT_EQ(busy.status, 0) << busy.output;
  for (const char* seen : {"BREAK (0)", "BREAK (1)", "BREAK (2)", "* Uscita"})
    ASSERT_NE(busy.output.find(seen), std::string::npos) << seen << "\n" << busy.output;

  // Each run of the driver makes its machine anew: the probe after the busy
  // run sees what a first run sees, with no reset between them.
  const ToolRun unreset = run_debug(probe_source, probe_input);
  EXPECT_EQ(unreset.output, first.output);

  // And again, after another busy run: still the first run's bytes.
  ASSERT_EQ(run_debug(busy_source, busy_input).status, 0);
  const ToolRun again = run_debug(probe_source, probe_input);
  EXPECT_EQ(again.status, first.status);
  EXPECT_EQ(again.output, first.output);
}

}  // namespace
