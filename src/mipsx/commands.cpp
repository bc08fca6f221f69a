#include "mipsx/commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "emulator/executor.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"
#include "mipsx/debug_console.h"
#include "runner/free_run.h"
#include "runner/run.h"
#include "session/assembly.h"
#include "session/debug_session.h"

namespace mipsx {
using session::Assembly;
using session::Diagnostic;
using session::format_diagnostic;
using session::format_diagnostic_json;
using session::Severity;

int usage_error(const std::string& message) {
  out_flush();
  std::fprintf(stderr, "mipsx: %s\nTry 'mipsx --help' for more information.\n", message.c_str());
  return 2;
}

namespace {

void to_stdout(const std::string& text) { out_text(text.c_str()); }
void to_stderr(const std::string& text) {
  out_flush();  // what the program printed comes first
  std::fputs(text.c_str(), stderr);
}

std::string hex(uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*x", digits, static_cast<unsigned>(value));
  return buffer;
}

// Splits "--name=value" and "--name value" options off the arguments.
class Options {
 public:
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
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) return word.substr(equals + 1);
    if (at_ >= args_.size()) return std::nullopt;
    return args_[at_++];
  }

 private:
  const std::vector<std::string>& args_;
  std::size_t at_ = 0;
};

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
  for (std::string word; options.next(word);) {
    if (is_option(word, "--format")) {
      const std::optional<std::string> given = options.value(word);
      if (!given) return usage_error("option '--format' needs a value");
      const std::string format = *given;
      if (format != "json" && format != "text") return usage_error("unknown format '" + format + "' (text or json)");
      json = format == "json";
    } else if (word.size() > 1 && word[0] == '-') {
      return usage_error("unknown option '" + word + "' for check");
    } else {
      files.push_back(word);
    }
  }
  if (files.empty()) return usage_error("check needs at least one FILE");
  int status = 0;
  for (const std::string& file : files) {
    const Assembly assembly(file);
    for (const Diagnostic& d : assembly.diagnostics())
      to_stdout(json ? format_diagnostic_json(d) : format_diagnostic(d, &assembly));
    if (!assembly.ok()) status = 1;
  }
  return status;
}

// ---- list ----

namespace {

// The hexadecimal of what a statement placed: a word for an instruction or
// ".int", a byte for ".byte".
std::string placed_text(const StatementRecord& s) {
  if (s.end_address - s.address == 4) return hex(read_word(s.address), 8);
  return hex(machine.memory[s.address], 2);
}

}  // namespace

int list_command(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-')) return usage_error("list takes one FILE");
  const Assembly assembly(args[0]);
  if (!assembly.diagnostics().empty() && !assembly.diagnostics().back().position && !assembly.ok()) {
    to_stdout(format_diagnostic(assembly.diagnostics().back(), &assembly));
    return 1;
  }

  // The statements of each line, by the line of their first token.
  std::map<uint32_t, std::vector<const StatementRecord*>> by_line;
  for (const StatementRecord& s : source_map.statements) by_line[position_of(s.offset).line].push_back(&s);
  uint32_t last_line = assembly.line_count();
  if (!assembly.ok() && !source_map.statements.empty())
    last_line = position_of(source_map.statements.back().offset).line;
  if (!assembly.ok()) {
    for (const Diagnostic& d : assembly.diagnostics())
      if (d.severity == Severity::error && d.position) last_line = std::max(last_line, d.position->line);
  }
  // A file that ends with a line end has no text on its last "line".
  if (assembly.ok() && last_line > 1 && assembly.line_text(last_line).empty()) --last_line;

  to_stdout(" line  addr  code               source\n");
  constexpr std::size_t CODE_WIDTH = 17;  // two words, or six bytes
  for (uint32_t line = 1; line <= last_line; ++line) {
    // What the line placed, in rows that fit the code column: the first
    // with the line and its source, the others only with their address.
    std::vector<std::pair<uint32_t, std::string>> rows;
    auto found = by_line.find(line);
    if (found != by_line.end()) {
      for (const StatementRecord* s : found->second) {
        if (!s->placed) continue;
        const std::string item = placed_text(*s);
        if (rows.empty() || rows.back().second.size() + 1 + item.size() > CODE_WIDTH)
          rows.emplace_back(s->address, item);
        else
          rows.back().second += ' ' + item;
      }
    }
    if (rows.empty()) rows.emplace_back(0, "");
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::string address = rows[r].second.empty() ? "    " : hex(rows[r].first, 4);
      char head[64];
      if (r == 0)
        std::snprintf(head, sizeof head, "%5u  %s  %-17s  ", static_cast<unsigned>(line), address.c_str(),
                      rows[r].second.c_str());
      else
        std::snprintf(head, sizeof head, "       %s  %s", address.c_str(), rows[r].second.c_str());
      to_stdout(std::string(head) + (r == 0 ? assembly.line_text(line) : "") + "\n");
    }
  }

  to_stdout("\nsymbols:\n label       address  decimal   line  used on lines\n");
  for (const LabelRecord& label : source_map.labels) {
    std::string uses;
    for (const LabelUse& use : source_map.uses) {
      if (use.name != label.name) continue;
      if (!uses.empty()) uses += ", ";
      uses += std::to_string(position_of(use.offset).line);
    }
    char row[128];
    std::snprintf(row, sizeof row, " %-10s  0x%04x   %7u  %5u  ", label.name.c_str(),
                  static_cast<unsigned>(label.address), static_cast<unsigned>(label.address),
                  static_cast<unsigned>(position_of(label.offset).line));
    to_stdout(row + (uses.empty() ? std::string("-") : uses) + "\n");
  }

  if (!assembly.diagnostics().empty()) to_stdout("\n");
  for (const Diagnostic& d : assembly.diagnostics()) to_stdout(format_diagnostic(d, &assembly));
  return assembly.ok() ? 0 : 1;
}

// ---- run ----

namespace {

// Run-time reports that are not faults (a word that matches no row): each
// is said once.
std::vector<std::string>* run_warnings = nullptr;
void collect_run_warning(ReportKind kind, const char* text) {
  if (run_warnings == nullptr || kind != RK_WARNING || std::strcmp(text, "Accesso fuori memoria") == 0) return;
  for (const std::string& seen : *run_warnings)
    if (seen == text) return;
  run_warnings->push_back(text);
}

void print_stats(const RunCounts& counts) {
  uint64_t total = 0, loads = 0, stores = 0;
  for (int row = 0; row < OPCODE_COUNT; ++row) {
    const uint64_t n = counts.executed[static_cast<std::size_t>(row)];
    total += n;
    if (instruction(row).kind == Kind::load) loads += n;
    if (instruction(row).kind == Kind::store) stores += n;
  }
  std::ostringstream out;
  out << "instructions executed: " << total << "\n"
      << "loads: " << loads << "\n"
      << "stores: " << stores << "\n"
      << "branches taken: " << counts.taken << "\n"
      << "branches not taken: " << counts.not_taken << "\n"
      << "by instruction:\n";
  for (int row = 0; row < OPCODE_COUNT; ++row) {
    const uint64_t n = counts.executed[static_cast<std::size_t>(row)];
    if (n == 0) continue;
    char line[64];
    std::snprintf(line, sizeof line, "  %-7s %llu\n", instruction(row).mnemonic, static_cast<unsigned long long>(n));
    out << line;
  }
  to_stderr(out.str());
}

}  // namespace

int run_command(const std::vector<std::string>& args) {
  Options options(args);
  std::string file, input;
  bool stats = false;
  int64_t max_steps = -1;
  for (std::string word; options.next(word);) {
    if (is_option(word, "--input")) {
      const std::optional<std::string> given = options.value(word);
      if (!given) return usage_error("option '--input' needs a value");
      input = *given;
    } else if (is_option(word, "--max-steps")) {
      const std::optional<std::string> given = options.value(word);
      if (!given) return usage_error("option '--max-steps' needs a value");
      const std::string value = *given;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), max_steps);
      if (error != std::errc{} || end != value.data() + value.size() || max_steps < 0)
        return usage_error("--max-steps needs a whole number of steps, not '" + value + "'");
    } else if (word == "--stats") {
      stats = true;
    } else if (word.size() > 1 && word[0] == '-') {
      return usage_error("unknown option '" + word + "' for run");
    } else if (file.empty()) {
      file = word;
    } else {
      return usage_error("run takes one FILE");
    }
  }
  if (file.empty()) return usage_error("run needs a FILE");
  if (!input.empty()) {
    const int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      to_stderr("mipsx: " + input + ": " + std::strerror(errno) + "\n");
      return 1;
    }
    dup2(fd, 0);
    close(fd);
  }

  const Assembly assembly(file);
  for (const Diagnostic& d : assembly.diagnostics()) to_stderr(format_diagnostic(d, &assembly));
  if (!assembly.ok()) return 1;

  std::vector<std::string> warnings;
  run_warnings = &warnings;
  set_report_listener(collect_run_warning);
  step_budget = max_steps;
  machine.pc = 0;
  RunCounts counts;
  out_start_timed_flush();
  const ExecResult result =
      stats ? run_interpreted_counting(&step_budget, counts) : run_steps(nullptr, &step_budget, nullptr);
  out_stop_timed_flush();
  set_report_listener(nullptr);
  run_warnings = nullptr;
  out_flush();

  for (const std::string& w : warnings) to_stderr(file + ": warning: " + w + "\n");
  if (stats) print_stats(counts);
  if (result == ER_EXIT) return 0;
  if (last_fault.kind == FK_NONE) {
    to_stderr(file + ": error: " + session::step_limit_message(max_steps, machine.pc) + "\n");
    return 3;
  }
  to_stderr(format_diagnostic(session::fault_diagnostic(assembly, last_fault), &assembly));
  return 2;
}

// ---- debug ----

int debug_command(const std::vector<std::string>& args) {
  Options options(args);
  DebugOptions debug;
  for (std::string word; options.next(word);) {
    if (is_option(word, "--input")) {
      const std::optional<std::string> given = options.value(word);
      if (!given) return usage_error("option '--input' needs a value");
      debug.input_file = *given;
    } else if (word == "-x" || is_option(word, "--command")) {
      const std::optional<std::string> given = word == "-x" ? options.value("") : options.value(word);
      if (!given) return usage_error("option '" + word + "' needs a FILE of commands");
      debug.script_file = *given;
    } else if (word.size() > 1 && word[0] == '-') {
      return usage_error("unknown option '" + word + "' for debug");
    } else if (debug.file.empty()) {
      debug.file = word;
    } else {
      return usage_error("debug takes one FILE");
    }
  }
  if (debug.file.empty()) return usage_error("debug needs a FILE");
  DebugConsole console(debug);
  return console.run();
}

}  // namespace mipsx
