// Runs the assembly pass in-process on a source given as text, with the
// output captured, for the assembler's unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "assembler/assembler.h"
#include "assembler/assembly_pass.h"
#include "debugger/breakpoint_list.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/machine.h"
#include "test_machine.h"

struct Assembly {
  int result;
  std::string output;
  Assembler as;  // its labels, .regs addresses and (when asked for) source map
};

// Writes the source to a file, assembles it with a fresh assembler into a
// clean machine (as after "Preparazione") and returns the pass's result,
// everything it wrote and the assembler.
inline Assembly assemble_snippet(const std::string& source, int debug, bool with_source_map = false) {
  // one file per process: CTest runs the test cases in parallel processes
  const std::string path = ::testing::TempDir() + "assembler_test_" + std::to_string(getpid()) + ".mips";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return {-1, "", {}};
  std::fwrite(source.data(), 1, source.size(), file);
  std::fclose(file);

  reset_test_state();
  Reporter reports{};
  reports.debug_mode = debug;
  Assembly assembly{};
  assembly.as.source_map_enabled = with_source_map;
  assembly.as.reports = &reports;
  io_use_memory(nullptr, 0);
  assembly.result = assemble_file(assembly.as, machine, path.c_str());
  assembly.output = io_captured_output();
  assembly.as.reports = nullptr;
  io_use_standard();
  std::remove(path.c_str());
  return assembly;
}
