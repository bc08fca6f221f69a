// mipsx: the learner's toolchain over the same library as mips: positioned
// diagnostics, a listing, runs whose standard output is the program's
// alone, a debugging console and a debug adapter for editors.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/console_io.h"
#include "mipsx/commands.h"

namespace {

int run(int argc, char** argv) {
  if (argc < 2) return mipsx::usage_error("a command is needed");
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") {
    out_text(mipsx::help_text().c_str());
    return 0;
  }
  const mipsx::Command* found = mipsx::find_command(command);
  // COMMAND --help (or -h) anywhere among its arguments: that command's help.
  if (found != nullptr &&
      std::any_of(args.begin(), args.end(), [](const std::string& arg) { return arg == "--help" || arg == "-h"; })) {
    out_text(mipsx::command_help(*found).c_str());
    return 0;
  }
  if (command == "--version") {
    out_text("mipsx " MIPS_VERSION "\n");
    return 0;
  }
  if (found != nullptr) return found->run(args);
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
