// Runs the assembly pass in-process on a source given as text, with the
// output captured, for the assembler's unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "assembler/assembly_pass.h"
#include "assembler/label_table.h"
#include "assembler/source_map.h"
#include "debugger/breakpoint_list.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "session/tool_state.h"
#include "test_machine.h"

struct Assembly {
  int result;
  std::string output;
};

// Writes the source to a file, assembles it from a clean state (as after
// "Preparazione") and returns the pass's result and everything it wrote.
// Labels (and the source map, when asked for) are kept until the next call
// so a test can look them up.
inline Assembly assemble_snippet(const std::string& source, int debug, bool with_source_map = false) {
  // one file per process: CTest runs the test cases in parallel processes
  const std::string path = ::testing::TempDir() + "assembler_test_" + std::to_string(getpid()) + ".mips";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return {-1, ""};
  std::fwrite(source.data(), 1, source.size(), file);
  std::fclose(file);

  reset_test_state();
  source_map_enabled = with_source_map;
  create_label_table();
  breakpoint_list.clear();
  debug_mode = debug;
  io_use_memory(nullptr, 0);
  const int result = assemble_file(path.c_str());
  Assembly assembly{result, io_captured_output()};
  io_use_standard();
  debug_mode = 0;
  std::remove(path.c_str());
  return assembly;
}
