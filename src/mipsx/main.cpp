// mipsx: the learner's toolchain over the same library as mips: positioned
// diagnostics, a listing, runs whose standard output is the program's
// alone, a debugging console and a debug adapter for editors.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "io/console_io.h"
#include "io/translation.h"
#include "mipsx/commands.h"

namespace {

int run(int argc, char** argv) {
  // --lang=it|en, anywhere among the arguments, over the environment.
  std::vector<std::string> words;
  Language language = language_from_environment();
  std::optional<std::string> unknown_language;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--lang=it" || word == "--lang=en") {
      language = word.ends_with("it") ? Language::italian : Language::english;
    } else if (word.starts_with("--lang=")) {
      unknown_language = std::string(word.substr(7));
    } else {
      words.emplace_back(word);
    }
  }
  set_language(language);
  if (unknown_language)
    return mipsx::usage_error(translate_format("unknown language '{0}' (it or en)", {*unknown_language}));
  if (words.empty()) return mipsx::usage_error(translate("a command is needed"));
  const std::string command = words[0];
  const std::vector<std::string> args(words.begin() + 1, words.end());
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
  return mipsx::usage_error(translate_format("unknown command '{0}'", {command}));
}

}  // namespace

int main(int argc, char** argv) {
  io_set_program_name("mipsx");
  io_catch_end_signals();
  // The status is held while the output is flushed, which has to wait until the command has
  // written its last text.
  const int status = run(argc, argv);
  out_flush();
  return status;
}
