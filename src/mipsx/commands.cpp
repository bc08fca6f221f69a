#include "mipsx/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "dap/adapter.h"
#include "dap/terminal_relay.h"
#include "grading/grading.h"
#include "io/console_io.h"
#include "io/translation.h"
#include "lsp/lsp_server.h"
#include "session/assembly.h"
#include "session/listing.h"
#include "session/program_run.h"
#include "terminal_debugger/terminal_debugger.h"

namespace mipsx {
using session::Assembly;
using session::Diagnostic;
using session::format_diagnostic;
using session::format_diagnostic_json;

namespace {

constexpr Command command_table[] = {
    {"check", "[--format=text|json] [--strict] FILE...",
     translatable("assemble each file and report errors and warnings as FILE:LINE:COLUMN\n"
     "(up to 20 errors a file, with notes); status 0 when every file assembles,\n"
     "1 otherwise; --strict makes every warning an error\n"),
     check_command},
    {"list", "FILE", translatable("each source line with its address and the words it placed, then the labels\n"),
     list_command},
    {"run", "FILE [--input FILE] [--max-steps N] [--stats]",
     translatable("run the program; standard output holds only what the program printed.\n"
     "status 0 program stopped at the exit port, 1 assembly failed,\n"
     "2 fault at run time, 3 step limit reached; --stats counts the execution\n"
     "on standard error\n"),
     run_command},
    {"debug", "FILE [--input FILE] [--max-steps N] [-x FILE]",
     translatable("a debugging console: breakpoints by line, label or address, step, next\n"
     "over calls, registers and memory ('help' inside lists the commands);\n"
     "-x reads commands from FILE first, --input gives the program its input,\n"
     "--max-steps ends the program after N instructions from each run\n"),
     debug_command},
    {"test", "[OPTIONS] --cases DIR SUBMISSION...",
     translatable("grade each SUBMISSION (a file, or a folder of .mips files) against the cases\n"
                  "in DIR, each on a machine of its own; --reference FILE (its runs cached:\n"
                  "--cache-dir DIR, --no-cache), --record,\n"
                  "--format human|tap|junit|gradescope|json, --output FILE, --jobs N,\n"
                  "--strict, --diff-lines N, --similarity (the pairs of mipsx similar after\n"
                  "a human or JSON report); status 0 when every case passed, 1 otherwise\n"),
     grading::test_command},
    {"similar", "[--format human|json] SUBMISSION...",
     translatable("rank the pairs of submissions by how alike their statements are, with\n"
                  "labels, registers, comments and layout taken away (1: the same program)\n"),
     grading::similar_command},
    {"dap", "",
     translatable("a debug adapter for editors: the Debug Adapter Protocol on standard input\n"
     "and output (the editor's launch configuration names the program)\n"),
     dap_command},
    {"lsp", "",
     translatable("a language server for editors (LSP) over standard input and output:\n"
     "diagnostics as you type, hovers, labels, completion, quick fixes\n"),
     lsp_command},
};

// The usage line's words and the help's lines, each line indented.
std::string usage_and_help(const Command& command, const char* indent) {
  std::string text = command.name;
  if (*command.synopsis != '\0') text += std::string(" ") + command.synopsis;
  text += "\n";
  for (std::string_view help = translate(command.help); !help.empty();) {
    const std::size_t end = help.find('\n') + 1;
    text += indent;
    text += help.substr(0, end);
    help.remove_prefix(end);
  }
  return text;
}

}  // namespace

std::span<const Command> commands() { return command_table; }

const Command* find_command(std::string_view name) {
  for (const Command& command : command_table)
    if (name == command.name) return &command;
  return nullptr;
}

std::string help_text() {
  std::string text = translate(
      "usage: mipsx COMMAND [OPTIONS] FILE...\n"
      "\n"
      "The learner's toolchain for the mips dialect: it assembles exactly as mips does.\n"
      "\n"
      "commands:\n");
  for (const Command& command : command_table) text += "  " + usage_and_help(command, "        ");
  return text + translate(
                    "\n"
                    "options:\n"
                    "  --help     show this text; after a command (or -h), that command's help\n"
                    "  --lang=L   the language of the messages: it or en (else the environment's)\n"
                    "  --version  show the version\n");
}

std::string command_help(const Command& command) {
  return translate("usage: mipsx ") + usage_and_help(command, "  ") +
         translate("\n(mipsx --help lists every command; man mipsx has the details.)\n");
}

int usage_error(const std::string& message) {
  out_flush();
  std::fprintf(stderr, "mipsx: %s\n%s\n", message.c_str(), translate("Try 'mipsx --help' for more information."));
  return 2;
}

namespace {

void to_stdout(const std::string& text) { out_text(text.c_str()); }
void to_stderr(const std::string& text) {
  out_flush();  // what the program printed comes first
  std::fputs(text.c_str(), stderr);
}

// Splits "--name=value" and "--name value" options off the arguments.
class Options {
 public:
  // Keeps a reference to the arguments, not a copy, so the vector must outlive this object.
  explicit Options(const std::vector<std::string>& args) : args_(args) {}

  // The next argument; false when there is none.
  bool next(std::string& word) {
    if (at_ >= args_.size()) return false;
    word = args_[at_++];
    return true;
  }
  // The value of an option, after '=' or as the next argument; nullopt
  // when there is none.
  std::optional<std::string> value(const std::string& word) {
    // "--max-steps=500" gives "500", the text after the first '='. "--input=" gives an empty
    // string, which is a value and not nullopt. Without '=' the next argument is consumed whatever
    // it looks like, so "--input --stats" takes "--stats" as the value.
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) return word.substr(equals + 1);
    if (at_ >= args_.size()) return std::nullopt;
    return args_[at_++];
  }

 private:
  const std::vector<std::string>& args_;
  std::size_t at_ = 0;
};

// Matches the name alone or the name followed by '='. The test of the character after the name
// keeps "--formats" from passing as "--format".
bool is_option(const std::string& word, const char* name) {
  const std::size_t n = std::strlen(name);
  return word.compare(0, n, name) == 0 && (word.size() == n || word[n] == '=');
}

}  // namespace

// ---- check ----

int check_command(const std::vector<std::string>& args) {
  Options options(args);
  std::vector<std::string> files;
  bool json = false;
  bool strict = false;  // every warning an error, for grading
  for (std::string word; options.next(word);) {
    if (word == "--strict") {
      strict = true;
    } else if (is_option(word, "--format")) {
      const std::optional<std::string> given = options.value(word);
      if (!given) return usage_error(translate("option '--format' needs a value"));
      const std::string& format = *given;
      if (format != "json" && format != "text")
        return usage_error(translate_format("unknown format '{0}' (text or json)", {format}));
      json = format == "json";
    } else if (word.size() > 1 && word[0] == '-') {
      return usage_error(translate_format("unknown option '{0}' for check", {word}));
    } else {
      files.push_back(word);
    }
  }
  if (files.empty()) return usage_error(translate("check needs at least one FILE"));
  int status = 0;
  for (const std::string& file : files) {
    const Assembly assembly(file);
    for (Diagnostic d : assembly.diagnostics()) {
      if (strict && d.severity == session::Severity::warning) {
        d.severity = session::Severity::error;
        status = 1;
      }
      to_stdout(json ? format_diagnostic_json(d) : format_diagnostic(d, &assembly));
    }
    if (!assembly.ok()) status = 1;
  }
  return status;
}

// ---- list ----

int list_command(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-'))
    return usage_error(translate("list takes one FILE"));
  const Assembly assembly(args[0]);
  if (!assembly.diagnostics().empty() && !assembly.diagnostics().back().position && !assembly.ok()) {
    to_stdout(format_diagnostic(assembly.diagnostics().back(), &assembly));
    return 1;
  }

  to_stdout(session::listing(assembly));
  return assembly.ok() ? 0 : 1;
}

// ---- run ----

int run_command(const std::vector<std::string>& args) {
  Options options(args);
  std::string file, input;
  bool stats = false;
  int64_t max_steps = -1;
  for (std::string word; options.next(word);) {
    if (is_option(word, "--input")) {
      const std::optional<std::string> given = options.value(word);
      if (!given) return usage_error(translate("option '--input' needs a value"));
      input = *given;
    } else if (is_option(word, "--max-steps")) {
      const std::optional<std::string> given = options.value(word);
      if (!given) return usage_error(translate("option '--max-steps' needs a value"));
      const std::string& value = *given;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), max_steps);
      if (error != std::errc{} || end != value.data() + value.size() || max_steps < 0)
        return usage_error(translate_format("--max-steps needs a whole number of steps, not '{0}'", {value}));
    } else if (word == "--stats") {
      stats = true;
    } else if (word.size() > 1 && word[0] == '-') {
      return usage_error(translate_format("unknown option '{0}' for run", {word}));
    } else if (file.empty()) {
      file = word;
    } else {
      return usage_error(translate("run takes one FILE"));
    }
  }
  if (file.empty()) return usage_error(translate("run needs a FILE"));
  if (!input.empty()) {
    // Read as the program asks for it, so it needs no size limit; a
    // directory opens but cannot be read.
    const int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat about {};
    if (fd < 0 || (fstat(fd, &about) == 0 && S_ISDIR(about.st_mode))) {
      to_stderr("mipsx: " + input + ": " + system_error_text(fd < 0 ? errno : EISDIR) + "\n");
      if (fd >= 0) close(fd);
      return 1;
    }
    dup2(fd, 0);
    close(fd);
  }

  const Assembly assembly(file);
  for (const Diagnostic& d : assembly.diagnostics()) to_stderr(format_diagnostic(d, &assembly));
  if (!assembly.ok()) return 1;

  session::ProgramRun run(assembly, max_steps, stats);
  out_start_timed_flush();
  // Where someone at a terminal can press Ctrl-C, the run goes in slices,
  // and between them an interrupt ends it with where it stopped. Elsewhere
  // it runs in one piece (a step budget costs translated code a little),
  // and SIGINT ends it at once.
  if (isatty(0) != 0 || isatty(2) != 0) {
    constexpr int64_t SLICE = int64_t{1} << 18;  // well under a millisecond of translated code
    interrupt_catching = 1;
    while (run.advance(SLICE) && interrupt_requested == 0) {
    }
    interrupt_catching = 0;
    if (run.running()) {
      out_stop_timed_flush();
      out_flush();
      to_stderr(run.interrupt_report());
      std::raise(SIGINT);  // ends the process as SIGINT always has
    }
  } else {
    run.advance(-1);
  }
  out_stop_timed_flush();
  out_flush();
  to_stderr(run.report());
  return run.status();
}

// ---- debug ----

int debug_command(const std::vector<std::string>& args) {
  Options options(args);
  TerminalDebuggerOptions debug;
  for (std::string word; options.next(word);) {
    if (is_option(word, "--input")) {
      const std::optional<std::string> given = options.value(word);
      if (!given) return usage_error(translate("option '--input' needs a value"));
      debug.input_file = *given;
    } else if (is_option(word, "--max-steps")) {
      const std::optional<std::string> given = options.value(word);
      if (!given) return usage_error(translate("option '--max-steps' needs a value"));
      const std::string& value = *given;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), debug.max_steps);
      if (error != std::errc{} || end != value.data() + value.size() || debug.max_steps < 0)
        return usage_error(translate_format("--max-steps needs a whole number of steps, not '{0}'", {value}));
    } else if (word == "-x" || is_option(word, "--command")) {
      const std::optional<std::string> given = word == "-x" ? options.value("") : options.value(word);
      if (!given) return usage_error(translate_format("option '{0}' needs a FILE of commands", {word}));
      debug.script_file = *given;
    } else if (word.size() > 1 && word[0] == '-') {
      return usage_error(translate_format("unknown option '{0}' for debug", {word}));
    } else if (debug.file.empty()) {
      debug.file = word;
    } else {
      return usage_error(translate("debug takes one FILE"));
    }
  }
  if (debug.file.empty()) return usage_error(translate("debug needs a FILE"));
  TerminalDebugger console(debug);
  return console.run();
}

// ---- dap and lsp ----

int dap_command(const std::vector<std::string>& args) {
  // The relay that a launch with a terminal asks the editor to run there.
  if (args.size() == 2 && args[0] == "--terminal") return dap::terminal_relay(args[1]);
  if (!args.empty()) return usage_error(translate("dap takes no arguments"));
  return dap::serve_dap();
}

int lsp_command(const std::vector<std::string>& args) {
  // Some clients add --stdio, the only channel there is.
  if (!args.empty() && !(args.size() == 1 && args[0] == "--stdio"))
    return usage_error(translate("lsp takes no arguments (it talks over standard input and output)"));
  return serve_lsp();
}

}  // namespace mipsx
