// mipsx: the learner's toolchain over the same library as mips: positioned
// diagnostics, a listing, runs whose standard output is the program's
// alone, a debugging console and a debug adapter for editors.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/console_io.h"
#include "mipsx/commands.h"
#include "mipsx/dap_adapter.h"
#include "mipsx/lsp_server.h"

namespace {

constexpr const char* help_text =
    "usage: mipsx COMMAND [OPTIONS] FILE...\n"
    "\n"
    "The learner's toolchain for the mips dialect: it assembles exactly as mips does.\n"
    "\n"
    "commands:\n"
    "  check [--format=text|json] [--strict] FILE...\n"
    "        assemble each file and report errors and warnings as FILE:LINE:COLUMN\n"
    "        (up to 20 errors a file, with notes); status 0 when every file assembles,\n"
    "        1 otherwise; --strict makes every warning an error\n"
    "  list FILE\n"
    "        each source line with its address and the words it placed, then the labels\n"
    "  run FILE [--input FILE] [--max-steps N] [--stats]\n"
    "        run the program; standard output holds only what the program printed.\n"
    "        status 0 program stopped at the exit port, 1 assembly failed,\n"
    "        2 fault at run time, 3 step limit reached; --stats counts the execution\n"
    "        on standard error\n"
    "  debug FILE [--input FILE] [-x FILE]\n"
    "        a debugging console: breakpoints by line, label or address, step, next\n"
    "        over calls, registers and memory ('help' inside lists the commands);\n"
    "        -x reads commands from FILE first, --input gives the program its input\n"
    "  dap\n"
    "        a debug adapter for editors: the Debug Adapter Protocol on standard input\n"
    "        and output (the editor's launch configuration names the program)\n"
    "  lsp\n"
    "        a language server for editors (LSP) over standard input and output:\n"
    "        diagnostics as you type, hovers, labels, completion, quick fixes\n"
    "\n"
    "options:\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

int run(int argc, char** argv) {
  if (argc < 2) return mipsx::usage_error("a command is needed");
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") {
    out_text(help_text);
    return 0;
  }
  if (command == "--version") {
    out_text("mipsx " MIPS_VERSION "\n");
    return 0;
  }
  if (command == "check") return mipsx::check_command(args);
  if (command == "list") return mipsx::list_command(args);
  if (command == "run") return mipsx::run_command(args);
  if (command == "debug") return mipsx::debug_command(args);
  if (command == "lsp") return mipsx::lsp_command(args);
  if (command == "dap") return mipsx::dap::dap_command(args);
  return mipsx::usage_error("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
  io_set_program_name("mipsx");
  io_catch_end_signals();
  const int status = run(argc, argv);
  out_flush();
  return status;
}
