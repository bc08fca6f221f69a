// The life of the process: banner, command line, and the four phases.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the usage text, listing every mnemonic of opcode_table.
void print_usage();

// How the tool's machine runs, for tests and fuzzing: a step budget
// (below 0: none, the tool's own setting), the interpreter alone, the
// translator's code memory size (0: the default) and how often a block
// start is reached before it is translated (below 0: the default).
struct ToolSettings {
  int64_t step_budget = -1;
  bool interpret_only = false;
  std::size_t translation_buffer = 0;
  int hot_block_runs = -1;
};

// Runs the tool on the argument vector; the result is the exit status.
// The run is made on machine, a fresh one, or without one on a machine of
// its own, released at the end.
struct Machine;
int run_tool(int argc, const char* const* argv, const ToolSettings& settings = {}, Machine* machine = nullptr);
