#include "terminal_debugger/terminal_debugger.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "io/console_io.h"
#include "io/translation.h"
#include "isa/machine.h"
#include "session/assembly.h"
#include "session/file_text.h"

#ifdef MIPSX_LIBEDIT
#include <histedit.h>
#endif

namespace mipsx {
using session::StopInfo;
using session::StopReason;

namespace {

constexpr const char* PROMPT = "(mipsx) ";

void say(const std::string& text) { out_text(text.c_str()); }

using session::trim;

std::string hex(uint32_t value, int digits) { return "0x" + session::hex(value, digits); }

std::string pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// A count as "N" (1 when empty); nullopt for anything else.
std::optional<int64_t> parse_count(const std::string& text) {
  const std::string t = trim(text);
  if (t.empty()) return 1;
  if (t.size() > 9 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(t);
}

// A byte as it shows between quotes.
std::string char_text(uint8_t c) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    case '\0':
      return "\\0";
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    default:
      break;
  }
  if (c >= 32 && c < 127) return std::string(1, static_cast<char>(c));
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\%03o", c);
  return buffer;
}

// What help says after the commands.
constexpr const char* HELP_NOTES = translatable(
    "An empty line repeats the last step, next, continue, x or list.\n"
    "A condition is '$R OP VALUE': OP one of == != < <= > >=, VALUE a register,\n"
    "a decimal number, &hex or 0xhex. It compares unsigned, as the CPU's comparisons\n"
    "do: -1 is &ffffffff, so '$4 < 0' never holds (break warns of such a condition).\n"
    "next and finish tell that a call has returned when pc is back at the instruction\n"
    "after it with the stack pointer $29 at or above where it was at the call.\n");

}  // namespace

// ---- Where the commands come from ----

class LineReader {
 public:
  LineReader(const std::string& script, bool program_reads_stdin, std::string* error)
      : program_reads_stdin_(program_reads_stdin) {
    if (!script.empty()) {
      const session::FileText read = session::read_whole_file(script, session::SCRIPT_LIMIT);
      if (read.status != session::FileText::Status::ok) {
        *error = read.status == session::FileText::Status::too_large
                     ? translate_format("'{0}' is {1}, more than a script of commands may be", {script, read.why})
                     : translate_format("cannot read '{0}': {1}", {script, read.why});
        return;
      }
      std::istringstream in(read.text);
      for (std::string line; std::getline(in, line);) script_.push_back(line);
    }
    terminal_ = isatty(0) != 0;
#ifdef MIPSX_LIBEDIT
    if (terminal_ && isatty(1) != 0) {
      editor_ = el_init("mipsx", stdin, stdout, stderr);
      history_ = history_init();
      HistEvent event;
      history(history_, &event, H_SETSIZE, 1000);
      history(history_, &event, H_SETUNIQUE, 1);  // a line typed again is kept once
      el_set(editor_, EL_EDITOR, "emacs");
      el_set(editor_, EL_HIST, history, history_);
      el_set(
          editor_, EL_PROMPT, +[](EditLine*) -> char* { return const_cast<char*>(PROMPT); });
      el_source(editor_, nullptr);  // the user's ~/.editrc, as other libedit programs read it
    }
#endif
  }

  ~LineReader() {
#ifdef MIPSX_LIBEDIT
    if (editor_ != nullptr) el_end(editor_);
    if (history_ != nullptr) history_end(history_);
#endif
  }

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next command line; nullopt at the end of the commands. *from_script
  // tells a line of the -x file (an empty one there repeats nothing).
  std::optional<std::string> next(bool* from_script) {
    out_flush();
    *from_script = at_ < script_.size();
    if (*from_script) {
      const std::string line = script_[at_++];
      say(PROMPT + line + "\n");
      return line;
    }
#ifdef MIPSX_LIBEDIT
    if (editor_ != nullptr) return edited_line();
#endif
    say(PROMPT);
    out_flush();
    std::optional<std::string> line = program_reads_stdin_ ? stream_line() : plain_line();
    // A terminal echoes the line itself; at the end of the input the
    // prompt's line is ended too.
    if (!terminal_) say(line ? *line + "\n" : "\n");
    return line;
  }

 private:
  // A line of the one input stream, which the program reads too: what
  // follows the line end is left for the program.
  static std::optional<std::string> stream_line() {
    std::string line;
    int c = in_char();
    if (c < 0) return std::nullopt;
    while (c >= 0 && c != '\n') {
      line.push_back(static_cast<char>(c));
      c = in_char();
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  // A line of standard input while the program reads a file.
  static std::optional<std::string> plain_line() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

#ifdef MIPSX_LIBEDIT
  std::optional<std::string> edited_line() {
    for (;;) {
      interrupt_requested = 0;
      int count = 0;
      errno = 0;
      const char* text = el_gets(editor_, &count);
      if (text == nullptr || count <= 0) {
        if (interrupt_requested != 0 || errno == EINTR) {
          // Ctrl-C at the prompt drops the line, as in a shell.
          el_reset(editor_);
          std::fputs("\n", stdout);
          std::fflush(stdout);
          continue;
        }
        std::fputs("\n", stdout);
        std::fflush(stdout);
        return std::nullopt;
      }
      std::string line(text, static_cast<std::size_t>(count));
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (!trim(line).empty()) {
        HistEvent event;
        history(history_, &event, H_ENTER, line.c_str());
      }
      return line;
    }
  }

  EditLine* editor_ = nullptr;
  History* history_ = nullptr;
#endif

  bool program_reads_stdin_;
  bool terminal_ = false;
  std::vector<std::string> script_;
  std::size_t at_ = 0;
};

// ---- The console ----

TerminalDebugger::TerminalDebugger(TerminalDebuggerOptions options) : options_(std::move(options)) {}

TerminalDebugger::~TerminalDebugger() = default;

int TerminalDebugger::run() {
  session::SessionOptions session_options;
  if (options_.input_file.empty())
    session_options.standard_input = true;
  else
    session_options.input_file = options_.input_file;
  session_options.max_steps = options_.max_steps;
  if (!session_.load_file(options_.file, session_options)) {
    out_flush();
    if (!session_.load_error().empty()) {
      std::fprintf(stderr, "mipsx: %s\n", session_.load_error().c_str());
    } else if (const session::Assembly* a = session_.assembly()) {
      for (const session::Diagnostic& d : a->diagnostics())
        std::fputs(session::format_diagnostic(d, a).c_str(), stderr);
    }
    return 1;
  }
  std::string error;
  reader_ = std::make_unique<LineReader>(options_.script_file, options_.input_file.empty(), &error);
  if (!error.empty()) {
    out_flush();
    std::fprintf(stderr, "mipsx: %s\n", error.c_str());
    return 1;
  }
  for (const session::Diagnostic& d : session_.assembly()->diagnostics())
    say(session::format_diagnostic(d, session_.assembly()));
  say(translate_format("Program {0} loaded: {1} lines. Type 'help' for the commands, 'run' to start.\n",
                       {options_.file, std::to_string(session_.assembly()->text_line_count())}));
  // Each ".regs" line stops the program, as in the tool's own console.
  session_.add_regs_breakpoints();
  for (const session::Breakpoint& b : session_.breakpoints()) {
    say(translate_format(
        "Breakpoint {0} at {1}{2} (.regs).\n",
        {std::to_string(b.id), hex(b.address, 4),
         b.line != 0 ? translate_format(": file {0}, line {1}", {options_.file, std::to_string(b.line)}) : ""}));
  }

  // Ctrl-C stops a run (the session sees interrupt_requested) and never
  // ends the console.
  interrupt_catching = 1;
  bool from_script = false;
  while (std::optional<std::string> line = reader_->next(&from_script)) {
    if (!execute(*line, !from_script)) break;
  }
  interrupt_catching = 0;
  out_flush();
  return 0;
}

// ---- The commands ----

struct TerminalDebugger::Command {
  const char* names;  // the name, then the short forms
  // The lines of help: what to type, and what it does (a line feed in
  // either starts a line of its own).
  std::vector<std::pair<const char*, const char*>> help;
  bool takes_format;
  bool (*run)(TerminalDebugger& console, const std::string& format, const std::string& args);
};

const std::vector<TerminalDebugger::Command>& TerminalDebugger::command_table() {
  using C = TerminalDebugger;
  static const std::vector<Command> table = {
      {"break b br",
       {{"break [b] LOCATION [if COND]", translatable("stop at a location: LINE, LABEL or *ADDRESS")}},
       false,
       [](C& c, const std::string&, const std::string& a) { return c.cmd_break(a, false), true; }},
      {"tbreak tb",
       {{"tbreak LOCATION [if COND]", translatable("the same, deleted when it stops the program")}},
       false,
       [](C& c, const std::string&, const std::string& a) { return c.cmd_break(a, true), true; }},
      {"watch",
       {{"watch $R", translatable("stop when register $R changes")},
        {"watch *ADDRESS", translatable("stop when the word of memory at ADDRESS changes")}},
       false,
       [](C& c, const std::string&, const std::string& a) { return c.cmd_watch(a), true; }},
      {"delete d",
       {{"delete [d] [N...]", translatable("delete breakpoints and watches (all without N)")}},
       false,
       [](C& c, const std::string&, const std::string& a) { return c.cmd_delete(a), true; }},
      {"info i",
       {{"info breakpoints [i b]", translatable("list breakpoints and watches")},
        {"info registers [i r] [$R]",
         translatable("registers in hex and decimal, '*' where the last\ncommand changed them")},
        {"info display", translatable("list the displays")},
        {"info history", translatable("the step count of now and of the history's end")},
        {"info origin $R|*ADDRESS",
         translatable("the instruction that last wrote it, its old and new\nvalue; again: the write before that one")}},
       false,
       [](C& c, const std::string&, const std::string& a) { return c.cmd_info(a), true; }},
      {"run r",
       {{"run [r]", translatable("start the program from the beginning")}},
       false,
       [](C& c, const std::string&, const std::string&) { return c.cmd_run(), true; }},
      {"continue c",
       {{"continue [c]", translatable("go on until something stops the program")}},
       false,
       [](C& c, const std::string&, const std::string&) {
         c.cmd_continue();
         c.repeat_ = "continue";
         return true;
       }},
      {"step s stepi si",
       {{"step [s] [N]", translatable("run N instructions (1)")}},
       false,
       [](C& c, const std::string&, const std::string& a) {
         c.cmd_step(a, false);
         c.repeat_ = "step " + a;
         return true;
       }},
      {"next n nexti ni",
       {{"next [n] [N]", translatable("the same, a call (jal, jalr, bgezal) counting as one")}},
       false,
       [](C& c, const std::string&, const std::string& a) {
         c.cmd_step(a, true);
         c.repeat_ = "next " + a;
         return true;
       }},
      {"finish fin",
       {{"finish [fin]", translatable("run until the current call returns (step out)")}},
       false,
       [](C& c, const std::string&, const std::string&) { return c.cmd_finish(), true; }},
      {"until u",
       {{"until [u] LOCATION", translatable("run until the program reaches LOCATION")}},
       false,
       [](C& c, const std::string&, const std::string& a) { return c.cmd_until(a), true; }},
      {"reverse-step rs reverse-stepi rsi",
       {{"reverse-step [rs] [N]", translatable("go back N instructions (1)")}},
       false,
       [](C& c, const std::string&, const std::string& a) {
         c.cmd_reverse(a, Reverse::step);
         c.repeat_ = "reverse-step " + a;
         return true;
       }},
      {"reverse-next rn reverse-nexti rni",
       {{"reverse-next [rn] [N]", translatable("the same, a call that returned counting as one")}},
       false,
       [](C& c, const std::string&, const std::string& a) {
         c.cmd_reverse(a, Reverse::next);
         c.repeat_ = "reverse-next " + a;
         return true;
       }},
      {"reverse-continue rc",
       {{"reverse-continue [rc]",
         translatable("go back to the last instant a breakpoint held, or\nto the instruction that last changed a watch")}},
       false,
       [](C& c, const std::string&, const std::string& a) { return c.cmd_reverse(a, Reverse::to_stop), true; }},
      {"reverse-finish",
       {{"reverse-finish", translatable("go back to the call of the current function")}},
       false,
       [](C& c, const std::string&, const std::string& a) { return c.cmd_reverse(a, Reverse::finish), true; }},
      {"goto",
       {{"goto STEP", translatable("to the instant after STEP instructions (info history)")}},
       false,
       [](C& c, const std::string&, const std::string& a) { return c.cmd_goto(a), true; }},
      {"backtrace bt where",
       {{"backtrace [bt] [N]", translatable("the calls that have not returned, innermost first\n(the N innermost)")}},
       false,
       [](C& c, const std::string&, const std::string& a) { return c.cmd_backtrace(a), true; }},
      {"print p",
       {{"print [p][/x|/u|/c] WHAT",
         translatable("a register ($R, $hi, $lo, $pc), the word at a label\nor at *ADDRESS, "
                      "a label's address (&LABEL) or a number")}},
       true,
       [](C& c, const std::string& f, const std::string& a) { return c.cmd_print(f, a), true; }},
      {"set",
       {{"set $R = VALUE", translatable("change a register")},
        {"set *ADDRESS = VALUE", translatable("change the word of memory at ADDRESS")},
        {"set {byte} ADDRESS = VALUE", translatable("change the byte at ADDRESS")}},
       false,
       [](C& c, const std::string&, const std::string& a) { return c.cmd_set(a), true; }},
      {"x",
       {{"x/NF ADDRESS",
         translatable("N units of memory at a number, a label or $R; F is\nw (words, hex), b (bytes, hex), "
                      "c (bytes as\ncharacters), s (a string), i (instructions); d or u\nfor decimal words or bytes")}},
       true,
       [](C& c, const std::string& f, const std::string& a) { return c.cmd_examine(f, a), true; }},
      {"list l",
       {{"list [l] [LINE|LABEL]", translatable("source lines around a line (on from the last list)")},
        {"list A,B", translatable("the lines from A to B (A, or ,B: ten lines)")}},
       false,
       [](C& c, const std::string&, const std::string& a) { return c.cmd_list(a), true; }},
      {"display",
       {{"display[/x|/u|/c] $R", translatable("show a register at every stop")}},
       true,
       [](C& c, const std::string& f, const std::string& a) { return c.cmd_display(f, a), true; }},
      {"undisplay",
       {{"undisplay [N]", translatable("stop showing display N (all without N)")}},
       false,
       [](C& c, const std::string&, const std::string& a) { return c.cmd_undisplay(a), true; }},
      {"help h",
       {{"help [h]", translatable("this text")}},
       false,
       [](C& c, const std::string&, const std::string&) { return c.cmd_help(), true; }},
      {"quit q exit",
       {{"quit [q]", translatable("leave")}},
       false,
       [](C&, const std::string&, const std::string&) { return false; }},
  };
  return table;
}

std::string TerminalDebugger::help_text() {
  std::string text = translate("Commands (short forms in brackets):\n");
  for (const Command& c : command_table()) {
    for (const auto& [usage, what] : c.help) {
      std::istringstream lines(translate(what));
      std::string line;
      std::getline(lines, line);
      text += "  " + pad(usage, 31) + line + "\n";
      while (std::getline(lines, line)) text += std::string(33, ' ') + line + "\n";
    }
  }
  return text + translate(HELP_NOTES);
}

bool TerminalDebugger::execute(const std::string& raw, bool repeat) {
  std::string line = trim(raw);
  if (line.empty()) {
    if (!repeat || repeat_.empty()) return true;
    line = repeat_;
  } else if (line[0] == '#') {
    return true;
  }
  // The command word, an optional /FORMAT, and the rest.
  std::size_t end = 0;
  while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != '/') ++end;
  const std::string word = line.substr(0, end);
  std::string format;
  if (end < line.size() && line[end] == '/') {
    const std::size_t start = ++end;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
    format = line.substr(start, end - start);
  }
  const std::string args = trim(line.substr(end));

  repeat_.clear();
  for (const Command& c : command_table()) {
    std::istringstream names(c.names);
    for (std::string name; names >> name;) {
      if (name != word) continue;
      if (!format.empty() && !c.takes_format) {
        say(translate_format("'{0}' takes no /FORMAT.\n", {word}));
        return true;
      }
      return c.run(*this, format, args);
    }
  }
  say(translate_format("Undefined command: \"{0}\".  Try \"help\".\n", {word}));
  return true;
}

// ---- Breakpoints and watches ----

void TerminalDebugger::cmd_break(const std::string& args, bool temporary) {
  std::string where = args;
  std::optional<session::Condition> condition;
  const std::size_t at_if = (" " + args + " ").find(" if ");
  if (at_if != std::string::npos) {
    where = trim(args.substr(0, at_if == 0 ? 0 : at_if - 1));
    std::string error;
    condition = session::parse_condition(args.substr(std::min(args.size(), at_if + 2)), &error);
    if (!condition) {
      say(error + "\n");
      return;
    }
  }
  if (where.empty()) {
    say(translate("A location is needed: LINE, LABEL or *ADDRESS.\n"));
    return;
  }
  std::string error;
  const int id = session_.add_breakpoint_at(where, condition, temporary, &error);
  if (id == 0) {
    say(error + ".\n");
    return;
  }
  if (temporary) temporary_.insert(id);
  const session::Breakpoint& b = session_.breakpoints().back();
  const std::string number = std::to_string(id), address = hex(b.address, 4);
  std::string text = temporary ? translate_format("Temporary breakpoint {0} at {1}", {number, address})
                               : translate_format("Breakpoint {0} at {1}", {number, address});
  if (b.line != 0) text += translate_format(": file {0}, line {1}", {options_.file, std::to_string(b.line)});
  say(text + ".\n");
  if (condition) {
    const std::string never = session::condition_never_holds(*condition);
    if (!never.empty()) say(translate_format("warning: {0}.\n", {never}));
  }
}

void TerminalDebugger::cmd_delete(const std::string& args) {
  if (args.empty()) {
    session_.clear_breakpoints();
    session_.clear_watches();
    return;
  }
  std::istringstream in(args);
  for (std::string id; in >> id;) {
    const std::optional<int64_t> n = parse_count(id);
    if (!n || !session_.remove_breakpoint(static_cast<int>(*n)))
      say(translate_format("No breakpoint number {0}.\n", {id}));
  }
}

void TerminalDebugger::cmd_watch(const std::string& args) {
  if (!args.empty() && args[0] == '*') {
    std::string error;
    const std::optional<uint32_t> address = session_.resolve_address(args, &error);
    if (!address) {
      say(error + ".\n");
      return;
    }
    const int id = session_.add_memory_watch(*address);
    if (id == 0) {
      say(translate_format("No whole word of memory at {0}.\n", {hex(*address, 4)}));
      return;
    }
    say(translate_format("Watch {0}: {1}\n", {std::to_string(id), watch_text(session_.watches().back())}));
    return;
  }
  const std::optional<int> reg = session::parse_register(args);
  if (!reg || *reg == session::REG_PC) {
    say(translate("watch takes a register ($0 to $31, $hi or $lo) or *ADDRESS.\n"));
    return;
  }
  const int id = session_.add_watch(*reg);
  say(translate_format("Watch {0}: {1}\n", {std::to_string(id), session::register_name(*reg)}));
}

std::string TerminalDebugger::watch_text(const session::Watch& w) const {
  if (!w.memory()) return session::register_name(w.reg);
  return "*" + hex(w.address, 4) + symbol(w.address);
}

void TerminalDebugger::cmd_info(const std::string& args) {
  std::istringstream in(args);
  std::string what, rest;
  in >> what;
  std::getline(in, rest);
  if (what == "breakpoints" || what == "b" || what == "break" || what == "watchpoints") {
    info_breakpoints();
  } else if (what == "registers" || what == "r" || what == "reg") {
    info_registers(trim(rest));
  } else if (what == "display") {
    info_display();
  } else if (what == "history") {
    info_history();
  } else if (what == "origin") {
    info_origin(trim(rest));
  } else {
    say(translate("info takes breakpoints (b), registers (r), display, history or origin.\n"));
  }
}

void TerminalDebugger::info_breakpoints() {
  if (session_.breakpoints().empty() && session_.watches().empty()) {
    say(translate("No breakpoints or watches.\n"));
    return;
  }
  // Breakpoints and watches share one numbering: list them in its order.
  struct Row {
    int id;
    std::string text;
  };
  std::vector<Row> rows;
  for (const session::Breakpoint& b : session_.breakpoints()) {
    std::string where = b.line != 0 ? options_.file + ":" + std::to_string(b.line) : "";
    const std::string label = session_.label_at(b.address);
    if (!label.empty()) where += (where.empty() ? "" : " ") + std::string("<") + label + ">";
    std::string text = pad(std::to_string(b.id), 5) + pad(translate("breakpoint"), 12) +
                       pad(b.temporary ? translate("del") : translate("keep"), 6) +
                       pad(hex(b.address, 4), 9) + where + "\n";
    if (b.condition) text += translate_format("\tstop only if {0}\n", {b.condition->text});
    if (b.hits > 0)
      text += b.hits == 1 ? translate("\tbreakpoint already hit 1 time\n")
                          : translate_format("\tbreakpoint already hit {0} times\n", {std::to_string(b.hits)});
    rows.push_back({b.id, text});
  }
  for (const session::Watch& w : session_.watches())
    rows.push_back({w.id, pad(std::to_string(w.id), 5) + pad(translate("watch"), 12) + pad(translate("keep"), 6) +
                              pad(w.memory() ? hex(w.address, 4) : "", 9) + watch_text(w) + "\n"});
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
  say(translate("Num  Type        Disp  Address  What\n"));
  for (const Row& r : rows) say(r.text);
}

// ---- Running ----

bool TerminalDebugger::can_go_on() {
  if (started_ && !session_.ended()) return true;
  say(translate("The program is not being run.  Use 'run' to start it.\n"));
  return false;
}

void TerminalDebugger::cmd_run() {
  session_.restart();  // also drops a Ctrl-C typed at the prompt
  started_ = true;
  say(translate_format("Starting program: {0}\n", {options_.file}));
  show_stop(session_.resume());
}

void TerminalDebugger::cmd_continue() {
  if (!can_go_on()) return;
  session_.clear_pause();  // a Ctrl-C typed at the prompt is not for this run
  say(translate("Continuing.\n"));
  show_stop(session_.resume());
}

void TerminalDebugger::cmd_step(const std::string& args, bool over_calls) {
  const std::optional<int64_t> count = parse_count(args);
  if (!count || *count < 1) {
    say(translate_format("The count must be a positive whole number, not '{0}'.\n", {args}));
    return;
  }
  if (!can_go_on()) return;
  session_.clear_pause();  // a Ctrl-C typed at the prompt is not for this run
  show_stop(over_calls ? session_.next(*count) : session_.step(*count));
}

void TerminalDebugger::cmd_until(const std::string& args) {
  if (args.empty()) {
    say(translate("until needs a location: LINE, LABEL or *ADDRESS.\n"));
    return;
  }
  std::string error;
  const std::optional<uint32_t> address = session_.resolve_location(args, &error);
  if (!address) {
    say(error + ".\n");
    return;
  }
  if (!can_go_on()) return;
  session_.clear_pause();  // a Ctrl-C typed at the prompt is not for this run
  show_stop(session_.run_to(*address));
}

void TerminalDebugger::cmd_finish() {
  if (!can_go_on()) return;
  if (session_.frames().empty()) {
    say(translate("\"finish\" not meaningful in the outermost frame: no call has been made that has not returned.\n"));
    return;
  }
  say(translate_format("Run till exit from #0  {0}\n", {frame_text(session_.backtrace()[0])}));
  session_.clear_pause();  // a Ctrl-C typed at the prompt is not for this run
  show_stop(session_.finish());
}

// ---- Backwards ----

bool TerminalDebugger::can_go_back() {
  if (started_) return true;
  say(translate("The program is not being run.  Use 'run' to start it.\n"));
  return false;
}

void TerminalDebugger::show_reverse_stop(const StopInfo& stop) {
  // A temporary breakpoint stays when the run comes back to it.
  const std::set<int> temporary = temporary_;
  if (stop.history_start) say(translate("\nNo more reverse-execution history.\n"));
  reversing_ = true;
  show_stop(stop);
  reversing_ = false;
  temporary_ = temporary;
  if (session_.output_hidden() > 0)
    say(translate_format("(The program's output after this instant, {0} bytes, is hidden; going forward writes it again.)\n",
                         {std::to_string(session_.output_hidden())}));
}

void TerminalDebugger::cmd_reverse(const std::string& args, Reverse how) {
  const bool counted = how == Reverse::step || how == Reverse::next;
  const std::optional<int64_t> count = counted ? parse_count(args) : std::optional<int64_t>(1);
  if (!count || *count < 1) {
    say(translate_format("The count must be a positive whole number, not '{0}'.\n", {args}));
    return;
  }
  if (!can_go_back()) return;
  if (how == Reverse::finish && session_.frames().empty()) {
    say(translate("\"reverse-finish\" not meaningful in the outermost frame: no call has been made that has not returned.\n"));
    return;
  }
  session_.clear_pause();
  output_before_ = session_.output_position();
  switch (how) {
    case Reverse::step:
      show_reverse_stop(session_.reverse_step(*count));
      break;
    case Reverse::next:
      show_reverse_stop(session_.reverse_next(*count));
      break;
    case Reverse::to_stop:
      show_reverse_stop(session_.reverse_continue());
      break;
    case Reverse::finish:
      say(translate_format("Run back to call of #0  {0}\n", {frame_text(session_.backtrace()[0])}));
      show_reverse_stop(session_.reverse_finish());
      break;
  }
}

void TerminalDebugger::cmd_goto(const std::string& args) {
  const std::string t = trim(args);
  if (t.empty() || t.size() > 18 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    say(translate_format("goto takes a step: a whole number from 0 to {0} (info history).\n",
                         {std::to_string(session_.history_end())}));
    return;
  }
  if (!can_go_back()) return;
  session_.clear_pause();
  output_before_ = session_.output_position();
  show_reverse_stop(session_.go_to(std::stoull(t)));
}

void TerminalDebugger::info_history() {
  if (!started_) {
    say(translate("The program is not being run.  Use 'run' to start it.\n"));
    return;
  }
  const session::RunHistory& h = session_.history();
  say(translate_format("Step {0}; the history goes from step 0 to step {1} ({2} snapshots, {3} KiB).\n",
                       {std::to_string(session_.steps()), std::to_string(session_.history_end()),
                        std::to_string(h.snapshots().size()), std::to_string(h.memory() / 1024)}));
}

void TerminalDebugger::info_origin(const std::string& args) {
  if (!can_go_back()) return;
  int reg = -1;
  uint32_t address = 0;
  std::string what;
  uint64_t before = session_.steps();
  if (args.empty()) {
    if (!origin_ || origin_->at_steps != session_.steps()) {
      say(translate("info origin takes a register ($1 to $31, $hi or $lo) or *ADDRESS.\n"));
      return;
    }
    reg = origin_->reg;
    address = origin_->address;
    before = origin_->before;
  } else if (args[0] == '*') {
    std::string error;
    const std::optional<uint32_t> a = session_.resolve_address(args, &error);
    if (!a) {
      say(error + ".\n");
      return;
    }
    if (!fetchable(*a)) {
      say(translate_format("No whole word of memory at {0}.\n", {hex(*a, 4)}));
      return;
    }
    address = *a;
  } else {
    const std::optional<int> r = session::parse_register(args);
    if (!r || *r == 0 || *r == session::REG_PC) {
      say(translate("info origin takes a register ($1 to $31, $hi or $lo) or *ADDRESS.\n"));
      return;
    }
    reg = *r;
  }
  what = reg >= 0 ? session::register_name(reg) : "*" + hex(address, 4) + symbol(address);
  // The same question again at the same instant goes further back.
  if (!args.empty() && origin_ && origin_->at_steps == session_.steps() && origin_->reg == reg &&
      origin_->address == address)
    before = origin_->before;
  const std::optional<session::Origin> o = session_.origin_of(reg, address, before);
  if (!o) {
    say(translate_format("No instruction wrote {0} before step {1}: it holds the value it was loaded with, or one "
                         "set in the debugger.\n",
                         {what, std::to_string(before)}));
    origin_.reset();
    return;
  }
  origin_ = OriginWalk{reg, address, o->step, session_.steps()};
  say(o->line != 0 ? translate_format("{0} was written at step {1}, line {2}:\n",
                                      {what, std::to_string(o->step), std::to_string(o->line)})
                   : translate_format("{0} was written at step {1}:\n", {what, std::to_string(o->step)}));
  say("   " + hex(o->pc, 4) + symbol(o->pc) + ":\t" + session_.disassemble_at(o->pc) + "\n");
  say(translate_format("Old value = {0}\nNew value = {1}\n", {std::to_string(static_cast<int32_t>(o->old_value)),
                                                              std::to_string(static_cast<int32_t>(o->new_value))}));
}

std::string TerminalDebugger::frame_text(const session::BacktraceRow& row) const {
  std::string text = hex(row.pc, 4);
  if (!row.name.empty())
    text = translate_format("{0} in {1}", {text, row.name});
  else if (row.function != 0)
    text = translate_format("{0} in {1}", {text, hex(row.function, 4)});
  if (row.line != 0) text = translate_format("{0} at {1}:{2}", {text, options_.file, std::to_string(row.line)});
  return text;
}

void TerminalDebugger::cmd_backtrace(const std::string& args) {
  // Without a count at most this many rows: an endless recursion makes
  // thousands.
  constexpr std::size_t DEFAULT_ROWS = 100;
  std::size_t limit = DEFAULT_ROWS;
  if (!args.empty()) {
    const std::optional<int64_t> count = parse_count(args);
    if (!count || *count < 1) {
      say(translate_format("backtrace takes a positive count of frames, not '{0}'.\n", {args}));
      return;
    }
    limit = static_cast<std::size_t>(*count);
  }
  if (!started_ || !session_.loaded()) {
    say(translate("No stack: the program is not being run.\n"));
    return;
  }
  const std::vector<session::BacktraceRow> rows = session_.backtrace();
  const std::size_t shown = std::min(rows.size(), limit);
  for (std::size_t i = 0; i < shown; ++i)
    say(std::string("#").append(pad(std::to_string(i), 3)).append(frame_text(rows[i])).append("\n"));
  if (shown < rows.size())
    say(translate_format("({0} more frames; 'backtrace {1}' shows them all)\n",
                         {std::to_string(rows.size() - shown), std::to_string(rows.size())}));
}

void TerminalDebugger::show_stop(const StopInfo& stop) {
  // The program's output may have left a line open (a replay's output is
  // not shown).
  if ((!reversing_ || session_.output_position() > output_before_) && out_last_char() != '\n' &&
      out_last_char() >= 0)
    say("\n");
  for (const session::RunNote& n : session_.take_run_notes()) say(session::format_run_note(*session_.assembly(), n));
  switch (stop.reason) {
    case StopReason::breakpoint: {
      const bool temporary = temporary_.erase(stop.breakpoint_id) > 0;
      const std::string number = std::to_string(stop.breakpoint_id);
      say(temporary ? translate_format("\nTemporary breakpoint {0}, ", {number})
                    : translate_format("\nBreakpoint {0}, ", {number}));
      break;
    }
    case StopReason::watch: {
      const std::string what =
          stop.watch_register < 0
              ? std::string("*").append(hex(stop.watch_address, 4)).append(symbol(stop.watch_address))
              : session::register_name(stop.watch_register);
      say(translate_format("\nWatch {0}: {1}\n\nOld value = {2}\nNew value = {3}\n",
                           {std::to_string(stop.watch_id), what, std::to_string(static_cast<int32_t>(stop.old_value)),
                            std::to_string(static_cast<int32_t>(stop.new_value))}));
    } break;
    case StopReason::pause:
      say(translate("\nProgram interrupted.\n"));
      break;
    case StopReason::exited:
      say(translate_format("[Program exited normally after {0} instructions]\n", {std::to_string(stop.steps)}));
      return;
    case StopReason::fault:
      say(translate_format("\nProgram stopped by a fault: {0}\n", {stop.fault_message}));
      break;
    case StopReason::step_limit:
      say(translate_format("\nProgram stopped: {0}\n", {stop.fault_message}));
      break;
    case StopReason::entry:
    case StopReason::step:
    case StopReason::slice:
    case StopReason::input:
      break;
  }
  show_location(stop.pc);
  if (stop.ended())
    say(translate_format("[Program ended; mipsx run would exit with status {0}]\n",
                         {std::to_string(stop.exit_status)}));
  else
    show_displays();
}

void TerminalDebugger::show_location(uint32_t pc) {
  const uint32_t line = fetchable(pc) ? session_.line_of(pc) : 0;
  if (line != 0) {
    say(options_.file + ":" + std::to_string(line) + "\n" + std::to_string(line) + "\t" + session_.line_text(line) +
        "\n");
  } else {
    say(translate_format("{0} (no source line)\n", {hex(pc, 4)}));
  }
  if (fetchable(pc)) say("=> " + hex(pc, 4) + symbol(pc) + ":\t" + session_.disassemble_at(pc) + "\n");
  list_next_ = line;
  list_around_ = line != 0;
}

std::string TerminalDebugger::symbol(uint32_t address) const {
  // A label and an offset only for what the program placed (not for the
  // stack or free memory past it), or the label itself.
  const bool placed = fetchable(address) ? session_.line_of(address) != 0 : false;
  const LabelRecord* best = session_.label_below(address);
  if (best == nullptr || (!placed && best->address != address)) return "";
  if (best->address == address) return " <" + best->name + ">";
  return " <" + best->name + "+" + std::to_string(address - best->address) + ">";
}

// ---- Registers ----

std::string TerminalDebugger::formatted(uint32_t value, char format) const {
  switch (format) {
    case 'x':
      return hex(value, 8);
    case 'u':
      return std::to_string(value);
    case 'c':
      return std::to_string(value & 0xff) + " '" + char_text(static_cast<uint8_t>(value)) + "'";
    default:
      return std::to_string(static_cast<int32_t>(value));
  }
}

void TerminalDebugger::cmd_print(const std::string& format, const std::string& args) {
  if (format.size() > 1 || (format.size() == 1 && std::string("xuc").find(format[0]) == std::string::npos)) {
    say(translate("print takes /x, /u or /c.\n"));
    return;
  }
  const char f = format.empty() ? 0 : format[0];
  if (args.empty()) {
    say(translate("print needs a register ($R, $hi, $lo, $pc), a label, *ADDRESS, &LABEL or a number.\n"));
    return;
  }
  // The word at an address, as the program would load it.
  auto word_at = [&](uint32_t address) {
    const std::optional<uint32_t> word = session_.read_word(address);
    if (!word)
      say(translate_format("Cannot access memory at address {0}\n", {hex(address, 4)}));
    else
      say(args + " = " + formatted(*word, f) + "\n");
  };
  if (const std::optional<int> reg = session::parse_register(args)) {
    say(session::register_name(*reg) + " = " + formatted(session_.register_value(*reg), f) + "\n");
  } else if (args[0] == '*') {
    std::string error;
    const std::optional<uint32_t> address = session_.resolve_address(args, &error);
    if (address)
      word_at(*address);
    else
      say(error + ".\n");
  } else if (const std::optional<uint32_t> address = session_.label_address(args)) {
    word_at(*address);
  } else if (const std::optional<uint32_t> label =
                 args[0] == '&' ? session_.label_address(args.substr(1)) : std::nullopt) {
    say(args + " = " + formatted(*label, f) + "\n");  // a label's address (before &hex: labels are letters)
  } else if (const std::optional<uint32_t> number = session::parse_number(args)) {
    say(args + " = " + formatted(*number, f) + "\n");
  } else {
    say(translate_format("No register or label '{0}'.\n", {args}));
  }
}

void TerminalDebugger::cmd_set(const std::string& args) {
  const std::size_t equals = args.find('=');
  const std::string target = trim(args.substr(0, equals));
  const std::optional<uint32_t> value =
      equals == std::string::npos ? std::nullopt : session::parse_number(args.substr(equals + 1));
  const char* usage =
      "set takes '$R = VALUE', '*ADDRESS = VALUE' or '{byte} ADDRESS = VALUE' (VALUE a decimal number, &hex or "
      "0xhex).\n";
  if (!value) {
    say(usage);
    return;
  }
  if (const std::optional<int> reg = session::parse_register(target)) {
    session_.set_register(*reg, *value);
    return;
  }
  // Memory: *ADDRESS (a word), {word} ADDRESS or {byte} ADDRESS.
  bool byte = false;
  std::string where = target;
  if (!where.empty() && where[0] == '{') {
    const std::size_t close = where.find('}');
    const std::string type = close == std::string::npos ? "" : trim(where.substr(1, close - 1));
    if (type != "byte" && type != "word") {
      say(translate("set takes {byte} or {word} before the address.\n"));
      return;
    }
    byte = type == "byte";
    where = trim(where.substr(close + 1));
  } else if (where.empty() || where[0] != '*') {
    say(usage);
    return;
  }
  std::string error;
  const std::optional<uint32_t> address = session_.resolve_address(where, &error);
  if (!address) {
    say(error + ".\n");
    return;
  }
  const bool written =
      byte ? session_.write_byte(*address, static_cast<uint8_t>(*value)) : session_.write_word(*address, *value);
  if (!written) say(translate_format("Cannot access memory at address {0}\n", {hex(*address, 4)}));
}

void TerminalDebugger::info_registers(const std::string& args) {
  const std::vector<int> changed = session_.changed_registers();
  auto row = [&](int reg) {
    const bool mark = std::find(changed.begin(), changed.end(), reg) != changed.end();
    const uint32_t v = session_.register_value(reg);
    char text[96];
    std::snprintf(text, sizeof text, "%s %-4s %s %11d\n", mark ? "*" : " ", session::register_name(reg).c_str(),
                  hex(v, 8).c_str(), static_cast<int32_t>(v));
    say(text);
  };
  if (!args.empty()) {
    std::istringstream in(args);
    for (std::string name; in >> name;) {
      const std::optional<int> reg = session::parse_register(name);
      if (reg)
        row(*reg);
      else
        say(translate_format("No register '{0}'.\n", {name}));
    }
    return;
  }
  for (int reg = 0; reg < session::REGISTER_COUNT; ++reg) row(reg);
}

// ---- Memory ----

std::optional<uint32_t> TerminalDebugger::address_of(const std::string& text, std::string* error) const {
  std::string t = trim(text);
  if (!t.empty() && t[0] == '*') t = trim(t.substr(1));
  std::optional<uint32_t> address;
  if (const std::optional<int> reg = session::parse_register(t))
    address = session_.register_value(*reg);
  else if (!(address = session::parse_number(t)))
    address = session_.label_address(t);
  if (!address) {
    *error = format_message(MessageId::not_an_address_label_or_register, {t}) + ".";
    return std::nullopt;
  }
  return address;
}

void TerminalDebugger::cmd_examine(const std::string& format, const std::string& args) {
  // x/NF: a count, then the unit or kind (w, b, s, i) and the number form
  // (x, d, u), in any order.
  std::size_t at = 0;
  while (at < format.size() && std::isdigit(static_cast<unsigned char>(format[at]))) ++at;
  if (at > 6) {
    say(translate("The count of x is too large.\n"));
    return;
  }
  const uint32_t count = at == 0 ? 1 : static_cast<uint32_t>(std::stoul(format.substr(0, at)));
  char unit = 0, form = 'x';
  for (char c : format.substr(at)) {
    if (c == 'w' || c == 'b' || c == 's' || c == 'i')
      unit = c;
    else if (c == 'c')
      unit = 'b', form = 'c';  // bytes as characters
    else if (c == 'x' || c == 'd' || c == 'u')
      form = c;
    else {
      say(translate_format("Unknown format letter '{0}' (w, b, c, s, i; x, d, u).\n", {std::string(1, c)}));
      return;
    }
  }
  if (unit == 0) unit = x_format_.empty() ? 'w' : x_format_[0];
  uint32_t address = x_next_;
  if (!args.empty()) {
    std::string error;
    const std::optional<uint32_t> given = address_of(args, &error);
    if (!given) {
      say(error + "\n");
      return;
    }
    address = *given;
  } else if (unit == 'i' && x_format_ != "i") {
    address = session_.register_value(session::REG_PC);
  }
  x_format_ = std::string(1, unit);
  repeat_ = "x/" + std::to_string(count) + unit + (unit == 'w' || unit == 'b' ? std::string(1, form) : "");

  auto no_memory = [&](uint32_t a) { say(translate_format("Cannot access memory at address {0}\n", {hex(a, 4)})); };
  auto number = [&](uint32_t v, int digits) {
    if (form == 'c') return formatted(v, 'c');
    if (form == 'd') return std::to_string(digits == 8 ? static_cast<int32_t>(v) : static_cast<int8_t>(v));
    if (form == 'u') return std::to_string(v);
    return hex(v, digits);
  };
  if (unit == 'w' || unit == 'b') {
    const uint32_t size = unit == 'w' ? 4 : 1;
    const uint32_t per_row = unit == 'w' ? 4 : 8;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t a = address + i * size;
      if (a > MEMORY_SIZE - size) {
        if (i % per_row != 0) say("\n");
        no_memory(a);
        x_next_ = a;
        return;
      }
      if (i % per_row == 0) say(hex(a, 4) + symbol(a) + ":");
      const std::vector<uint8_t> bytes = session_.read_memory(a, size);
      uint32_t v = 0;
      for (uint32_t k = 0; k < size; ++k) v |= static_cast<uint32_t>(bytes[k]) << (8 * k);
      say("\t" + number(v, size == 4 ? 8 : 2));
      if (i % per_row == per_row - 1 || i + 1 == count) say("\n");
    }
    x_next_ = address + count * size;
  } else if (unit == 's') {
    for (uint32_t i = 0; i < count; ++i) {
      if (address > MEMORY_LAST) {
        no_memory(address);
        break;
      }
      std::string text;
      const uint32_t start = address;
      for (std::optional<uint8_t> c; (c = session_.read_byte(address)) && *c != 0 && text.size() < 200; ++address)
        text += char_text(*c);
      if (session_.read_byte(address) == uint8_t{0}) ++address;
      say(hex(start, 4) + symbol(start) + ":\t\"" + text + "\"\n");
    }
    x_next_ = address;
  } else {
    const uint32_t pc = session_.register_value(session::REG_PC);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t a = address + 4 * i;
      if (!fetchable(a)) {
        no_memory(a);
        break;
      }
      say(std::string(a == pc ? "=> " : "   ") + hex(a, 4) + symbol(a) + ":\t" + session_.disassemble_at(a) + "\n");
    }
    x_next_ = address + 4 * count;
  }
}

// ---- Source ----

void TerminalDebugger::cmd_list(const std::string& args) {
  const uint32_t last_line = session_.assembly()->text_line_count();
  // A line number or a label's line; 0 when it is neither.
  auto line_of_text = [&](const std::string& text) -> uint32_t {
    const std::string t = trim(text);
    if (!t.empty() && t.size() < 9 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return static_cast<uint32_t>(std::stoul(t));
    if (const std::optional<uint32_t> a = session_.label_address(t)) return session_.line_of(*a);
    return 0;
  };
  auto no_line = [&](const std::string& text) {
    say(translate_format("No line or label '{0}' in {1}.\n", {trim(text), options_.file}));
  };
  uint32_t first;
  uint32_t last = 0;  // 0: ten lines from first
  if (const std::size_t comma = args.find(','); comma != std::string::npos) {
    const std::string from = trim(args.substr(0, comma)), to = trim(args.substr(comma + 1));
    const uint32_t a = from.empty() ? 0 : line_of_text(from), b = to.empty() ? 0 : line_of_text(to);
    if ((!from.empty() && (a == 0 || a > last_line)) || (from.empty() && to.empty())) return no_line(from);
    if (!to.empty() && b == 0) return no_line(to);
    if (from.empty()) {
      first = b > 9 ? b - 9 : 1;
      last = b;
    } else {
      first = a;
      last = to.empty() ? 0 : b;
    }
    if (last != 0 && last < first) {
      say(translate_format("The range {0} ends before it starts.\n", {trim(args)}));
      return;
    }
  } else if (args.empty()) {
    // Around the line of the last stop, else on from the last list.
    first = list_next_ == 0 ? 1 : list_next_;
    if (list_around_) first = list_next_ > 5 ? list_next_ - 5 : 1;
  } else {
    const uint32_t line = line_of_text(args);
    if (line == 0 || line > last_line) return no_line(args);
    first = line > 5 ? line - 5 : 1;
  }
  if (first > last_line) {
    say(translate_format("Line number {0} out of range; \"{1}\" has {2} lines.\n",
                         {std::to_string(first), options_.file, std::to_string(last_line)}));
    return;
  }
  last = std::min(last_line, last == 0 ? first + 9 : last);
  for (uint32_t line = first; line <= last; ++line) say(std::to_string(line) + "\t" + session_.line_text(line) + "\n");
  list_next_ = last + 1;
  list_around_ = false;
  repeat_ = "list";
}

void TerminalDebugger::cmd_display(const std::string& format, const std::string& args) {
  if (args.empty()) {
    show_displays();
    return;
  }
  const std::optional<int> reg = session::parse_register(args);
  if (!reg || format.size() > 1 || (format.size() == 1 && std::string("xuc").find(format[0]) == std::string::npos)) {
    say(translate("display takes a register, with /x, /u or /c if wanted.\n"));
    return;
  }
  displays_.push_back({next_display_++, *reg, format.empty() ? '\0' : format[0]});
  const Display& d = displays_.back();
  say(std::to_string(d.id) + ": " + session::register_name(d.reg) + " = " +
      formatted(session_.register_value(d.reg), d.format) + "\n");
}

void TerminalDebugger::cmd_undisplay(const std::string& args) {
  if (args.empty()) {
    displays_.clear();
    return;
  }
  const std::optional<int64_t> id = parse_count(args);
  const auto found = std::find_if(displays_.begin(), displays_.end(),
                                  [&](const Display& d) { return id && d.id == static_cast<int>(*id); });
  if (found == displays_.end()) {
    say(translate_format("No display number {0}.\n", {args}));
    return;
  }
  displays_.erase(found);
}

void TerminalDebugger::show_displays() {
  for (const Display& d : displays_)
    say(std::to_string(d.id) + ": " + session::register_name(d.reg) + " = " +
        formatted(session_.register_value(d.reg), d.format) + "\n");
}

void TerminalDebugger::info_display() {
  if (displays_.empty()) {
    say(translate("There are no auto-display expressions now.\n"));
    return;
  }
  for (const Display& d : displays_)
    say(std::to_string(d.id) + ": " + (d.format ? std::string("/") + d.format + " " : "") +
        session::register_name(d.reg) + "\n");
}

void TerminalDebugger::cmd_help() { say(help_text()); }

}  // namespace mipsx
