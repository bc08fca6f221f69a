// The subcommands of mipsx. Each takes its arguments after the command
// word and returns the process status.
#pragma once

#include <string>
#include <vector>

namespace mipsx {

// A wrong command line: the message goes to standard error with a hint;
// the result is the status, 2.
int usage_error(const std::string& message);

int check_command(const std::vector<std::string>& args);
int list_command(const std::vector<std::string>& args);
int run_command(const std::vector<std::string>& args);
int debug_command(const std::vector<std::string>& args);

}  // namespace mipsx
