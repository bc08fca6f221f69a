// mipsx debug: a console over a debug session (session/debug_session.h)
// with gdb's command names and short forms. Commands come from a script
// (-x FILE) first, then from standard input: through libedit's line editor
// and history where standard input and output are a terminal, else one a
// line, each echoed after the prompt.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "session/debug_session.h"

namespace mipsx {

struct TerminalDebuggerOptions {
  std::string file;         // the source
  std::string input_file;   // the program's input; "" for standard input
  std::string script_file;  // -x: commands read before standard input
  int64_t max_steps = -1;   // --max-steps: instructions per run, -1 for no limit
};

class LineReader;

class TerminalDebugger {
 public:
  explicit TerminalDebugger(TerminalDebuggerOptions options);
  ~TerminalDebugger();
  TerminalDebugger(const TerminalDebugger&) = delete;
  TerminalDebugger& operator=(const TerminalDebugger&) = delete;

  // Loads the program and reads commands until quit or the end of input;
  // the process status (1 when the program does not assemble or its input
  // cannot be read).
  int run();

  // Carries out one command line; false when it asks to quit. An empty
  // line repeats the last step, next, continue, x or list when repeat is
  // set.
  bool execute(const std::string& line, bool repeat);

 private:
  struct Display {
    int id;
    int reg;
    char format;  // 0, 'x', 'u' or 'c'
  };

  // The commands, each once: its names, its lines of help, whether it
  // takes a /FORMAT, and what carries it out (false: leave the console).
  struct Command;
  static const std::vector<Command>& command_table();
  static std::string help_text();

  // Commands; args is what follows the command word (and its /FMT).
  void cmd_break(const std::string& args, bool temporary);
  void cmd_finish();
  void cmd_backtrace(const std::string& args);
  void cmd_delete(const std::string& args);
  void cmd_info(const std::string& args);
  void cmd_run();
  void cmd_continue();
  void cmd_step(const std::string& args, bool over_calls);
  void cmd_until(const std::string& args);
  void cmd_print(const std::string& format, const std::string& args);
  void cmd_set(const std::string& args);
  void cmd_examine(const std::string& format, const std::string& args);
  void cmd_list(const std::string& args);
  void cmd_display(const std::string& format, const std::string& args);
  void cmd_undisplay(const std::string& args);
  void cmd_watch(const std::string& args);
  void cmd_help();
  enum class Reverse { step, next, to_stop, finish };
  void cmd_reverse(const std::string& args, Reverse how);
  void cmd_goto(const std::string& args);
  void info_history();
  void info_origin(const std::string& args);
  bool can_go_back();
  void show_reverse_stop(const session::StopInfo& stop);

  void info_breakpoints();
  void info_registers(const std::string& args);
  void info_display();

  // False (with a message) when no run is going on.
  bool can_go_on();
  // The report of a stop: why, where, the instruction, the displays.
  void show_stop(const session::StopInfo& stop);
  void show_location(uint32_t pc);
  void show_displays();
  // "<label+off>" for the nearest label at or below address, or "".
  std::string symbol(uint32_t address) const;
  // An address for x: a number, a label or a register's value.
  std::optional<uint32_t> address_of(const std::string& text, std::string* error) const;
  std::string formatted(uint32_t value, char format) const;
  std::string frame_text(const session::BacktraceRow& row) const;
  std::string watch_text(const session::Watch& w) const;

  TerminalDebuggerOptions options_;
  session::DebugSession session_;
  std::unique_ptr<LineReader> reader_;
  bool started_ = false;
  std::set<int> temporary_;
  std::vector<Display> displays_;
  int next_display_ = 1;
  // The command an empty line repeats ("" for none), and where the next
  // x and list go on.
  std::string repeat_;
  uint32_t x_next_ = 0;
  std::string x_format_ = "w";
  uint32_t list_next_ = 0;
  bool list_around_ = false;  // the next list centres on list_next_
  // The last info origin: what it asked of, the write it found, and the
  // instant it was asked at (the same question there goes further back).
  struct OriginWalk {
    int reg;
    uint32_t address;
    uint64_t before;
    uint64_t at_steps;
  };
  std::optional<OriginWalk> origin_;
  bool reversing_ = false;  // a stop of a run backwards is being shown
  uint64_t output_before_ = 0;  // the program's output position before it
};

}  // namespace mipsx
