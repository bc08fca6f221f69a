// A debug session over one program: the program assembled with its source
// map, run, stepped and inspected. The one engine under every debugging
// front end: the terminal console (`mipsx debug`), the Debug Adapter
// Protocol server (`mipsx dap`) and the browser playground.
//
// The machine is the tool's one global machine (isa/machine.h), so there is
// at most one DebugSession at a time in a process, and nothing else may run
// the machine or assemble while it lives. All calls are made from one
// thread, except request_pause(), which any thread (or a signal handler's
// interrupt_requested, io/console_io.h) may use while a run is going on.
//
// Life of a session:
//
//   session::DebugSession s;
//   session::SessionOptions options;
//   options.output = [](const char* data, std::size_t size) { ... };
//   if (!s.load_file("prog.mips", options)) { show s.assembly()->diagnostics(); }
//   std::string error;
//   s.add_breakpoint_at("12", std::nullopt, false, &error);   // line 12
//   StopInfo stop = s.resume();          // runs to the breakpoint
//   stop = s.next();                     // over a call
//   uint32_t v = s.register_value(3);
//   stop = s.resume(100000);             // a slice: StopReason::slice if it ran out
//   stop = s.next(1, 100000);            // so can next and run_to; resume goes on
//
// Every run call (resume, step, next, run_to) returns a StopInfo and flushes
// the program's output before it returns. After the program has ended (exit
// port, fault, step limit) its state stays readable; run calls then return
// the same end again without running, until restart().
//
// Step over a call (next): when the instruction at pc is jal, jalr or
// bgezal (the calls: they put the return address in $31), the session runs
// until pc comes back to the address after the call with the stack pointer
// $29 at or above (unsigned) where it was at the call. A recursive call
// that returns to the same address on its way has $29 lower, as its frame
// is still on the stack, so it does not stop there. (A program that keeps
// its stack elsewhere than in $29 and recurses stops at the first return
// to that address.)
//
// Breakpoint conditions "$R OP VALUE": OP one of == != < <= > >=, VALUE a
// register ($N, $hi, $lo, $pc), a decimal constant (a leading '-' gives its
// two's complement), "&" or "0x" and hexadecimal digits; the comparison is
// unsigned, as the CPU's comparisons are.
//
// The calls that have not returned (backtrace(), frames()) are kept as the
// program runs: a call (jal, jalr, bgezal) that links pushes a frame, and
// pc reaching a frame's return address with $29 at or above where it was
// at the call pops it (with any frames above it), the rule next uses. The
// run finds them through marks of its own on every call instruction and
// every return address (the word after a call), which it tests in passing
// without stopping: translated blocks end there, and nothing else costs
// more (SessionOptions::track_calls turns it off). The marks are read from
// memory at the load, at restart() and after write_memory(); a call that
// the program itself stores into memory is not seen. At most 65536 frames
// are kept (past that the outermost half is dropped). mipsx run and mips
// keep no frames.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/executor.h"
#include "io/console_io.h"
#include "isa/machine.h"
#include "session/assembly.h"
#include "session/run_history.h"

namespace session {

// Register numbers beyond the 32 general ones, for register_value,
// set_register, conditions and watches.
inline constexpr int REG_HI = 32;
inline constexpr int REG_LO = 33;
inline constexpr int REG_PC = 34;
inline constexpr int REGISTER_COUNT = 35;

// "$5" -> 5, "$hi", "$lo", "$pc" (any case); nullopt for anything else.
std::optional<int> parse_register(const std::string& text);
// "$5", "$hi", "$lo", "$pc".
std::string register_name(int reg);

// A number as the learner writes one: decimal (with an optional '-', taken
// modulo 2^32), "&" + hex digits, or "0x" + hex digits.
std::optional<uint32_t> parse_number(const std::string& text);

enum class CompareOp { eq, ne, lt, le, gt, ge };

struct Condition {
  int reg;  // the register on the left
  CompareOp op;
  bool value_is_register;  // VALUE is a register (value holds its number)
  uint32_t value;          // the constant, or the register number
  std::string text;        // as written, normalised: "$4 == 10"
  // Evaluates on the machine now, unsigned.
  bool holds(const Machine& machine) const;
};

// Parses "$R OP VALUE" (spaces optional); on failure nullopt and *error
// says why.
std::optional<Condition> parse_condition(const std::string& text, std::string* error);

struct Breakpoint {
  int id;  // from 1, never reused until the next load
  uint32_t address;
  uint32_t line;  // the source line of the address, 0 when none
  std::optional<Condition> condition;
  bool temporary;     // deleted when it stops the program
  uint64_t hits = 0;  // times it stopped the program
};

struct Watch {
  int id;            // shares the numbering with breakpoints
  int reg;           // the register, -1 for a word of memory
  uint32_t address;  // the word's address (reg -1)
  uint32_t value;    // the value last seen
  bool memory() const { return reg < 0; }
};

// A call that has not returned.
struct Frame {
  uint32_t call;            // the address of the jal, jalr or bgezal
  uint32_t return_address;  // call + 4
  uint32_t target;          // where the call went
  uint32_t stack;           // $29 at the call
  uint32_t call_line;       // the source line of the call, 0 when none
  uint32_t target_line;     // the source line of the target, 0 when none
};

// One row of a backtrace, innermost first: row 0 is where the program
// stands, each further row the call that the row above it runs in.
struct BacktraceRow {
  uint32_t pc;        // row 0: pc; further rows: the call's address
  uint32_t line;      // the source line of pc, 0 when none
  uint32_t function;  // the target of the call the row runs in; 0 for the outermost
  std::string name;   // the label at function, "" when none
};

// What a run did that has no useful effect (a word that matches no
// instruction, a port used the wrong way round), or the end of its input
// read: each told once per load (the words that match no instruction at
// most MAX_UNKNOWN_WORD_NOTES times), the end of input once per run.
enum class RunNoteKind { unknown_word, load_from_output_port, store_to_input_port, input_ended };
inline constexpr int MAX_UNKNOWN_WORD_NOTES = 10;

struct RunNote {
  RunNoteKind kind;
  bool warning;      // a warning; else a note (input_ended)
  uint32_t pc;       // the instruction's address
  uint32_t address;  // the word's or the port's address
  uint32_t line;     // the source line of pc, 0 when none
  // "load from &fffb, the integer output port, reads 0", "the program
  // read past the end of its input at line 7", ...
  std::string text;
};

// The line mipsx run writes for a note, with the source line and a caret
// under the instruction for a warning that has one: "prog.mips:4:9:
// warning: load from &fffb, ...", "prog.mips: note: the program read past
// the end of its input at line 7".
std::string format_run_note(const Assembly& assembly, const RunNote& note);

// Collects the notes of the runs made while one of its Active scopes
// lives (a run call): the executor's reports of what a run did in vain,
// each kind and address once, with their source lines.
class RunNoteCollector {
 public:
  explicit RunNoteCollector(const Assembly* assembly = nullptr) : assembly_(assembly) {}
  void set_assembly(const Assembly* assembly) { assembly_ = assembly; }
  // Forgets what was told (a new load).
  void forget();
  // A new run from the start: the end of the input may be told again.
  void new_run() { input_end_told_ = false; }
  // The notes since the last take.
  std::vector<RunNote> take();
  const std::vector<RunNote>& all() const { return all_; }

  // Takes the executor's reports while it lives, then puts back whoever
  // took them before.
  class Active {
   public:
    Active(Machine& machine, RunNoteCollector& collector);
    ~Active();
    Active(const Active&) = delete;
    Active& operator=(const Active&) = delete;

   private:
    Machine& machine_;
    RunEventHook previous_hook_;
    void* previous_context_;
  };

 private:
  static void hook(void* context, RunEventKind kind, uint32_t pc, uint32_t address, uint32_t value);
  void add(RunEventKind kind, uint32_t pc, uint32_t address, uint32_t value);
  const Assembly* assembly_;
  std::vector<RunNote> all_;
  std::size_t taken_ = 0;
  std::vector<std::pair<int, uint32_t>> told_;  // kind, address
  int unknown_words_ = 0;
  bool input_end_told_ = false;
};

enum class StopReason {
  entry,       // loaded or restarted, nothing run yet (the initial last_stop())
  step,        // step, next or run_to finished as asked
  breakpoint,  // at a breakpoint whose condition held (breakpoint_id)
  watch,       // a watched register changed (watch_id, watch_register, old_value, new_value)
  pause,       // request_pause() or Ctrl-C (interrupt_requested)
  slice,       // resume, next or run_to ran its max_steps steps and nothing else stopped it
  input,       // a read found no input left while machine.input_waits is set: pc at the read, which
               // the next run call makes, going on with the command as after a slice
  exited,      // the program touched the exit port: exit_status 0
  fault,       // a fault at run time: exit_status 2, fault_message
  step_limit,  // SessionOptions::max_steps ran out: exit_status 3
};

// "entry", "step", "breakpoint", "watch", "pause", "slice", "exited",
// "fault", "step limit".
const char* stop_reason_name(StopReason reason);

struct StopInfo {
  StopReason reason = StopReason::entry;
  // Where the program stands: machine.pc, except after a fault, where it is
  // the address of the instruction that faulted.
  uint32_t pc = 0;
  uint32_t line = 0;        // the source line of pc, 0 when no statement placed it
  int breakpoint_id = 0;    // StopReason::breakpoint
  int watch_id = 0;         // StopReason::watch
  int watch_register = -1;  // -1 for a word of memory, at watch_address
  uint32_t watch_address = 0;
  uint32_t old_value = 0, new_value = 0;
  // StopReason::fault: the message mipsx run gives for it ("Accesso fuori
  // memoria: load at address 0x... by the instruction at 0x..."; line is
  // the faulting instruction's); StopReason::step_limit: "the program did
  // not stop within N steps; pc is 0x...".
  std::string fault_message;
  FaultRecord fault{};  // StopReason::fault: what was refused, where
  // The status mipsx run gives: 0 exit port, 2 fault, 3 step limit; -1
  // while the program can go on.
  int exit_status = -1;
  uint64_t steps = 0;  // instructions run since the load or restart
  // A run backwards (reverse_continue, reverse_next, ...) came back to
  // step 0 without anything else stopping it.
  bool history_start = false;

  bool ended() const { return exit_status >= 0; }
};

// The program's output: called with what it printed, at least at every
// stop (the session flushes the stream then).
using OutputCallback = std::function<void(const char* data, std::size_t size)>;
// The program's input: fills at most capacity bytes into buffer and returns
// how many; 0 means the end of input (for good).
using InputCallback = std::function<std::size_t(char* buffer, std::size_t capacity)>;

struct SessionOptions {
  // Where the program reads from, the first that is set: a file (read again
  // from its start at each restart), a callback, or the tool's standard
  // input (shared with whoever else reads it, as in mips -d). With none of
  // them the input is empty.
  std::string input_file;
  InputCallback input;
  bool standard_input = false;
  // Where the program's output goes; without a callback, into the tool's
  // standard output stream (io/console_io.h), in order with whatever the
  // front end writes there.
  OutputCallback output;
  // Instructions the program may run from the load or a restart before it
  // stops with StopReason::step_limit; -1 for no limit.
  int64_t max_steps = -1;
  // Keep the calls that have not returned (frames(), backtrace(),
  // finish()). It costs a run that makes millions of calls most of the
  // speed of translated code (each call and return leaves its block);
  // without it frames() stays empty and finish() does not run.
  bool track_calls = true;
  // Run through the interpreter alone (tests and benchmarks compare the
  // engines).
  bool interpret_only = false;
  // Keep the history of the run (session/run_history.h), for the runs
  // backwards and the instructions that wrote a value; at most
  // history_limit bytes.
  bool history = true;
  std::size_t history_limit = RunHistory::DEFAULT_LIMIT;
};

// The instruction that last wrote a register or a word of memory before an
// instant (origin_of).
struct Origin {
  uint64_t step;  // the instant it ran at (its own step: steps before it)
  uint32_t pc;
  uint32_t line;  // 0 when no statement placed it
  uint32_t old_value, new_value;
};

class DebugSession {
 public:
  DebugSession();
  ~DebugSession();
  DebugSession(const DebugSession&) = delete;
  DebugSession& operator=(const DebugSession&) = delete;

  // ---- Loading ----

  // Assembles the file (or a source held in memory, named name) and makes
  // it ready at pc 0. False when it does not assemble (assembly() has the
  // diagnostics) or the input file cannot be read (load_error()). A new
  // load forgets the breakpoints and watches of the last one.
  bool load_file(const std::string& file, SessionOptions options = {});
  bool load_text(const std::string& name, const std::string& text, SessionOptions options = {});
  bool loaded() const { return loaded_; }
  // The assembly of the last load (with its diagnostics, also of a failed
  // one), or nullptr before any load.
  const Assembly* assembly() const { return assembly_.get(); }
  // Why the last load failed other than by its assembly ("cannot read
  // input file 'x': No such file or directory"), else "".
  const std::string& load_error() const { return load_error_; }
  // The session's machine as it stands (registers, memory, the last
  // fault), for views that show it whole.
  const Machine& machine_state() const { return machine; }
  // With waits, a read from an input port that finds nothing left stops
  // the run at it (StopReason::input) instead of reading the end; such a
  // session is interpreted, as the translator never waits.
  void set_input_waits(bool waits) {
    machine.input_waits = waits;
    set_interpret_only(waits);
  }
  // The input callback has more to give after it gave the end: the next
  // read asks it again.
  void input_resumed();
  // Runs through the interpreter alone from now on, or again through the
  // fastest engine (SessionOptions::interpret_only).
  void set_interpret_only(bool interpret_only) {
    options_.interpret_only = interpret_only;
    machine.interpret_only = interpret_only;
  }

  // The machine back to its state right after the load (memory, registers,
  // pc 0), the input read again from its start (input_file), the step count
  // at 0; breakpoints and watches are kept, the breakpoints' hit counts
  // back at 0.
  void restart();

  // ---- Running ----

  // Runs until something stops the program. With max_steps >= 0, after at
  // most that many instructions: StopReason::slice when they were all run
  // and nothing else stopped it (call resume again to go on; a front end
  // runs in slices to look for a pause between them). The run goes through
  // translated blocks (where the build has them), left only at breakpoints,
  // the target and, with watches, at each instruction that may change a
  // watched register or that stores (taken one at a time, then compared).
  //
  // After a slice of next or run_to, resume goes on with that call: it
  // stops where the next or run_to would have (StopReason::step), or
  // earlier as they would. Any other run call, a pause stop or restart()
  // drops the unfinished call; to drop it without running, request_pause()
  // and resume(0), which stops with StopReason::pause.
  StopInfo resume(int64_t max_steps = -1);
  // count instructions, one at a time; stops early at a breakpoint (after
  // the first instruction), a watch, a pause or the end.
  StopInfo step(int64_t count = 1);
  // As step, but a call (jal, jalr, bgezal) counts as one instruction: the
  // run goes on until it has returned (see the top of this file).
  // Breakpoints and watches inside the call stop it. With max_steps >= 0,
  // after at most that many instructions in all: StopReason::slice, and
  // resume goes on with this next.
  StopInfo next(int64_t count = 1, int64_t max_steps = -1);
  // Runs until pc is address (not stopping there at once when it already
  // is), or something else stops it first; StopReason::step at address.
  // max_steps as for next.
  StopInfo run_to(uint32_t address, int64_t max_steps = -1);
  // Step out: runs until the innermost call that has not returned comes
  // back (pc at its return address with $29 at or above where it was at
  // the call), StopReason::step there, or something else stops it first.
  // With no call to come back from, returns last_stop() without running
  // (front ends check frames() first). max_steps as for next.
  StopInfo finish(int64_t max_steps = -1);
  // A next, run_to or finish that a slice left unfinished, which resume
  // goes on with.
  bool unfinished() const { return unfinished_.has_value(); }

  // Asks a run in progress to stop (StopReason::pause) at the next
  // instruction where it looks: within about a million instructions (a
  // millisecond or so), sooner where a watch takes steps one at a time.
  // Any thread may call it. The request is used up by
  // the stop it causes; made while no run goes on, it stops the next run
  // before its first instruction unless clear_pause() drops it. Ctrl-C at
  // the console (interrupt_requested) counts as a request.
  void request_pause() { pause_requested_.store(true, std::memory_order_relaxed); }
  void clear_pause();

  // The last stop (StopReason::entry right after a load or restart).
  const StopInfo& last_stop() const { return last_stop_; }
  // The fault that ended the last run call (last_stop().fault); kind
  // FK_NONE when none did.
  const FaultRecord& fault() const;
  bool ended() const { return last_stop_.ended(); }

  // ---- Backwards ----
  //
  // With the history (SessionOptions::history), every instant from the
  // load or restart up to the furthest one the run reached can be gone
  // back to: the machine (registers, memory, pc, hi, lo), the calls that
  // had not returned, the input taken and the output written are those of
  // that instant. Going forward again from there runs the program on,
  // reading the input it read the first time and writing the output again.
  // A change made to a register or to memory at an earlier instant drops
  // the history after it. Breakpoints and watches do not stop a move to an
  // instant (go_to, reverse_step, reverse_next, reverse_finish); they are
  // what reverse_continue looks for.

  // The instant: instructions run since the load or restart.
  uint64_t steps() const { return steps_; }
  // The furthest instant of the history.
  uint64_t history_end() const { return history_end_; }
  const RunHistory& history() const { return history_; }
  // To the instant step (beyond history_end(): the program runs on, as far
  // as it goes); StopReason::step, or the end when it ends on the way.
  StopInfo go_to(uint64_t step);
  // count instructions back (to step 0 at most: history_start).
  StopInfo reverse_step(int64_t count = 1);
  // The same, a call that returned counting as one: to the last instant
  // before with no more calls outstanding than now (the call itself when
  // now is just after its return).
  StopInfo reverse_next(int64_t count = 1);
  // Back to the call of the current function: the last instant before
  // with fewer calls outstanding than now. Without call tracking the calls
  // are found by stepping over the history.
  StopInfo reverse_finish();
  // Back to the last instant before now where a breakpoint (with its
  // condition) would have stopped the run, or where the instruction about
  // to run changes a watched register or word (StopReason::watch, with the
  // value before and after it); step 0 and history_start when none. A
  // pause (request_pause, Ctrl-C) while it looks gives up and stays where
  // the program was (StopReason::pause), as do reverse_next and
  // reverse_finish; origin_of then finds nothing.
  StopInfo reverse_continue();
  // Bytes of output the program had written up to now, and after now in
  // the history (written by instants a forward run comes back to).
  uint64_t output_position() const { return out_at_; }
  uint64_t output_hidden() const { return frontier_out_ > out_at_ ? frontier_out_ - out_at_ : 0; }
  // The last instruction before the instant `before` that wrote register
  // reg (0..31, REG_HI, REG_LO), or with reg -1 any byte of the word at
  // address; nullopt when none did (the value is the load's, or was set
  // from outside the run).
  std::optional<Origin> origin_of(int reg, uint32_t address, uint64_t before);

  // ---- State ----

  // 0..31, REG_HI, REG_LO, REG_PC. $0 reads 0 (the machine clears it at
  // each step).
  uint32_t register_value(int reg) const;
  // False for a register number out of range. Writing $0 has no lasting
  // effect.
  bool set_register(int reg, uint32_t value);
  // The registers (0..31, REG_HI, REG_LO; not pc) whose value differs from
  // what it was before the last run call (a run in slices counts as one
  // call from its first slice to its last).
  std::vector<int> changed_registers() const;

  // Up to count bytes from address; fewer (none) where memory ends.
  std::vector<uint8_t> read_memory(uint32_t address, uint32_t count) const;
  // The bytes at address, as far as memory goes; false when none fit.
  // Translated code is dropped, so the run sees them; memory watches take
  // the new values as seen.
  bool write_memory(uint32_t address, const std::vector<uint8_t>& bytes);
  // The little-endian word, or the byte, at address; nullopt where it does
  // not lie inside memory. (Memory as it is: a port is not read.)
  std::optional<uint32_t> read_word(uint32_t address) const;
  std::optional<uint8_t> read_byte(uint32_t address) const;
  // Writes a word or a byte as write_memory does; false where it does not
  // fit inside memory.
  bool write_word(uint32_t address, uint32_t value);
  bool write_byte(uint32_t address, uint8_t value);
  // An address as the learner writes one for memory: a number (as
  // parse_number reads it), a label, or a register's value ($R); a leading
  // '*' is allowed. nullopt and *error otherwise, or when it lies outside
  // memory.
  std::optional<uint32_t> resolve_address(const std::string& text, std::string* error) const;

  // ---- Calls ----

  // The calls that have not returned, outermost first (see the top of
  // this file).
  const std::vector<Frame>& frames() const;
  // The same as rows to show, innermost first.
  std::vector<BacktraceRow> backtrace() const;

  // ---- The source ----

  // The source line of the statement that placed the byte at address, 0
  // when none did.
  uint32_t line_of(uint32_t address) const;
  // The address of the first statement that placed bytes on the line or
  // after it; nullopt when none did.
  std::optional<uint32_t> pc_of_line(uint32_t line) const;
  // A label's address; nullopt when the program defines no such label.
  std::optional<uint32_t> label_address(const std::string& name) const;
  // The label defined at address, "" when none.
  std::string label_at(uint32_t address) const;
  // The label at or nearest below address, nullptr when none is.
  const LabelRecord* label_below(uint32_t address) const;
  // The text of a source line, without its line end.
  std::string line_text(uint32_t line) const;
  // The instruction word at address as source text (isa/disassembler.h),
  // branch and jump targets by their labels.
  std::string disassemble_at(uint32_t address) const;
  // LINE (decimal), LABEL, or *ADDR (a number as parse_number reads it) to
  // an address; on failure nullopt and *error says why.
  std::optional<uint32_t> resolve_location(const std::string& location, std::string* error) const;

  // ---- Breakpoints and watches ----

  // The id of the new breakpoint.
  int add_breakpoint(uint32_t address, std::optional<Condition> condition = std::nullopt, bool temporary = false);
  // At a location as resolve_location reads it; 0 and *error on failure,
  // also when the address cannot hold a breakpoint (breakpoint_refusal).
  int add_breakpoint_at(const std::string& location, std::optional<Condition> condition, bool temporary,
                        std::string* error);
  // Why no breakpoint can stand at address, "" when one can: "0x0006 is no
  // multiple of 4: instructions start at multiples of 4", "0x0100 holds no
  // instruction: the program placed nothing there", "0x0008 holds data
  // (.int or .byte on line 3), not an instruction".
  std::string breakpoint_refusal(uint32_t address) const;
  // The addresses of the program's ".regs" lines (each the next
  // instruction's), in source order: each front end makes them
  // breakpoints, as the tool's own debug console does.
  const std::vector<uint32_t>& regs_addresses() const { return regs_addresses_; }
  // A breakpoint at each of them, kept like any other; their ids.
  std::vector<int> add_regs_breakpoints();
  // False when no breakpoint or watch has the id.
  bool remove_breakpoint(int id);
  void clear_breakpoints();
  const std::vector<Breakpoint>& breakpoints() const { return breakpoints_; }

  // Stops a run when the register changes; the id of the watch (0 when reg
  // is out of range). remove_breakpoint removes watches too.
  int add_watch(int reg);
  // Stops a run when the word at address changes (a store into any of its
  // four bytes that changes it), with its old and new value; the id, 0
  // when the word does not lie inside memory.
  int add_memory_watch(uint32_t address);
  void clear_watches();
  const std::vector<Watch>& watches() const { return watches_; }

  // What the runs did in vain, not yet taken (RunNote; format_run_note
  // gives mipsx run's lines for them).
  std::vector<RunNote> take_run_notes();
  // The texts of the warnings among them (the notes are taken too).
  std::vector<std::string> take_warnings();

 private:
  // Where a next over a call or a run_to stops.
  struct Target {
    uint32_t address;
    bool check_stack;  // also $29 at or above stack (next over a call)
    uint32_t stack;
  };
  // A next or run_to in progress: count instructions (a call as one) still
  // to go for next, the one target for run_to; target is set while a call
  // runs to its return, or for run_to.
  struct Unfinished {
    bool is_next;
    int64_t left;
    std::optional<Target> target;
  };
  friend int session_stop_test(void* context);
  bool finish_load(SessionOptions options);
  void install_input();
  void release_io();
  void flush_output();
  static std::size_t read_input(void* context, char* buffer, std::size_t capacity);
  static void write_output(void* context, const char* data, std::size_t size);
  void start_command(bool goes_on);
  StopInfo go_on(int64_t max_steps);
  bool watch_left(StopInfo* info);
  StopInfo run(int64_t max_steps, const Target* target);
  void mark_writers(uint32_t first, uint32_t last);
  void set_pending(StopReason reason, int breakpoint_id);
  bool breakpoint_stops(uint32_t pc);
  int stop_test_slow(uint32_t pc, bool may_fire, bool watched, bool call_mark);
  bool watched_step(StopInfo* info);
  StopInfo single_step(bool test_breakpoints);
  StopInfo stop_for(StopReason reason);
  StopInfo stop_with(StopInfo info);
  void rebuild_stop_bits();
  bool breakpoint_fires(uint32_t pc, int* id);
  bool watch_fires(StopInfo* info);
  bool pause_pending();
  // Calls: the marks read from memory, a landing on pc (a return pops),
  // the step about to run at pc (a call pushes), and both for the pc a
  // run starts from when no test has looked at it.
  void mark_calls();
  void frames_land(uint32_t pc);
  void frames_leave(uint32_t pc);
  void frames_before_run();
  void after_step();
  void set_watch_value(Watch& w);
  // The history: the program's input and output while a run call goes
  // on (muted: a replay, whose output is not shown again and whose input
  // is the history's alone), snapshots, moves to an instant, scans.
  void io_begin(bool muted);
  void io_end();
  uint64_t input_now() const;
  uint64_t output_now() const;
  void record(bool force);
  void record_if_due() {
    if (options_.history && history_.due(steps_)) record(false);
  }
  void history_changed();
  void diverge();
  void restore(const HistorySnapshot& s);
  ExecResult move_to(uint64_t target, bool quiet = false);
  static int replay_test(void* context);
  ExecResult replay(uint64_t target);
  StopInfo moved(ExecResult result, StopInfo info);
  // What a scan asks at each marked instant: visit() before the
  // instruction runs (true: the scan takes that one step, then after());
  // found once it has found what it looks for.
  struct ScanVisitor {
    bool found = false;
    virtual bool visit() = 0;
    virtual void after() = 0;

   protected:
    ~ScanVisitor() = default;
  };
  bool scan(uint64_t to, const StopBits& marks, ScanVisitor& visitor);
  void scan_back(uint64_t before, const StopBits& marks, ScanVisitor& visitor);
  std::vector<int64_t> depths(uint64_t from, uint64_t to);
  StopInfo reverse_by_depth(bool finish);
  struct IoScope {
    DebugSession& session;
    IoScope(DebugSession& s, bool muted) : session(s) { session.io_begin(muted); }
    ~IoScope() { session.io_end(); }
    IoScope(const IoScope&) = delete;
    IoScope& operator=(const IoScope&) = delete;
  };

  // The session's own machine; machine names it in the code that runs it.
  MachinePtr machine_ = new_machine();
  Machine& machine = *machine_;
  std::unique_ptr<Assembly> assembly_;
  bool loaded_ = false;
  std::string load_error_;
  SessionOptions options_;
  bool installed_io_ = false;
  std::string input_bytes_;  // the input file's bytes
  // The program's port streams, when they are not the tool's standard ones.
  OutputStream output_stream_;
  InputStream input_stream_;
  MachineImage image_{};  // the machine right after the load
  StopInfo last_stop_;
  uint64_t steps_ = 0;
  bool entry_checked_ = false;  // a breakpoint at the entry pc was looked at
  bool code_changed_ = false;   // memory written outside a run: translations go
  std::vector<Breakpoint> breakpoints_;
  std::vector<Watch> watches_;
  int next_id_ = 1;
  StopBits breakpoint_bits_{};
  StopBits run_bits_{};                      // the breakpoints' and the run's target
  std::multimap<uint32_t, int> by_address_;  // address -> breakpoint id
  // The breakpoints as the run's test reads them: *left compared with
  // *right (a register, or constant), the outcomes below 1, equal 2 and
  // above 4 that it accepts (7 for a breakpoint without a condition).
  struct QuickCheck {
    uint32_t address;
    uint8_t accepts;
    const uint32_t* left;
    const uint32_t* right;
    uint32_t constant;
  };
  std::vector<QuickCheck> quick_checks_;
  // The conditions of the addresses whose breakpoints all have one the run
  // can test itself (translated code tests them in place), so that the
  // run asks its stop test there only when one holds.
  std::vector<PcCondition> run_conditions_;
  void collect_run_conditions();
  // With watches: the registers watched (bit N for $N) and the addresses
  // of the instructions that may change them, and of the stores.
  bool watching_ = false;
  uint64_t watched_ = 0;
  StopBits watch_bits_{};
  bool watch_step_ = false;                        // the test stopped at such an instruction
  std::array<uint32_t, REGISTER_COUNT> before_{};  // registers before the last run call
  RunNoteCollector notes_;
  // Calls: the frames, the marks of the call instructions and of the words
  // after them, and the pc whose landing was already looked at (the run
  // stopped there before running it).
  // (Their lines are looked up when asked for: frames_lined_ have them.)
  mutable std::vector<Frame> frames_;
  mutable std::size_t frames_lined_ = 0;
  StopBits call_bits_{};
  bool any_calls_ = false;
  bool landed_ = false;  // landed_pc_ was looked at, and its instruction has not run
  bool left_ = false;    // ... and a call there has pushed its frame
  uint32_t landed_pc_ = 0;
  std::vector<uint32_t> regs_addresses_;
  std::atomic<bool> pause_requested_{false};
  // The stop that the current run's test found.
  StopInfo pending_;
  bool has_pending_ = false;
  const Target* target_ = nullptr;
  std::optional<Unfinished> unfinished_;
  // The history and where the program stands in it: bytes of input taken
  // and output written up to now, the furthest instant and its output.
  RunHistory history_;
  uint64_t in_at_ = 0, out_at_ = 0;
  uint64_t history_end_ = 0, frontier_out_ = 0;
  bool scanned_ = false;      // a scan moved the machine: the next move restores a snapshot
  bool interrupted_ = false;  // a pause gave the last scan up
  int io_depth_ = 0;
  bool io_muted_ = false;
  bool io_waits_ = false;  // machine.input_waits before a replay
  uint64_t io_in_base_ = 0, io_out_base_ = 0, in_at_base_ = 0, out_at_base_ = 0;
  std::size_t tape_pushed_ = 0;
  std::string live_taken_;  // what the input brought during the run call, from its start
};

// The message mipsx run gives for a fault (machine.last_fault in
// emulator/executor.h): "Accesso fuori memoria: no whole instruction word
// can be fetched at 0x0010", or "Accesso fuori memoria: load at address
// 0x10000 by the instruction at 0x0008".
std::string fault_message(const FaultRecord& fault);

// The same as a diagnostic at the source line of the faulting instruction
// (without a position when no statement placed it).
Diagnostic fault_diagnostic(const Assembly& assembly, const FaultRecord& fault);

// The message mipsx run gives when the step limit ends a program.
std::string step_limit_message(int64_t max_steps, uint32_t pc);

// The same as a diagnostic at the source line of the instruction at pc
// (without a position when no statement placed it).
Diagnostic step_limit_diagnostic(const Assembly& assembly, int64_t max_steps, uint32_t pc);

// Why the condition can never hold, or "" when it can: unsigned, no value
// is below 0 or above &ffffffff, $0 reads 0, and a register equals itself
// ("$4 < 0 never holds: the comparison is unsigned, and no value is below
// 0").
std::string condition_never_holds(const Condition& condition);

}  // namespace session
