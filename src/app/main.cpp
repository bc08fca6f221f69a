/*
 * Runs the tool once, flushing buffered output before returning its status.
 */
#include "app/program.h"
#include "io/console_io.h"

int main(int argc, char** argv) {
  io_catch_end_signals();
  int status = run_tool(argc, argv);
  out_flush();
  return status;
}
