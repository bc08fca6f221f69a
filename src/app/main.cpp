#include "app/program.h"
#include "io/console_io.h"
#include "isa/machine.h"

int main(int argc, char** argv) {
  io_catch_end_signals();
  // The tool's one machine lives as long as the process: the system takes
  // its memory back at the exit, faster than releasing it first would.
  static Machine* const machine = new_machine().release();
  int status = run_tool(argc, argv, ToolSettings{}, machine);
  out_flush();
  return status;
}
