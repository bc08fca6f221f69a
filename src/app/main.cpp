#include "app/program.h"
#include "io/console_io.h"

int main(int argc, char** argv) {
  int status = run_tool(argc, argv);
  out_flush();
  return status;
}
