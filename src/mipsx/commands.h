// The subcommands of mipsx, in one table: the table prints mipsx --help
// and each command's --help, and main dispatches through it. Each command
// takes its arguments after the command word and returns the process
// status.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mipsx {

struct Command {
  const char* name;
  const char* synopsis;  // what follows the name on its usage line; may be ""
  // What it does, as lines of text ending in '\n'; indented under the
  // usage line in the help.
  const char* help;
  int (*run)(const std::vector<std::string>& args);
};

// Every command, in the order the help lists them.
std::span<const Command> commands();
// The command called name, or nullptr.
const Command* find_command(std::string_view name);

// The text of mipsx --help.
std::string help_text();
// The text of mipsx COMMAND --help.
std::string command_help(const Command& command);

// A wrong command line: the message goes to standard error with a hint;
// the result is the status, 2.
int usage_error(const std::string& message);

int check_command(const std::vector<std::string>& args);
int list_command(const std::vector<std::string>& args);
int run_command(const std::vector<std::string>& args);
int debug_command(const std::vector<std::string>& args);
int dap_command(const std::vector<std::string>& args);
int lsp_command(const std::vector<std::string>& args);

}  // namespace mipsx
