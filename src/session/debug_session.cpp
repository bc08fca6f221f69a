#include "session/debug_session.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "assembler/directives.h"
#include "assembler/source_map.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "io/translation.h"
#include "isa/console_ports.h"
#include "isa/disassembler.h"
#include "isa/instruction_lookup.h"
#include "isa/instruction_table.h"
#include "runner/run.h"
#include "session/file_text.h"
#include "session/session_detail.h"

namespace session {

// ---- Texts ----

namespace {

MessageId fault_at(FaultKind kind) {
  switch (kind) {
    case FK_LOAD:
      return MessageId::fault_at_load;
    case FK_STORE:
      return MessageId::fault_at_store;
    case FK_JUMP:
      return MessageId::fault_at_jump;
    default:
      return MessageId::fault_at_access;
  }
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string fault_message(const FaultRecord& fault) {
  const char* fault_name = shown_text(MessageId::out_of_memory);
  if (fault.kind == FK_FETCH) return format_message(MessageId::fault_at_fetch, {fault_name, hex4(fault.pc)});
  return format_message(fault_at(fault.kind), {fault_name, hex4(fault.address), hex4(fault.pc)});
}

Diagnostic fault_diagnostic(const Assembly& assembly, const FaultRecord& fault) {
  // pc may lie where no whole word fits, or on bytes that no statement placed; the diagnostic then
  // names the file without a position.
  const StatementRecord* s = fetchable(fault.pc) ? assembly.statement_at(fault.pc) : nullptr;
  if (s == nullptr) return Diagnostic{Severity::error, assembly.file(), std::nullopt, fault_message(fault)};
  return assembly.at(s->offset, Severity::error, fault_message(fault));
}

std::string step_limit_message(int64_t max_steps, uint32_t pc) {
  return format_message(MessageId::step_limit_reached, {std::to_string(max_steps), hex4(pc)});
}

Diagnostic step_limit_diagnostic(const Assembly& assembly, int64_t max_steps, uint32_t pc) {
  const StatementRecord* s = fetchable(pc) ? assembly.statement_at(pc) : nullptr;
  if (s == nullptr)
    return Diagnostic{Severity::error, assembly.file(), std::nullopt, step_limit_message(max_steps, pc)};
  return assembly.at(s->offset, Severity::error, step_limit_message(max_steps, pc));
}

// ---- What a run did in vain ----

std::string format_run_note(const Assembly& assembly, const RunNote& note) {
  if (!note.warning) return assembly.file() + ": note: " + note.text + "\n";
  const StatementRecord* s = fetchable(note.pc) ? assembly.statement_at(note.pc) : nullptr;
  const Diagnostic d = s == nullptr ? Diagnostic{Severity::warning, assembly.file(), std::nullopt, note.text}
                                    : assembly.at(s->offset, Severity::warning, note.text);
  return format_diagnostic(d, &assembly);
}

namespace {

// The port's name from the ports' table, in the language shown; an
// address past the table's is the exit port's neighbourhood.
std::string port_name(uint32_t address) {
  const ConsolePort* port = console_port_at(address);
  return translate(port != nullptr ? port->name : console_port_at(IO_EXIT)->name);
}

}  // namespace

RunNoteCollector::Active::Active(Machine& machine, RunNoteCollector& collector)
    : machine_(machine), previous_hook_(machine.run_event_hook), previous_context_(machine.run_event_context) {
  machine.run_event_hook = &RunNoteCollector::hook;
  machine.run_event_context = &collector;
}

RunNoteCollector::Active::~Active() {
  machine_.run_event_hook = previous_hook_;
  machine_.run_event_context = previous_context_;
}

void RunNoteCollector::hook(void* context, RunEventKind kind, uint32_t pc, uint32_t address, uint32_t value) {
  static_cast<RunNoteCollector*>(context)->add(kind, pc, address, value);
}

void RunNoteCollector::forget() {
  all_.clear();
  taken_ = 0;
  told_.clear();
  unknown_words_ = 0;
  input_end_told_ = false;
}

std::vector<RunNote> RunNoteCollector::take() {
  std::vector<RunNote> taken(all_.begin() + static_cast<std::ptrdiff_t>(taken_), all_.end());
  taken_ = all_.size();
  return taken;
}

void RunNoteCollector::add(RunEventKind kind, uint32_t pc, uint32_t address, uint32_t value) {
  if (kind == RE_INPUT_ENDED) {
    if (input_end_told_) return;
    input_end_told_ = true;
  } else {
    const std::pair<int, uint32_t> key{kind, address};
    if (std::find(told_.begin(), told_.end(), key) != told_.end()) return;
    if (kind == RE_UNKNOWN_WORD && unknown_words_ >= MAX_UNKNOWN_WORD_NOTES) return;
    told_.push_back(key);
  }
  const StatementRecord* s = assembly_ != nullptr && fetchable(pc) ? assembly_->statement_at(pc) : nullptr;
  RunNote note{
      RunNoteKind::unknown_word, true, pc, address, s == nullptr ? 0 : assembly_->position_of(s->offset).line, ""};
  switch (kind) {
    case RE_UNKNOWN_WORD:
      ++unknown_words_;
      note.text = format_message(
          unknown_words_ == MAX_UNKNOWN_WORD_NOTES ? MessageId::run_unknown_word_last : MessageId::run_unknown_word,
          {shown_text(MessageId::unknown_opcode), hex(value, 8), hex4(address)});
      break;
    case RE_LOAD_OUTPUT_PORT:
      note.kind = RunNoteKind::load_from_output_port;
      note.text = value == 0
                      ? format_message(MessageId::run_load_from_output_port,
                                       {hex(address, 4), port_name(address), hex(address + 1, 4)})
                      : format_message(MessageId::run_load_from_output_port_memory,
                                       {hex(address, 4), port_name(address), hex(value, 8), hex(address + 1, 4)});
      break;
    case RE_STORE_INPUT_PORT:
      note.kind = RunNoteKind::store_to_input_port;
      note.text = format_message(address + value - 1 >= IO_EXIT ? MessageId::run_store_to_input_port_over_exit
                                                                : MessageId::run_store_to_input_port,
                                 {hex(address, 4), port_name(address), hex(address - 1, 4)});
      break;
    case RE_INPUT_ENDED:
      note.kind = RunNoteKind::input_ended;
      note.warning = false;
      note.text =
          format_message(note.line != 0 ? MessageId::run_input_ended_at_line : MessageId::run_input_ended_at_address,
                         {note.line != 0 ? std::to_string(note.line) : hex4(pc), port_name(address),
                          address == IO_GET_INT ? "0" : "-1"});
      break;
  }
  all_.push_back(std::move(note));
}

const char* stop_reason_name(StopReason reason) {
  switch (reason) {
    case StopReason::entry:
      return "entry";
    case StopReason::step:
      return "step";
    case StopReason::breakpoint:
      return "breakpoint";
    case StopReason::watch:
      return "watch";
    case StopReason::pause:
      return "pause";
    case StopReason::slice:
      return "slice";
    case StopReason::input:
      return "input";
    case StopReason::exited:
      return "exited";
    case StopReason::fault:
      return "fault";
    case StopReason::step_limit:
      return "step limit";
  }
  return "";
}

// ---- Registers, numbers, conditions ----

namespace {

uint32_t machine_register(const Machine& machine, int reg) {
  if (reg == 0) return 0;
  if (reg > 0 && reg < 32) return machine.regs[static_cast<std::size_t>(reg)];
  if (reg == REG_HI) return machine.hi;
  if (reg == REG_LO) return machine.lo;
  if (reg == REG_PC) return machine.pc;
  return 0;
}

}  // namespace

std::optional<int> parse_register(const std::string& text) {
  const std::string t = lower(trim(text));
  if (t.size() < 2 || t[0] != '$') return std::nullopt;
  const std::string name = t.substr(1);
  if (name == "hi") return REG_HI;
  if (name == "lo") return REG_LO;
  if (name == "pc") return REG_PC;
  // At least one digit is certain from the size test above and at most two pass here, so stoi can
  // neither throw nor overflow. "$04" is taken as $4, and "$32" fails on the range below.
  if (name.size() > 2 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int number = std::stoi(name);
  if (number > 31) return std::nullopt;
  return number;
}

std::string register_name(int reg) {
  if (reg == REG_HI) return "$hi";
  if (reg == REG_LO) return "$lo";
  if (reg == REG_PC) return "$pc";
  char name[16];
  std::snprintf(name, sizeof name, "$%d", reg);
  return name;
}

// Reads "&ff" as 255, "0x10" as 16 and "-1" as 0xffffffff. A sign and a hexadecimal prefix exclude
// each other: in "-&10" the '&' is met as a digit and refused.
std::optional<uint32_t> parse_number(const std::string& text) {
  std::string t = lower(trim(text));
  if (t.empty()) return std::nullopt;
  int base = 10;
  bool negative = false;
  if (t[0] == '&') {
    base = 16;
    t = t.substr(1);
  } else if (t.size() > 2 && t[0] == '0' && t[1] == 'x') {
    base = 16;
    t = t.substr(2);
  } else if (t[0] == '-' || t[0] == '+') {
    negative = t[0] == '-';
    t = t.substr(1);
  }
  if (t.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : t) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checked after every digit, so value is below 2^32 before each multiplication and the 64-bit
    // arithmetic cannot overflow.
    if (value > 0xffffffffu) return std::nullopt;
  }
  const uint32_t v = static_cast<uint32_t>(value);
  // The negative is taken modulo 2^32, the form in which a register holds it.
  return negative ? 0u - v : v;
}

bool Condition::holds(const Machine& machine) const {
  const uint32_t left = machine_register(machine, reg);
  const uint32_t right = value_is_register ? machine_register(machine, static_cast<int>(value)) : value;
  switch (op) {
    case CompareOp::eq:
      return left == right;
    case CompareOp::ne:
      return left != right;
    case CompareOp::lt:
      return left < right;
    case CompareOp::le:
      return left <= right;
    case CompareOp::gt:
      return left > right;
    case CompareOp::ge:
      return left >= right;
  }
  return false;
}

std::optional<Condition> parse_condition(const std::string& text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<Condition> {
    if (error != nullptr) *error = format_message(MessageId::condition_form, {why});
    return std::nullopt;
  };
  const std::string t = trim(text);
  std::size_t at = 0;
  if (at >= t.size() || t[at] != '$') return fail(shown_text(MessageId::condition_starts_without_register));
  std::size_t end = at + 1;
  while (end < t.size() && std::isalnum(static_cast<unsigned char>(t[end]))) ++end;
  const std::optional<int> reg = parse_register(t.substr(at, end - at));
  if (!reg) return fail(format_message(MessageId::not_a_register, {t.substr(at, end - at)}));
  at = end;
  while (at < t.size() && t[at] == ' ') ++at;
  static constexpr std::pair<const char*, CompareOp> ops[] = {
      {"==", CompareOp::eq}, {"!=", CompareOp::ne}, {"<=", CompareOp::le},
      {">=", CompareOp::ge}, {"<", CompareOp::lt},  {">", CompareOp::gt},
  };
  std::optional<CompareOp> op;
  std::string op_text;
  for (const auto& [spelling, value] : ops) {
    if (t.compare(at, std::strlen(spelling), spelling) == 0) {
      op = value;
      op_text = spelling;
      at += std::strlen(spelling);
      break;
    }
  }
  if (!op) return fail(format_message(MessageId::comparison_missing, {register_name(*reg)}));
  const std::string value_text = trim(t.substr(at));
  if (value_text.empty()) return fail(format_message(MessageId::value_missing, {op_text}));
  Condition c{*reg, *op, false, 0, ""};
  if (value_text[0] == '$') {
    const std::optional<int> other = parse_register(value_text);
    if (!other) return fail(format_message(MessageId::not_a_register, {value_text}));
    c.value_is_register = true;
    c.value = static_cast<uint32_t>(*other);
  } else {
    const std::optional<uint32_t> number = parse_number(value_text);
    if (!number) return fail(format_message(MessageId::not_a_value, {value_text}));
    c.value = *number;
  }
  c.text = register_name(*reg) + " " + op_text + " " + value_text;
  return c;
}

std::string condition_never_holds(const Condition& c) {
  if (c.value_is_register && static_cast<int>(c.value) == c.reg &&
      (c.op == CompareOp::ne || c.op == CompareOp::lt || c.op == CompareOp::gt))
    return format_message(MessageId::never_holds_register_itself, {c.text});
  if (c.value_is_register) return "";
  if (c.reg == 0) {
    const uint32_t v = c.value;
    bool holds = false;
    switch (c.op) {
      case CompareOp::eq:
        holds = v == 0;
        break;
      case CompareOp::ne:
        holds = v != 0;
        break;
      case CompareOp::lt:
        holds = 0 < v;
        break;
      case CompareOp::le:
        holds = true;
        break;
      case CompareOp::gt:
        holds = false;
        break;
      case CompareOp::ge:
        holds = v == 0;
        break;
    }
    return holds ? "" : format_message(MessageId::never_holds_zero_register, {c.text});
  }
  if (c.op == CompareOp::lt && c.value == 0) return format_message(MessageId::never_holds_below_zero, {c.text});
  if (c.op == CompareOp::gt && c.value == 0xffffffffu)
    return format_message(MessageId::never_holds_above_largest, {c.text});
  return "";
}

// ---- The session ----

namespace {

// A run may go this many steps between looks at a pause request.
constexpr int64_t CHUNK_STEPS = int64_t{1} << 20;

std::array<uint32_t, REGISTER_COUNT> snapshot(const Machine& machine) {
  std::array<uint32_t, REGISTER_COUNT> r{};
  for (int i = 0; i < REGISTER_COUNT; ++i) r[static_cast<std::size_t>(i)] = machine_register(machine, i);
  return r;
}

// The calls: the rows that put the return address in $31 and go elsewhere
// (bltzal never links).
bool is_call(uint32_t word) {
  // A word that matches no instruction has a negative row and counts as no call.
  const int row = lookup_instruction(word);
  if (row < 0) return false;
  const OpcodeEntry& e = instruction(row);
  if (e.link == Link::none) return false;
  return !(e.link == Link::if_taken && e.condition == ::Condition::never);
}

// The registers (bit N for $N, REG_HI, REG_LO) that the instruction word
// may change; $0 never changes.
uint64_t written_registers(uint32_t word) {
  const int row = lookup_instruction(word);
  if (row < 0) return 0;
  const uint64_t hi_lo = writes_hi_lo(row) ? (uint64_t{1} << REG_HI | uint64_t{1} << REG_LO) : 0;
  return registers_written(row, word) | hi_lo;
}

// Where the machine keeps a register, for the run's test to read it with
// no branch; $0 reads a cell that is always 0 (the machine's may not be,
// between the steps of a translated block).
const uint32_t always_zero = 0;
const uint32_t* register_cell(const Machine& machine, int reg) {
  if (reg > 0 && reg < 32) return &machine.regs[static_cast<std::size_t>(reg)];
  if (reg == REG_HI) return &machine.hi;
  if (reg == REG_LO) return &machine.lo;
  if (reg == REG_PC) return &machine.pc;
  return &always_zero;
}

// Drops translated blocks (the translator's setting is kept).
void drop_translations(Machine& machine) {
  const bool interpret_only = machine.interpret_only;
  reset_run(machine);
  machine.interpret_only = interpret_only;
}

// Takes the run-time reports while a run call goes on (the stop and the
// run notes tell them), and times the flush at a terminal when the output
// goes to the tool's stream.
class RunScope {
 public:
  RunScope(Machine& machine, RunNoteCollector& notes, bool timed)
      : machine_(machine), timed_(timed), active_(machine, notes) {
    machine_.reports = &dropping_reporter;
    if (timed_) out_start_timed_flush();
  }
  ~RunScope() {
    if (timed_) out_stop_timed_flush();
    machine_.reports = nullptr;
  }

 private:
  Machine& machine_;
  bool timed_;
  RunNoteCollector::Active active_;
};

}  // namespace

namespace {

// What a comparison accepts of the outcomes below (1), equal (2) and
// above (4): a mask for the run's test, which then needs no branch on op.
uint8_t outcome_mask(CompareOp op) {
  switch (op) {
    case CompareOp::eq:
      return 2;
    case CompareOp::ne:
      return 5;
    case CompareOp::lt:
      return 1;
    case CompareOp::le:
      return 3;
    case CompareOp::gt:
      return 4;
    case CompareOp::ge:
      return 6;
  }
  return 0;
}

// Yields exactly one bit, so a single "and" with the mask decides: 4 against 10 gives 1, which the
// mask 3 of "<=" accepts and the mask 4 of ">" does not.
inline uint8_t outcome(uint32_t left, uint32_t right) {
  return static_cast<uint8_t>(left < right ? 1 : left == right ? 2 : 4);
}

}  // namespace

// The stop the run's test found, out of its quick path.
[[gnu::noinline]] void DebugSession::set_pending(StopReason reason, int breakpoint_id) {
  // Starts from a fresh StopInfo so that nothing of an earlier stop stays in it; pc, line and
  // steps are filled in later by stop_with.
  pending_ = StopInfo{};
  pending_.reason = reason;
  pending_.breakpoint_id = breakpoint_id;
  has_pending_ = true;
}

// breakpoint_fires counts hits and removes temporary breakpoints, so it is asked only after the
// quick checks, which change nothing, have found a match.
bool DebugSession::breakpoint_stops(uint32_t pc) {
  int id = 0;
  if (!breakpoint_fires(pc, &id)) return false;
  set_pending(StopReason::breakpoint, id);
  return true;
}

// The stop test of every run, asked where pc lands on a mark: a
// breakpoint, the target, or an instruction that may change a watched
// register (the run takes it as one step of its own and then compares). A
// pause is looked for between the run's chunks, not here: this test runs
// on every turn of a loop with a breakpoint in it.
int session_stop_test(void* context) {
  // The quick path makes no call: on a loop's head with a condition that
  // does not hold, this is all a turn of the loop costs.
  DebugSession* s = static_cast<DebugSession*>(context);
  const Machine& machine = s->machine;
  const uint32_t pc = machine.pc;
  bool may_fire = false;
  if (stop_marked(s->breakpoint_bits_.data(), pc)) {
    for (const DebugSession::QuickCheck& q : s->quick_checks_)
      may_fire |= q.address == pc && (q.accepts & outcome(*q.left, *q.right)) != 0;
  }
  const DebugSession::Target* t = s->target_;
  const bool at_target = t != nullptr && pc == t->address;
  const bool watched = s->watching_ && stop_marked(s->watch_bits_.data(), pc);
  const bool call_mark = s->any_calls_ && stop_marked(s->call_bits_.data(), pc);
  if (!may_fire && !at_target && !watched && !call_mark) return 0;
  return s->stop_test_slow(pc, may_fire, watched, call_mark);
}

int DebugSession::stop_test_slow(uint32_t pc, bool may_fire, bool watched, bool call_mark) {
  // A return pops its frame before anything else looks at the stop: a
  // finish's target is the return itself.
  // (Not twice for one landing: watched_step may have looked already.)
  if (call_mark && !(landed_ && landed_pc_ == pc && !left_)) frames_land(pc);
  landed_ = true;
  landed_pc_ = pc;
  left_ = false;
  if (may_fire && breakpoint_stops(pc)) return 1;
  const Target* t = target_;
  if (t != nullptr && pc == t->address && (!t->check_stack || machine.regs[29] >= t->stack)) {
    set_pending(StopReason::step, 0);
    return 1;
  }
  if (watched) {
    watch_step_ = true;
    return 1;
  }
  // The run goes on with the instruction at pc: a call pushes its frame.
  if (call_mark) frames_leave(pc);
  left_ = true;
  return 0;
}

DebugSession::DebugSession() = default;

DebugSession::~DebugSession() { release_io(); }

void DebugSession::release_io() {
  if (!installed_io_) return;
  flush_output();
  machine.output = nullptr;
  machine.input = nullptr;
  installed_io_ = false;
}

void DebugSession::flush_output() {
  out_flush(output_or_standard(machine.output));
  if (machine.output != nullptr) out_flush();
}

bool DebugSession::load_file(const std::string& file, SessionOptions options) {
  // Must come before options_ is replaced, since release_io reads the old options to know which
  // callbacks it installed.
  release_io();
  // Cleared first, so that after a failed load the run calls do nothing.
  loaded_ = false;
  assembly_ = std::make_unique<Assembly>(file);
  return finish_load(std::move(options));
}

bool DebugSession::load_text(const std::string& name, const std::string& text, SessionOptions options) {
  release_io();
  loaded_ = false;
  assembly_ = std::make_unique<Assembly>(name, text);
  return finish_load(std::move(options));
}

bool DebugSession::finish_load(SessionOptions options) {
  load_error_.clear();
  breakpoints_.clear();
  watches_.clear();
  by_address_.clear();
  breakpoint_bits_.fill(0);
  next_id_ = 1;
  notes_.forget();
  notes_.set_assembly(assembly_.get());
  regs_addresses_ = assembly_->regs_addresses();
  options_ = std::move(options);
  if (!assembly_->ok()) return false;
  take_image(image_, assembly_->machine());
  image_.pc = 0;
  input_bytes_.clear();
  if (!options_.input_file.empty()) {
    FileText read = read_whole_file(options_.input_file, INPUT_LIMIT);
    if (read.status != FileText::Status::ok) {
      load_error_ = read.status == FileText::Status::too_large
                        ? translate_format("input file '{0}' is {1}, more than a program's input may be",
                                           {options_.input_file, read.why})
                        : translate_format("cannot read input file '{0}': {1}", {options_.input_file, read.why});
      return false;
    }
    input_bytes_ = std::move(read.text);
  }
  out_flush();
  // The program's output goes to the callback through a stream of the
  // session's own, or to the tool's standard output, in order with what
  // the front end writes there.
  if (options_.output) {
    out_use_callback(output_stream_, write_output, this);
    machine.output = &output_stream_;
  } else {
    machine.output = nullptr;
  }
  input_stream_.flush_before_read = &output_or_standard(machine.output);
  installed_io_ = true;
  loaded_ = true;
  restart();
  return true;
}

// The input stream's source and the output stream's sink: the callbacks
// of the options.
std::size_t DebugSession::read_input(void* context, char* buffer, std::size_t capacity) {
  return static_cast<DebugSession*>(context)->options_.input(buffer, capacity);
}

void DebugSession::write_output(void* context, const char* data, std::size_t size) {
  static_cast<DebugSession*>(context)->options_.output(data, size);
}

// The program's input from its start: the input file's bytes, the
// callback, the tool's standard input (shared with the front end), or
// nothing.
void DebugSession::install_input() {
  machine.input = &input_stream_;
  if (!options_.input_file.empty()) {
    in_use_bytes(input_stream_, input_bytes_.data(), input_bytes_.size());
  } else if (options_.input) {
    in_use_callback(input_stream_, read_input, this);
  } else if (options_.standard_input) {
    machine.input = nullptr;
  } else {
    in_use_bytes(input_stream_, nullptr, 0);
  }
}

void DebugSession::input_resumed() {
  if (options_.input && options_.input_file.empty() && in_peek(input_stream_) < 0) {
    in_use_callback(input_stream_, read_input, this);
  }
}

void DebugSession::restart() {
  if (!loaded_) return;
  flush_output();
  restore_image(machine, image_);
  machine.interpret_only = options_.interpret_only;
  drop_translations(machine);
  code_changed_ = false;
  install_input();
  steps_ = 0;
  entry_checked_ = false;
  unfinished_.reset();
  clear_pause();
  notes_.new_run();
  frames_.clear();
  frames_lined_ = 0;
  landed_ = false;
  mark_calls();
  for (Watch& w : watches_) set_watch_value(w);
  for (Breakpoint& b : breakpoints_) b.hits = 0;  // counted per run
  before_ = snapshot(machine);
  history_.clear();
  history_.set_limit(options_.history_limit);
  in_at_ = out_at_ = history_end_ = frontier_out_ = 0;
  scanned_ = false;
  if (options_.history) record(true);
  last_stop_ = StopInfo{};
  last_stop_.reason = StopReason::entry;
  last_stop_.pc = 0;
  last_stop_.line = line_of(0);
}

// Ctrl-C counts only while a front end catches it (interrupt_catching, set
// by the terminal's one thread): sessions on other threads leave the
// process's flag alone.
void DebugSession::clear_pause() {
  pause_requested_.store(false, std::memory_order_relaxed);
  if (interrupt_catching != 0) interrupt_requested = 0;
}

bool DebugSession::pause_pending() {
  const bool interrupted = interrupt_catching != 0 && interrupt_requested != 0;
  if (!pause_requested_.load(std::memory_order_relaxed) && !interrupted) return false;
  clear_pause();
  return true;
}

// ---- Stops ----

StopInfo DebugSession::stop_with(StopInfo info) {
  // A run that stopped at a call before running it (a slice's end) has
  // not made the call: its frame comes when it runs.
  if (landed_ && left_ && landed_pc_ == machine.pc && !frames_.empty() && frames_.back().call == machine.pc) {
    frames_.pop_back();
    frames_lined_ = std::min(frames_lined_, frames_.size());
    left_ = false;
  }
  if (info.reason == StopReason::fault) {
    info.fault = machine.last_fault;
    info.pc = machine.last_fault.pc;
    info.fault_message = fault_message(machine.last_fault);
    info.exit_status = 2;
  } else {
    info.pc = machine.pc;
    if (info.reason == StopReason::exited) info.exit_status = 0;
    if (info.reason == StopReason::step_limit) {
      info.exit_status = 3;
      info.fault_message = step_limit_message(options_.max_steps, machine.pc);
    }
  }
  info.line = fetchable(info.pc) ? line_of(info.pc) : 0;
  info.steps = steps_;
  last_stop_ = info;
  flush_output();
  return info;
}

StopInfo DebugSession::stop_for(StopReason reason) {
  StopInfo info;
  info.reason = reason;
  return stop_with(info);
}

bool DebugSession::watch_left(StopInfo* info) {
  // One step that changed two watched registers stopped for the first:
  // the next run call reports the other before running.
  StopInfo changed;
  if (!watch_fires(&changed)) return false;
  *info = stop_with(changed);
  return true;
}

// goes_on: the command takes up the run call that the last slice left (the
// registers are compared with what they were before its first slice).
void DebugSession::start_command(bool goes_on) {
  const bool left_off = last_stop_.reason == StopReason::slice || last_stop_.reason == StopReason::input;
  if (!goes_on || !left_off) before_ = snapshot(machine);
  if (!goes_on) unfinished_.reset();
  if (code_changed_) {
    drop_translations(machine);
    code_changed_ = false;
  }
}

bool DebugSession::breakpoint_fires(uint32_t pc, int* id) {
  // A plain scan: a program has a few breakpoints, and a condition at a
  // loop's head is asked on every turn (an empty vector allocates nothing).
  *id = 0;
  std::vector<int> spent;
  for (Breakpoint& b : breakpoints_) {
    if (b.address != pc || (b.condition && !b.condition->holds(machine))) continue;
    ++b.hits;
    if (*id == 0) *id = b.id;
    if (b.temporary) spent.push_back(b.id);
  }
  for (int gone : spent) remove_breakpoint(gone);
  return *id != 0;
}

void DebugSession::set_watch_value(Watch& w) {
  w.value = w.memory() ? ::read_word(machine, w.address) : machine_register(machine, w.reg);
}

bool DebugSession::watch_fires(StopInfo* info) {
  for (Watch& w : watches_) {
    const uint32_t now = w.memory() ? ::read_word(machine, w.address) : machine_register(machine, w.reg);
    if (now == w.value) continue;
    *info = StopInfo{};
    info->reason = StopReason::watch;
    info->watch_id = w.id;
    info->watch_register = w.reg;
    info->watch_address = w.address;
    info->old_value = w.value;
    info->new_value = now;
    w.value = now;
    return true;
  }
  return false;
}

// ---- Running ----

void DebugSession::mark_writers(uint32_t first, uint32_t last) {
  for (uint32_t a = first; a <= last && fetchable(a); ++a) {
    const uint32_t word = ::read_word(machine, a);
    if ((written_registers(word) & watched_) == 0 && store_bytes(machine, word).count == 0) continue;
    mark_stop(watch_bits_, a);
    mark_stop(run_bits_, a);
  }
}

bool DebugSession::watched_step(StopInfo* info) {
  // The bytes a store is about to write: a word there may become one that
  // changes a watched register, or a store.
  const ByteRange stored =
      fetchable(machine.pc) ? store_bytes(machine, ::read_word(machine, machine.pc)) : ByteRange{0, 0};
  // One step through the run itself, which keeps translated code in step
  // with stores into it.
  int64_t one = 1;
  frames_before_run();
  const ExecResult result = run_steps(machine, run_bits_.data(), &one, nullptr);
  steps_ += static_cast<uint64_t>(1 - one);
  if (result == ER_INPUT_WANTED) {
    --steps_;  // the read is made again
    *info = stop_for(StopReason::input);
    return true;
  }
  after_step();
  record_if_due();
  if (result == ER_EXIT) {
    *info = stop_for(StopReason::exited);
    return true;
  }
  if (result == ER_FAULT) {
    *info = stop_for(StopReason::fault);
    return true;
  }
  if (stored.count > 0) {
    mark_writers(stored.first >= 3 ? stored.first - 3 : 0, stored.first + stored.count - 1);
    collect_run_conditions();  // a new mark may now stand where only a condition did
  }
  StopInfo changed;
  if (watch_fires(&changed)) {
    *info = stop_with(changed);
    return true;
  }
  // The next run's first step is not tested: test its pc here.
  has_pending_ = false;
  if (session_stop_test(this) != 0 && has_pending_) {
    has_pending_ = false;
    *info = stop_with(pending_);
    return true;
  }
  return false;
}

namespace {

// The condition as the run's own test reads it, when it can: general
// registers only ($0 is cleared by every step), compared unsigned.
std::optional<RegisterCondition> run_condition(const Condition& c) {
  const auto general = [](uint32_t reg) { return reg >= 1 && reg <= 31; };
  // HI, LO and pc cannot be put in the run's own form either. A condition that uses them gives
  // nullopt, and its address is left to session_stop_test.
  if (!general(static_cast<uint32_t>(c.reg)) || (c.value_is_register && !general(c.value))) return std::nullopt;
  uint32_t relations = 0;
  switch (c.op) {
    case CompareOp::eq:
      relations = REL_EQUAL;
      break;
    case CompareOp::ne:
      relations = REL_NOT_EQUAL;
      break;
    case CompareOp::lt:
      relations = REL_LESS;
      break;
    case CompareOp::le:
      relations = REL_LESS | REL_EQUAL;
      break;
    case CompareOp::gt:
      relations = REL_GREATER;
      break;
    case CompareOp::ge:
      relations = REL_GREATER | REL_EQUAL;
      break;
  }
  // "$4 <= $5" becomes register 4 and value 5, marked as a register, with REL_LESS | REL_EQUAL.
  return RegisterCondition{static_cast<uint32_t>(c.reg), c.value, c.value_is_register, false, relations};
}

}  // namespace

void DebugSession::collect_run_conditions() {
  run_conditions_.clear();
  for (auto it = by_address_.begin(); it != by_address_.end(); it = by_address_.upper_bound(it->first)) {
    const uint32_t address = it->first;
    // The run's target and the instructions a watch steps through stop
    // whatever the conditions say.
    if (address > MEMORY_LAST || (target_ != nullptr && target_->address == address) ||
        (watching_ && stop_marked(watch_bits_.data(), address)) ||
        (any_calls_ && stop_marked(call_bits_.data(), address)))
      continue;
    std::vector<PcCondition> here;
    bool testable = true;
    for (const Breakpoint& b : breakpoints_) {
      if (b.address != address) continue;
      const std::optional<RegisterCondition> c = b.condition ? run_condition(*b.condition) : std::nullopt;
      if (!c) {
        testable = false;
        break;
      }
      here.push_back(PcCondition{address, *c});
    }
    if (testable) run_conditions_.insert(run_conditions_.end(), here.begin(), here.end());
  }
}

StopInfo DebugSession::run(int64_t max_steps, const Target* target) {
  if (pause_pending()) return stop_for(StopReason::pause);
  // The marks: the breakpoints' addresses, and the target's; with watches,
  // also every instruction that may change a watched register and every
  // store (which may write such an instruction). The rest runs translated.
  run_bits_ = breakpoint_bits_;
  if (any_calls_)
    for (std::size_t i = 0; i < run_bits_.size(); ++i) run_bits_[i] |= call_bits_[i];
  if (target != nullptr && target->address <= MEMORY_LAST) mark_stop(run_bits_, target->address);
  watching_ = !watches_.empty();
  if (watching_) {
    watched_ = 0;
    for (const Watch& w : watches_)
      if (!w.memory()) watched_ |= uint64_t{1} << w.reg;  // a memory watch needs only the stores, always marked
    watch_bits_.fill(0);
    mark_writers(0, MEMORY_SIZE - 4);
  }
  const bool any_mark = !by_address_.empty() || target != nullptr || watching_ || any_calls_;
  target_ = target;
  collect_run_conditions();
  has_pending_ = false;
  watch_step_ = false;
  RunScope scope(machine, notes_, !options_.output);
  // The forward run's speed, for the widest gap the history may leave.
  struct RateMeter {
    RunHistory& history;
    const uint64_t& steps;
    uint64_t first = steps;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~RateMeter() {
      const uint64_t made = steps - first;
      if (made < (uint64_t{1} << 24)) return;
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (seconds > 0) history.note_rate(static_cast<double>(made) / seconds);
    }
  } rate{history_, steps_};
  int64_t done = 0;
  for (bool first = true;; first = false) {
    // A pause, between chunks and between the steps taken one at a time.
    if (!first && pause_pending()) {
      target_ = nullptr;
      return stop_for(StopReason::pause);
    }
    int64_t chunk = CHUNK_STEPS;
    if (max_steps >= 0) chunk = std::min(chunk, max_steps - done);
    if (options_.max_steps >= 0) chunk = std::min(chunk, options_.max_steps - static_cast<int64_t>(steps_));
    if (chunk <= 0) {
      target_ = nullptr;
      if (options_.max_steps >= 0 && static_cast<int64_t>(steps_) >= options_.max_steps)
        return stop_for(StopReason::step_limit);
      return stop_for(StopReason::slice);
    }
    if (watching_ && fetchable(machine.pc) && stop_marked(watch_bits_.data(), machine.pc)) {
      watch_step_ = false;
      StopInfo info;
      const uint64_t before = steps_;
      const bool stopped = watched_step(&info);
      done += static_cast<int64_t>(steps_ - before);
      if (stopped) {
        target_ = nullptr;
        return info;
      }
      continue;
    }
    int64_t budget = chunk;
    frames_before_run();
    const Watchlist conditions{nullptr, 0, run_conditions_.data(), run_conditions_.size()};
    const StopTest stop_test{session_stop_test, this};
    const ExecResult result = !any_mark ? run_steps(machine, nullptr, &budget, nullptr)
                              : run_conditions_.empty()
                                  ? run_steps(machine, run_bits_.data(), &budget, stop_test)
                                  : run_steps_watching(machine, run_bits_.data(), conditions, &budget, stop_test);
    steps_ += static_cast<uint64_t>(chunk - budget);
    done += chunk - budget;
    if (result == ER_INPUT_WANTED) {
      --steps_;  // the read is made again
      target_ = nullptr;
      return stop_for(StopReason::input);
    }
    record_if_due();
    if (result == ER_EXIT) {
      target_ = nullptr;
      return stop_for(StopReason::exited);
    }
    if (result == ER_FAULT) {
      target_ = nullptr;
      return stop_for(StopReason::fault);
    }
    if (result == ER_CONTINUE && has_pending_) {
      target_ = nullptr;
      has_pending_ = false;
      return stop_with(pending_);
    }
    // Else the chunk was used up, or the test asked for the step at pc
    // (watch_step_), which the next turn takes.
  }
}

StopInfo DebugSession::single_step(bool test_breakpoints) {
  if (options_.max_steps >= 0 && static_cast<int64_t>(steps_) >= options_.max_steps)
    return stop_for(StopReason::step_limit);
  if (fetchable(machine.pc) && store_bytes(machine, ::read_word(machine, machine.pc)).count > 0) code_changed_ = true;
  frames_before_run();
  const ExecResult result = step_once(machine, nullptr);
  if (result == ER_INPUT_WANTED) return stop_for(StopReason::input);  // not a step: the read is made again
  ++steps_;
  after_step();
  record_if_due();
  if (result == ER_EXIT) return stop_for(StopReason::exited);
  if (result == ER_FAULT) return stop_for(StopReason::fault);
  StopInfo info;
  if (!watches_.empty() && watch_fires(&info)) return stop_with(info);
  if (pause_pending()) return stop_for(StopReason::pause);
  int id = 0;
  if (test_breakpoints && breakpoint_fires(machine.pc, &id)) {
    info = StopInfo{};
    info.reason = StopReason::breakpoint;
    info.breakpoint_id = id;
    return stop_with(info);
  }
  return stop_for(StopReason::step);
}

StopInfo DebugSession::resume(int64_t max_steps) {
  if (!loaded_ || ended()) return last_stop_;
  IoScope io(*this, false);
  diverge();
  start_command(true);
  if (StopInfo left; watch_left(&left)) {
    unfinished_.reset();
    return left;
  }
  if (unfinished_) return go_on(max_steps);
  if (!entry_checked_) {
    entry_checked_ = true;
    int id = 0;
    if (steps_ == 0 && breakpoint_fires(machine.pc, &id)) {
      StopInfo info;
      info.reason = StopReason::breakpoint;
      info.breakpoint_id = id;
      return stop_with(info);
    }
  }
  return run(max_steps, nullptr);
}

StopInfo DebugSession::step(int64_t count) {
  if (!loaded_ || ended()) return last_stop_;
  IoScope io(*this, false);
  diverge();
  start_command(false);
  if (StopInfo left; watch_left(&left)) return left;
  entry_checked_ = true;
  StopInfo info = last_stop_;
  RunScope scope(machine, notes_, false);
  for (int64_t i = 0; i < std::max<int64_t>(count, 1); ++i) {
    info = single_step(i + 1 < count);
    if (info.reason != StopReason::step) break;
  }
  return info;
}

StopInfo DebugSession::next(int64_t count, int64_t max_steps) {
  if (!loaded_ || ended()) return last_stop_;
  IoScope io(*this, false);
  diverge();
  start_command(false);
  if (StopInfo left; watch_left(&left)) return left;
  entry_checked_ = true;
  unfinished_ = Unfinished{true, std::max<int64_t>(count, 1), std::nullopt};
  return go_on(max_steps);
}

StopInfo DebugSession::run_to(uint32_t address, int64_t max_steps) {
  if (!loaded_ || ended()) return last_stop_;
  IoScope io(*this, false);
  diverge();
  start_command(false);
  if (StopInfo left; watch_left(&left)) return left;
  entry_checked_ = true;
  unfinished_ = Unfinished{false, 1, Target{address, false, 0}};
  return go_on(max_steps);
}

StopInfo DebugSession::finish(int64_t max_steps) {
  if (!loaded_ || ended() || frames_.empty()) return last_stop_;
  IoScope io(*this, false);
  diverge();
  start_command(false);
  if (StopInfo left; watch_left(&left)) return left;
  entry_checked_ = true;
  const Frame& f = frames_.back();
  unfinished_ = Unfinished{false, 1, Target{f.return_address, true, f.stack}};
  return go_on(max_steps);
}

// Runs the unfinished next or run_to on, for at most max_steps
// instructions (>= 0); it stays unfinished only when a slice ends it.
StopInfo DebugSession::go_on(int64_t max_steps) {
  Unfinished& u = *unfinished_;
  const uint64_t start = steps_;
  StopInfo info = last_stop_;
  while (u.left > 0) {
    const int64_t budget = max_steps < 0 ? -1 : max_steps - static_cast<int64_t>(steps_ - start);
    if (u.is_next && !u.target && fetchable(machine.pc) && is_call(::read_word(machine, machine.pc)))
      u.target = Target{machine.pc + 4, true, machine.regs[29]};
    if (u.target) {
      info = run(budget, &*u.target);
      if (info.reason == StopReason::slice || info.reason == StopReason::input) return info;
      u.target.reset();
    } else if (budget == 0) {
      // One instruction at a time (next over what is no call): a pause
      // asked for stops here as it would after the step.
      if (!pause_pending()) return stop_for(StopReason::slice);
      info = stop_for(StopReason::pause);
    } else {
      RunScope scope(machine, notes_, false);
      info = single_step(u.left > 1);
      if (info.reason == StopReason::input) return info;
    }
    --u.left;
    if (info.reason != StopReason::step) break;
  }
  unfinished_.reset();
  return info;
}

// ---- State ----

uint32_t DebugSession::register_value(int reg) const { return machine_register(machine, reg); }

bool DebugSession::set_register(int reg, uint32_t value) {
  if (reg >= 0 && reg < 32)
    machine.regs[static_cast<std::size_t>(reg)] = reg == 0 ? 0 : value;
  else if (reg == REG_HI)
    machine.hi = value;
  else if (reg == REG_LO)
    machine.lo = value;
  else if (reg == REG_PC) {
    machine.pc = value;
    landed_ = false;  // a pc no test has looked at
  } else
    return false;
  for (Watch& w : watches_)
    if (w.reg == reg) set_watch_value(w);
  history_changed();
  return true;
}

std::vector<int> DebugSession::changed_registers() const {
  std::vector<int> changed;
  const auto now = snapshot(machine);
  for (int r = 0; r < REG_PC; ++r)
    if (now[static_cast<std::size_t>(r)] != before_[static_cast<std::size_t>(r)]) changed.push_back(r);
  return changed;
}

std::vector<uint8_t> DebugSession::read_memory(uint32_t address, uint32_t count) const {
  if (address >= MEMORY_SIZE) return {};
  // A request that reaches past the end is cut: 8 bytes at MEMORY_SIZE - 4 give 4.
  const uint32_t n = std::min<uint64_t>(count, MEMORY_SIZE - address);
  return std::vector<uint8_t>(machine.memory.begin() + address, machine.memory.begin() + address + n);
}

bool DebugSession::write_memory(uint32_t address, const std::vector<uint8_t>& bytes) {
  if (address >= MEMORY_SIZE || bytes.empty()) return false;
  const std::size_t n = std::min<std::size_t>(bytes.size(), MEMORY_SIZE - address);
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), machine.memory.begin() + address);
  code_changed_ = true;
  for (Watch& w : watches_)
    if (w.memory()) set_watch_value(w);
  mark_calls();
  history_changed();
  return true;
}

std::optional<uint32_t> DebugSession::read_word(uint32_t address) const {
  if (!fetchable(address)) return std::nullopt;
  return ::read_word(machine, address);
}

std::optional<uint8_t> DebugSession::read_byte(uint32_t address) const {
  if (address > MEMORY_LAST) return std::nullopt;
  return machine.memory[address];
}

bool DebugSession::write_word(uint32_t address, uint32_t value) {
  if (!fetchable(address)) return false;
  return write_memory(address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

bool DebugSession::write_byte(uint32_t address, uint8_t value) {
  if (address > MEMORY_LAST) return false;
  return write_memory(address, {value});
}

std::optional<uint32_t> DebugSession::resolve_address(const std::string& text, std::string* error) const {
  std::string t = trim(text);
  if (!t.empty() && t[0] == '*') t = trim(t.substr(1));
  std::optional<uint32_t> address;
  if (const std::optional<int> reg = parse_register(t))
    address = register_value(*reg);
  else if (!(address = parse_number(t)))
    address = label_address(t);
  if (!address) {
    if (error != nullptr) *error = format_message(MessageId::not_an_address_label_or_register, {t});
    return std::nullopt;
  }
  if (*address > MEMORY_LAST) {
    if (error != nullptr) *error = format_message(MessageId::address_outside_memory, {hex4(*address)});
    return std::nullopt;
  }
  return address;
}

// ---- Calls ----

namespace {

// Where a call that is about to run at pc goes, when it links: jal and
// bgezal (which always branches: every value is at least 0, unsigned)
// always, jalr when its target lies inside memory (else it faults).
std::optional<uint32_t> call_target(const Machine& machine, uint32_t pc, uint32_t word) {
  if (!is_call(word)) return std::nullopt;
  const OpcodeEntry& e = instruction(lookup_instruction(word));
  uint32_t target = 0;
  switch (e.kind) {
    case Kind::jump:
      target = field_target(word) << 2;
      break;
    case Kind::jump_register:
      target = machine_register(machine, static_cast<int>(field_rs(word)));
      break;
    case Kind::branch:
      if (e.condition != ::Condition::always) return std::nullopt;  // no other branch links
      target = pc + 4 + (field_simm(word) << 2);
      break;
    default:
      return std::nullopt;
  }
  if (target > MEMORY_LAST) return std::nullopt;
  return target;
}

// At most this many frames are kept (a program that calls without ever
// returning would grow them for good); past it the outermost half goes.
constexpr std::size_t MAX_FRAMES = std::size_t{1} << 16;
// A return is looked for this far below the innermost frame (a function
// that returns to its caller's caller skips frames).
constexpr std::size_t RETURN_SEARCH = 64;

}  // namespace

void DebugSession::mark_calls() {
  call_bits_.fill(0);
  any_calls_ = false;
  if (!options_.track_calls) return;
  for (uint32_t a = 0; fetchable(a); ++a) {
    if (!is_call(::read_word(machine, a))) continue;
    mark_stop(call_bits_, a);
    if (a + 4 <= MEMORY_LAST) mark_stop(call_bits_, a + 4);
    any_calls_ = true;
  }
}

void DebugSession::frames_land(uint32_t pc) {
  const uint32_t stack = machine.regs[29];
  const std::size_t n = frames_.size();
  for (std::size_t k = 0; k < n && k < RETURN_SEARCH; ++k) {
    const Frame& f = frames_[n - 1 - k];
    if (f.return_address == pc && stack >= f.stack) {
      frames_.resize(n - 1 - k);
      frames_lined_ = std::min(frames_lined_, frames_.size());
      return;
    }
  }
}

void DebugSession::frames_leave(uint32_t pc) {
  if (!fetchable(pc)) return;
  const uint32_t word = ::read_word(machine, pc);
  const std::optional<uint32_t> target = call_target(machine, pc, word);
  if (!target) return;
  if (frames_.size() >= MAX_FRAMES) {
    frames_.erase(frames_.begin(), frames_.begin() + MAX_FRAMES / 2);
    frames_lined_ = 0;
  }
  frames_.push_back(Frame{pc, pc + 4, *target, machine.regs[29], 0, 0});
}

const std::vector<Frame>& DebugSession::frames() const {
  frames_lined_ = std::min(frames_lined_, frames_.size());
  for (; frames_lined_ < frames_.size(); ++frames_lined_) {
    Frame& f = frames_[frames_lined_];
    f.call_line = line_of(f.call);
    f.target_line = line_of(f.target);
  }
  return frames_;
}

void DebugSession::frames_before_run() {
  const uint32_t pc = machine.pc;
  const bool seen = landed_ && landed_pc_ == pc;
  if (any_calls_) {
    if (!seen) frames_land(pc);
    if (!(seen && left_)) frames_leave(pc);
  }
  landed_ = false;
  left_ = false;
}

void DebugSession::after_step() {
  if (any_calls_) frames_land(machine.pc);
  landed_ = true;
  landed_pc_ = machine.pc;
  left_ = false;
}

std::vector<BacktraceRow> DebugSession::backtrace() const {
  std::vector<BacktraceRow> rows;
  const std::vector<Frame>& calls = frames();
  const uint32_t pc = machine.pc;
  auto function = [&calls](std::size_t i) { return i == 0 ? 0u : calls[i - 1].target; };
  const std::size_t n = calls.size();
  rows.push_back(BacktraceRow{pc, fetchable(pc) ? line_of(pc) : 0, function(n), label_at(function(n))});
  for (std::size_t i = n; i-- > 0;)
    rows.push_back(BacktraceRow{calls[i].call, calls[i].call_line, function(i), label_at(function(i))});
  return rows;
}

// ---- The source ----

uint32_t DebugSession::line_of(uint32_t address) const {
  if (!assembly_) return 0;
  const StatementRecord* s = assembly_->statement_at(address);
  return s == nullptr ? 0 : assembly_->position_of(s->offset).line;
}

std::optional<uint32_t> DebugSession::pc_of_line(uint32_t line) const {
  if (!loaded_) return std::nullopt;
  std::optional<std::pair<uint32_t, uint64_t>> best;  // line, offset
  std::optional<uint32_t> address;
  for (const StatementRecord& s : assembly_->source_map().statements) {
    if (!s.placed || s.end_address == s.address) continue;
    const uint32_t at = assembly_->position_of(s.offset).line;
    if (at < line) continue;
    const std::pair<uint32_t, uint64_t> key{at, s.offset};
    if (!best || key < *best) {
      best = key;
      address = s.address;
    }
  }
  return address;
}

std::optional<uint32_t> DebugSession::label_address(const std::string& name) const {
  if (!loaded_) return std::nullopt;
  const LabelRecord* r = assembly_->find_label_record(name);
  if (r == nullptr) return std::nullopt;
  return r->address;
}

std::string DebugSession::label_at(uint32_t address) const {
  if (!loaded_) return "";
  for (const LabelRecord& r : assembly_->source_map().labels)
    if (r.address == address) return r.name;
  return "";
}

const LabelRecord* DebugSession::label_below(uint32_t address) const {
  if (!loaded_) return nullptr;
  const LabelRecord* best = nullptr;
  for (const LabelRecord& r : assembly_->source_map().labels)
    if (r.address <= address && (best == nullptr || r.address > best->address)) best = &r;
  return best;
}

const FaultRecord& DebugSession::fault() const { return last_stop_.fault; }

std::string DebugSession::line_text(uint32_t line) const { return assembly_ ? assembly_->line_text(line) : ""; }

std::string DebugSession::disassemble_at(uint32_t address) const {
  if (!fetchable(address)) return "";
  return disassemble(::read_word(machine, address), address, [this](uint32_t a) { return label_at(a); });
}

std::optional<uint32_t> DebugSession::resolve_location(const std::string& location, std::string* error) const {
  auto fail = [&](const std::string& why) -> std::optional<uint32_t> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  const std::string t = trim(location);
  if (t.empty()) return fail(shown_text(MessageId::location_missing));
  if (t[0] == '*') {
    const std::string rest = trim(t.substr(1));
    std::optional<uint32_t> address = parse_number(rest);
    if (!address) address = label_address(rest);
    if (!address) return fail(format_message(MessageId::not_an_address_or_label, {rest}));
    if (*address > MEMORY_LAST) return fail(format_message(MessageId::address_outside_memory, {rest}));
    return address;
  }
  if (std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const std::optional<uint32_t> line = parse_number(t);
    if (!line || *line == 0) return fail(format_message(MessageId::no_such_line, {t}));
    const std::optional<uint32_t> address = pc_of_line(*line);
    if (!address) return fail(format_message(MessageId::no_code_from_line, {t}));
    return address;
  }
  const std::optional<uint32_t> address = label_address(t);
  if (!address) return fail(format_message(MessageId::no_such_label, {t}));
  return address;
}

// ---- Breakpoints and watches ----

void DebugSession::rebuild_stop_bits() {
  breakpoint_bits_.fill(0);
  by_address_.clear();
  quick_checks_.clear();
  for (const Breakpoint& b : breakpoints_) {
    by_address_.emplace(b.address, b.id);
    if (b.condition)
      quick_checks_.push_back(
          {b.address, outcome_mask(b.condition->op), register_cell(machine, b.condition->reg),
           b.condition->value_is_register ? register_cell(machine, static_cast<int>(b.condition->value)) : nullptr,
           b.condition->value});
    else
      quick_checks_.push_back({b.address, 7, &always_zero, &always_zero, 0});  // any outcome: it fires
    if (b.address <= MEMORY_LAST) mark_stop(breakpoint_bits_, b.address);
  }
  // A constant is compared where the check keeps it (the vector no longer
  // moves).
  for (QuickCheck& q : quick_checks_)
    if (q.right == nullptr) q.right = &q.constant;
}

int DebugSession::add_breakpoint(uint32_t address, std::optional<Condition> condition, bool temporary) {
  // Breakpoints and watches draw their ids from the same counter, so an id names just one of them.
  Breakpoint b{next_id_++, address, fetchable(address) ? line_of(address) : 0, std::move(condition), temporary, 0};
  breakpoints_.push_back(std::move(b));
  rebuild_stop_bits();
  return breakpoints_.back().id;
}

int DebugSession::add_breakpoint_at(const std::string& location, std::optional<Condition> condition, bool temporary,
                                    std::string* error) {
  const std::optional<uint32_t> address = resolve_location(location, error);
  if (!address) return 0;
  const std::string refusal = breakpoint_refusal(*address);
  if (!refusal.empty()) {
    if (error != nullptr) *error = refusal;
    return 0;
  }
  return add_breakpoint(*address, std::move(condition), temporary);
}

std::string DebugSession::breakpoint_refusal(uint32_t address) const {
  if (address % 4 != 0) return hex4(address) + " is no multiple of 4: instructions start at multiples of 4";
  const StatementRecord* s = loaded_ && fetchable(address) ? assembly_->statement_at(address) : nullptr;
  if (s == nullptr) return hex4(address) + " holds no instruction: the program placed nothing there";
  // A directive's statement starts with its '.': the bytes are data.
  const SourcePosition at = assembly_->position_of(s->offset);
  const std::string text = assembly_->line_text(at.line);
  if (at.column >= 1 && at.column - 1 < text.size() && text[at.column - 1] == '.')
    return hex4(address) + " holds data (.int or .byte on line " + std::to_string(at.line) + "), not an instruction";
  return "";
}

std::vector<int> DebugSession::add_regs_breakpoints() {
  std::vector<int> ids;
  for (uint32_t address : regs_addresses_) ids.push_back(add_breakpoint(address));
  return ids;
}

bool DebugSession::remove_breakpoint(int id) {
  const auto b =
      std::find_if(breakpoints_.begin(), breakpoints_.end(), [id](const Breakpoint& x) { return x.id == id; });
  if (b != breakpoints_.end()) {
    breakpoints_.erase(b);
    rebuild_stop_bits();
    return true;
  }
  // The id may belong to a watch instead. No rebuild is needed for one, since run works out the
  // watch marks anew each time.
  const auto w = std::find_if(watches_.begin(), watches_.end(), [id](const Watch& x) { return x.id == id; });
  if (w != watches_.end()) {
    watches_.erase(w);
    return true;
  }
  return false;
}

void DebugSession::clear_breakpoints() {
  breakpoints_.clear();
  rebuild_stop_bits();
}

int DebugSession::add_watch(int reg) {
  if (reg < 0 || reg >= REG_PC) return 0;
  watches_.push_back(Watch{next_id_++, reg, 0, machine_register(machine, reg)});
  return watches_.back().id;
}

int DebugSession::add_memory_watch(uint32_t address) {
  if (!fetchable(address)) return 0;
  watches_.push_back(Watch{next_id_++, -1, address, ::read_word(machine, address)});
  return watches_.back().id;
}

void DebugSession::clear_watches() { watches_.clear(); }

std::vector<RunNote> DebugSession::take_run_notes() { return notes_.take(); }

std::vector<std::string> DebugSession::take_warnings() {
  std::vector<std::string> taken;
  for (const RunNote& n : notes_.take())
    if (n.warning) taken.push_back(n.text);
  return taken;
}

namespace detail {

bool word_is_call(uint32_t word) { return is_call(word); }
uint64_t word_writes(uint32_t word) { return written_registers(word); }
std::optional<uint32_t> word_call_target(const Machine& machine, uint32_t pc, uint32_t word) {
  return call_target(machine, pc, word);
}
void forget_translations(Machine& machine) { drop_translations(machine); }
uint32_t register_now(const Machine& machine, int reg) { return machine_register(machine, reg); }

}  // namespace detail

}  // namespace session
