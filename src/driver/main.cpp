/*
 * Flushes the output after run_tool ends, then returns its status.
 */
#include "driver/console_io.h"
#include "driver/program.h"

int main(int argc, char** argv) {
  int status = run_tool(argc, argv);
  out_flush();
  return status;
}
