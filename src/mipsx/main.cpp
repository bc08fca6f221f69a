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
    "  debug FILE [--input FILE] [--max-steps N] [-x FILE]\n"
    "        a debugging console: breakpoints by line, label or address, step, next\n"
    "        over calls, registers and memory ('help' inside lists the commands);\n"
    "        -x reads commands from FILE first, --input gives the program its input,\n"
    "        --max-steps ends the program after N instructions from each run\n"
    "  dap\n"
    "        a debug adapter for editors: the Debug Adapter Protocol on standard input\n"
    "        and output (the editor's launch configuration names the program)\n"
    "  lsp\n"
    "        a language server for editors (LSP) over standard input and output:\n"
    "        diagnostics as you type, hovers, labels, completion, quick fixes\n"
    "\n"
    "options:\n"
    "  --help     show this text; after a command (or -h), that command's help\n"
    "  --version  show the version\n";

// The help of one command: its entry in the commands of help_text (the
// line that names it and the lines indented under it), as a usage line and
// its text; empty for a word that is no command.
std::string command_help(const std::string& command) {
  const std::string text = help_text;
  const std::size_t list = text.find("\ncommands:\n");
  const std::size_t list_end = text.find("\n\n", list);
  const std::size_t after = command.size() + 3;  // "\n  " and the name
  const bool a_word = !command.empty() && std::all_of(command.begin(), command.end(), [](char c) {
    return c >= 'a' && c <= 'z';
  });
  std::size_t at = a_word ? text.find("\n  " + command, list) : std::string::npos;
  while (at < list_end && text[at + after] != ' ' && text[at + after] != '\n')
    at = text.find("\n  " + command, at + 1);
  if (at >= list_end) return "";
  std::size_t end = text.find('\n', at + 1);
  std::string help = "usage: mipsx " + text.substr(at + 3, end - at - 3) + "\n";
  while (text.compare(end, 9, "\n        ") == 0) {
    const std::size_t next = text.find('\n', end + 1);
    help += text.substr(end + 7, next - end - 7) + "\n";
    end = next;
  }
  return help + "\n(mipsx --help lists every command; man mipsx has the details.)\n";
}

int run(int argc, char** argv) {
  if (argc < 2) return mipsx::usage_error("a command is needed");
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") {
    out_text(help_text);
    return 0;
  }
  // COMMAND --help (or -h) anywhere among its arguments: that command's help.
  for (const std::string& arg : args) {
    const std::string help = arg == "--help" || arg == "-h" ? command_help(command) : "";
    if (!help.empty()) {
      out_text(help.c_str());
      return 0;
    }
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
