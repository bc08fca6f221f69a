#include "playground/playground.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "io/console_io.h"
#include "isa/console_ports.h"
#include "isa/instruction_effects.h"
#include "isa/instruction_table.h"
#include "io/translation.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"
#include "language/assistance.h"
#include "runner/run.h"
#include "session/assembly.h"
#include "session/assembly_trace.h"
#include "session/debug_session.h"
#include "session/listing.h"
#include "session/program_run.h"

namespace playground {

namespace {

using nlohmann::json;

// Compact output with UTF-8 left as it is. Invalid UTF-8, which quoted source text may hold,
// becomes the replacement character; the default handler would throw instead.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

json diagnostics_json(const session::Assembly& assembly) {
  json list = json::array();
  for (const session::Diagnostic& d : assembly.diagnostics()) {
    json item = {{"severity", d.severity == session::Severity::error ? "error" : "warning"},
                 {"message", d.message},
                 {"text", session::format_diagnostic(d, &assembly)}};
    if (d.position) {
      item["line"] = d.position->line;
      item["column"] = d.position->column;
    }
    if (!d.notes.empty()) {
      json notes = json::array();
      for (const session::Note& n : d.notes)
        notes.push_back({{"line", n.position.line}, {"column", n.position.column}, {"message", n.message}});
      item["notes"] = std::move(notes);
    }
    list.push_back(std::move(item));
  }
  return list;
}

// The registers, hi, lo and pc, and the source line of pc (0 for none).
json machine_state(const Machine& machine, const session::Assembly& assembly) {
  const StatementRecord* s = fetchable(machine.pc) ? assembly.statement_at(machine.pc) : nullptr;
  return json{{"regs", machine.regs},
              {"hi", machine.hi},
              {"lo", machine.lo},
              {"pc", machine.pc},
              {"line", s == nullptr ? 0 : assembly.position_of(s->offset).line}};
}

// The program's input and output, shared by a Run and a debug session;
// the input it was started with is the first prepared_size bytes.
std::string input_bytes;
std::size_t input_at = 0, prepared_size = 0;
// New output gathers in the first; the second keeps alive the bytes that the last take_output
// returned a view of.
std::string output_pending, output_taken;

void append_output(const char* data, std::size_t size) { output_pending.append(data, size); }
// Returns 0 once the input is used up. With 5 bytes of input and a capacity of 4, successive calls
// give 4, 1 and 0.
std::size_t read_input(char* buffer, std::size_t capacity) {
  const std::size_t n = std::min(capacity, input_bytes.size() - input_at);
  input_bytes.copy(buffer, n, input_at);
  input_at += n;
  return n;
}

// A Run's port streams, over the input and output above.
OutputStream run_output;
InputStream run_input;

void use_run_streams() {
  out_use_callback(
      run_output, [](void*, const char* data, std::size_t size) { append_output(data, size); }, nullptr);
  in_use_callback(
      run_input, [](void*, char* buffer, std::size_t capacity) { return read_input(buffer, capacity); }, nullptr);
  run_input.flush_before_read = &run_output;
}

// A new program's streams: its input from the start, no output yet.
void start_streams(std::string input) {
  input_bytes = std::move(input);
  input_at = 0;
  prepared_size = input_bytes.size();
  output_pending.clear();
  use_run_streams();
}

// The machine of the run or the debug session, else of the assembly.
const Machine* current_machine();

// The port that the load at pc reads while the run waits there.
const char* waiting_port() {
  const Machine& machine = *current_machine();
  const uint32_t word = fetchable(machine.pc) ? read_word(machine, machine.pc) : 0;
  const uint32_t rs = field_rs(word);
  const uint32_t address = (rs == 0 ? 0 : machine.regs[rs]) + field_zimm(word);
  return address == IO_GET_CHAR ? "char" : "int";
}

// The diagnostics as mipsx run writes them before it runs.
std::string diagnostics_report(const session::Assembly& assembly) {
  std::string report;
  for (const session::Diagnostic& d : assembly.diagnostics()) report += session::format_diagnostic(d, &assembly);
  return report;
}

// The run in progress: its assembly and the run itself.
struct Run {
  // Declared before run, which is built from a reference to it: members are destroyed in reverse
  // order, so the run goes first.
  std::unique_ptr<session::Assembly> assembly;
  std::unique_ptr<session::ProgramRun> run;
};
// Set only for a program that assembled, and kept after the run ends so that its memory and labels
// can still be looked up.
std::unique_ptr<Run> current;

std::unique_ptr<session::DebugSession> debugger;
int64_t debugger_max_steps = -1;  // the session's step limit, for its report

// The program of the run or the debug session, if any.
const session::Assembly* current_assembly() {
  // The pointer is borrowed and dies with the next stop.
  if (current) return current->assembly.get();
  if (debugger) return debugger->assembly();
  return nullptr;
}

const Machine* current_machine() {
  if (current) return current->run ? &current->run->machine_state() : &current->assembly->machine();
  if (debugger) return &debugger->machine_state();
  return nullptr;
}

}  // namespace

std::string vocabulary_json() {
  json j = {{"mnemonics", json::array()}, {"directives", json::array()}};
  for (const OpcodeEntry& entry : opcode_table) j["mnemonics"].push_back(entry.mnemonic);
  for (const DirectiveEntry& entry : directive_table) j["directives"].push_back(entry.keyword);
  return dump(j);
}

namespace {

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::register_alu: return "register_alu";
    case Kind::immediate_alu: return "immediate_alu";
    case Kind::shift_constant: return "shift_constant";
    case Kind::shift_register: return "shift_register";
    case Kind::hi_lo: return "hi_lo";
    case Kind::load: return "load";
    case Kind::store: return "store";
    case Kind::branch: return "branch";
    case Kind::jump: return "jump";
    case Kind::jump_register: return "jump_register";
  }
  return "";
}

// The registers a row reads and writes, by field ("31" for the link
// register, "hi" and "lo"), from its kind and columns.
std::pair<json, json> registers_used(const OpcodeEntry& e) {
  json reads = json::array(), writes = json::array();
  switch (e.kind) {
    case Kind::register_alu:
    case Kind::shift_register:
      reads = {"rs", "rt"};
      writes = {"rd"};
      break;
    case Kind::immediate_alu:
      reads = {e.operation == Operation::load_upper ? "rt" : "rs"};
      writes = {"rt"};
      break;
    case Kind::shift_constant:
      reads = {"rt"};
      writes = {"rd"};
      break;
    case Kind::hi_lo:
      if (e.operands == OG_MOVE_FROM) {
        reads = {e.operation == Operation::from_hi ? "hi" : "lo"};
        writes = {"rd"};
      } else {
        reads = {"rs", "rt"};
        writes = {"hi", "lo"};
      }
      break;
    case Kind::load:
      reads = {"rs"};
      writes = {"rt"};
      break;
    case Kind::store:
      reads = {"rs", "rt"};
      break;
    case Kind::branch:
      reads = e.operands == OG_COMPARE_BRANCH ? json{"rs", "rt"} : json{"rs"};
      break;
    case Kind::jump:
      break;
    case Kind::jump_register:
      reads = {"rs"};
      break;
  }
  if (e.link != Link::none) writes.push_back("31");
  return {reads, writes};
}

const char* selector_name(Selector selector) {
  return selector == BY_FUNCT ? "funct" : selector == BY_RT ? "rt" : "opcode";
}

}  // namespace

std::string reference_json() {
  // The hovers' texts, as the language server gives them in completions.
  const std::vector<language::Completion> items = language::completions(nullptr);
  json instructions = json::array(), directives = json::array(), ports = json::array();
  for (int row = 0; row < OPCODE_COUNT; ++row) {
    const OpcodeEntry& e = instruction(row);
    auto [reads, writes] = registers_used(e);
    instructions.push_back(json{{"mnemonic", e.mnemonic},
                                {"format", std::string(1, e.format)},
                                {"opcode", e.opcode},
                                {"selector", selector_name(e.selector)},
                                {"subcode", e.subcode},
                                {"shape", operand_shape(e.operands)},
                                {"fields", operand_fields(e.operands)},
                                {"kind", kind_name(e.kind)},
                                {"width", e.width},
                                {"reads", reads},
                                {"writes", writes},
                                {"text", items[static_cast<std::size_t>(row)].documentation}});
  }
  for (int kind = 0; kind < DIRECTIVE_COUNT; ++kind)
    directives.push_back(json{{"keyword", directive_table[static_cast<std::size_t>(kind)].keyword},
                              {"text", items[static_cast<std::size_t>(OPCODE_COUNT + kind)].documentation}});
  for (const ConsolePort& port : console_ports)
    ports.push_back(json{{"address", port.address}, {"name", translate(port.name)}, {"effect", translate(port.effect)}});
  json foreign = json::array();
  for (const auto& [word, hint] : session::foreign_word_hints()) foreign.push_back(json{{"word", word}, {"hint", hint}});
  return dump(json{{"instructions", instructions},
                   {"directives", directives},
                   {"ports", ports},
                   {"differences", language::dialect_differences()},
                   {"foreign", foreign}});
}

std::string trace_json(const std::string& text) {
  stop();
  // Line starts, to turn the tokens' offsets into lines and columns.
  std::vector<uint64_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  const auto place = [&starts](uint64_t offset) {
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    const std::size_t line = static_cast<std::size_t>(after - starts.begin());
    return std::pair<std::size_t, uint64_t>{line, offset - starts[line - 1] + 1};
  };
  json words = json::array();
  for (const session::TracedWord& w : session::trace_assembly(text)) {
    json tokens = json::array();
    for (const session::TracedToken& t : w.tokens) {
      const auto [line, column] = place(t.offset);
      tokens.push_back(json{{"text", t.text},
                            {"kind", t.kind},
                            {"value", t.value},
                            {"role", t.role},
                            {"line", line},
                            {"column", column},
                            {"trace", t.line}});
    }
    const std::size_t line = w.tokens.empty() ? 0 : place(w.tokens.front().offset).first;
    words.push_back(
        json{{"line", line}, {"address", w.address}, {"word", w.word}, {"trace", w.line}, {"tokens", tokens}});
  }
  return dump(words);
}

std::string check_json(const std::string& name, const std::string& text) {
  // Lookups such as position_of and source_map name no assembly, so they can describe just one
  // program; a live run or session must not outlast the change.
  stop();
  const session::Assembly assembly(name, text);
  const json j = {
      {"ok", assembly.ok()}, {"diagnostics", diagnostics_json(assembly)}, {"listing", session::listing(assembly)}};
  return dump(j);
}

std::string hover_json(const std::string& name, const std::string& text, uint32_t line, uint32_t column) {
  if (line == 0 || column == 0) return "{}";
  const language::Document doc(name, text, true);
  if (line > doc.line_count()) return "{}";
  const std::optional<language::Word> word = doc.word_at(doc.offset_of({line - 1, column - 1}));
  if (!word) return "{}";
  const std::optional<std::string> hover = language::hover(doc, *word);
  if (!hover) return "{}";
  const uint64_t start = doc.line_start(line - 1);
  return dump(json{
      {"text", *hover}, {"line", line}, {"from", word->span.begin - start + 1}, {"to", word->span.end - start + 1}});
}

std::string run_start(const std::string& name, const std::string& text, std::string input, int64_t max_steps,
                      bool stats, bool waits) {
  stop();
  start_streams(std::move(input));
  auto run = std::make_unique<Run>();
  run->assembly = std::make_unique<session::Assembly>(name, text);
  json j = {{"ok", run->assembly->ok()}, {"report", diagnostics_report(*run->assembly)}};
  if (!run->assembly->ok()) {
    j["status"] = 1;
    return dump(j);
  }
  run->run = std::make_unique<session::ProgramRun>(*run->assembly, max_steps, stats);
  run->run->use_streams(&run_input, &run_output);
  run->run->set_input_waits(waits);
  current = std::move(run);
  return dump(j);
}

std::string run_advance(int64_t slice) {
  if (!current) return dump(json{{"running", false}});
  session::ProgramRun& run = *current->run;
  const bool running = run.advance(slice);
  out_flush(run_output);
  json j = {
      {"running", running}, {"steps", run.steps()}, {"state", machine_state(run.machine_state(), *current->assembly)}};
  if (run.waiting()) j["waiting"] = waiting_port();
  if (!running) {
    j["status"] = run.status();
    j["report"] = run.report();
    j["counts"] = run.counts_text();
  }
  return dump(j);
}

// Leaves the streams alone, so output not yet taken can still be fetched until the next start.
void stop() {
  current.reset();
  debugger.reset();
}

void give_input(const std::string& bytes) {
  input_bytes += bytes;
  // A read that found the end left it marked in the stream (with nothing
  // buffered): the stream forgets it and asks for the new bytes.
  if (current && in_peek(run_input) < 0) use_run_streams();
  if (debugger) debugger->input_resumed();
}

void end_input() {
  if (current && current->run) current->run->set_input_waits(false);
  if (debugger) debugger->set_input_waits(false);
}

// ---- The debugger ----

namespace {

json stop_json(const session::StopInfo& stop) {
  return json{{"reason", session::stop_reason_name(stop.reason)},
              {"ended", stop.ended()},
              {"status", stop.exit_status},
              {"pc", stop.pc},
              {"line", stop.line},
              {"steps", stop.steps}};
}

// The calls that have not returned, innermost first: the routine each
// runs (its label, "" for none, and address) and the line it was called
// from.
json calls_json() {
  const std::vector<session::BacktraceRow> rows = debugger->backtrace();
  json calls = json::array();
  for (std::size_t i = 0; i + 1 < rows.size(); ++i)
    calls.push_back(json{{"name", rows[i].name}, {"target", rows[i].function}, {"line", rows[i + 1].line}});
  return calls;
}

// Where the session stands in the run's history: the instant, the furthest
// one, and the bytes of output written up to now (the page's console shows
// those alone after going back).
json history_json() {
  return json{{"steps", debugger->steps()}, {"end", debugger->history_end()}, {"output", debugger->output_position()}};
}

json debug_state() {
  json state = machine_state(debugger->machine_state(), *debugger->assembly());
  state["changed"] = debugger->changed_registers();
  state["calls"] = calls_json();
  return state;
}

// After a run call: the stop, what the run did in vain (as mipsx run
// writes it) and, at the end, the fault or the step limit at its line,
// and the machine's state.
std::string after_run(const session::StopInfo& stop) {
  const session::Assembly& assembly = *debugger->assembly();
  std::string report;
  for (const session::RunNote& note : debugger->take_run_notes()) report += session::format_run_note(assembly, note);
  if (stop.reason == session::StopReason::fault)
    report += session::format_diagnostic(session::fault_diagnostic(assembly, stop.fault), &assembly);
  else if (stop.reason == session::StopReason::step_limit)
    report +=
        session::format_diagnostic(session::step_limit_diagnostic(assembly, debugger_max_steps, stop.pc), &assembly);
  json j = {{"stop", stop_json(stop)}, {"report", report}, {"state", debug_state()}, {"history", history_json()}};
  if (stop.reason == session::StopReason::input) j["stop"]["waiting"] = waiting_port();
  return dump(j);
}

// The lines the program's .regs lines stop at (each the line of the
// instruction after it).
json regs_lines() {
  json lines = json::array();
  for (const uint32_t address : debugger->regs_addresses()) {
    const StatementRecord* s = debugger->assembly()->statement_at(address);
    lines.push_back(s == nullptr ? 0 : debugger->assembly()->position_of(s->offset).line);
  }
  return lines;
}

json set_breakpoints(const std::string& breakpoints_json) {
  json errors = json::array(), lines = json::array();
  const json list = json::parse(breakpoints_json, nullptr, false);
  if (!list.is_array()) return json{{"errors", {"the breakpoints are not a list"}}, {"lines", lines}};
  // The program's .regs lines stay breakpoints whatever the page sets.
  debugger->clear_breakpoints();
  debugger->add_regs_breakpoints();
  for (const json& item : list) {
    const uint32_t line = item.value("line", 0u);
    const std::string text = item.value("condition", "");
    std::string error;
    std::optional<session::Condition> condition;
    if (!text.empty()) {
      condition = session::parse_condition(text, &error);
      if (!condition) {
        errors.push_back("line " + std::to_string(line) + ": " + error);
        lines.push_back(0);
        continue;
      }
    }
    const int id = debugger->add_breakpoint_at(std::to_string(line), condition, false, &error);
    if (id == 0) errors.push_back("line " + std::to_string(line) + ": " + error);
    lines.push_back(id == 0 ? 0 : debugger->breakpoints().back().line);
  }
  return json{{"errors", errors}, {"lines", lines}};
}

std::string no_session() { return dump(json{{"error", "no program is being debugged"}}); }

}  // namespace

std::string debug_start(const std::string& name, const std::string& text, std::string input, int64_t max_steps,
                        const std::string& breakpoints_json, bool waits) {
  stop();
  start_streams(std::move(input));
  debugger = std::make_unique<session::DebugSession>();
  session::SessionOptions options;
  options.output = append_output;
  options.input = read_input;
  options.max_steps = max_steps;
  // A page's memory is the browser's: a quarter of the native history.
  options.history_limit = session::RunHistory::DEFAULT_LIMIT / 4;
  debugger_max_steps = max_steps;
  const bool ok = debugger->load_text(name, text, std::move(options));
  json j = {{"ok", ok}, {"report", diagnostics_report(*debugger->assembly())}};
  if (!ok) {
    debugger.reset();
    return dump(j);
  }
  debugger->set_input_waits(waits);
  const json set = set_breakpoints(breakpoints_json);
  j["errors"] = set["errors"];
  j["lines"] = set["lines"];
  j["regs"] = regs_lines();
  j["state"] = debug_state();
  return dump(j);
}

std::string debug_breakpoints(const std::string& breakpoints_json) {
  if (!debugger) return no_session();
  return dump(set_breakpoints(breakpoints_json));
}

std::string debug_resume(int64_t slice) {
  if (!debugger) return no_session();
  return after_run(debugger->resume(slice));
}

std::string debug_step() {
  if (!debugger) return no_session();
  return after_run(debugger->step());
}

std::string debug_next(int64_t slice) {
  if (!debugger) return no_session();
  return after_run(debugger->next(1, slice));
}

std::string debug_finish(int64_t slice) {
  if (!debugger) return no_session();
  return after_run(debugger->finish(slice));
}

std::string debug_step_back() {
  if (!debugger) return no_session();
  return after_run(debugger->reverse_step());
}

std::string debug_reverse_continue() {
  if (!debugger) return no_session();
  return after_run(debugger->reverse_continue());
}

std::string debug_goto(int64_t step) {
  if (!debugger) return no_session();
  return after_run(debugger->go_to(static_cast<uint64_t>(std::max<int64_t>(step, 0))));
}

std::string debug_pause() {
  if (!debugger) return no_session();
  // The request is made first; resuming with a slice of 0 then yields the stop that after_run
  // reports.
  debugger->request_pause();
  return after_run(debugger->resume(0));
}

std::string debug_restart() {
  if (!debugger) return no_session();
  input_bytes.resize(prepared_size);
  input_at = 0;
  output_pending.clear();
  debugger->restart();
  return dump(json{{"state", debug_state()}, {"history", history_json()}});
}

// ---- Either ----

namespace {

// What a statement placed: data (a directive, d) or an instruction (p).
char statement_kind(const session::Assembly& assembly, const StatementRecord& s) {
  const SourcePosition at = assembly.position_of(s.offset);
  const std::string line = assembly.line_text(at.line);
  return at.column <= line.size() && line[at.column - 1] == '.' ? 'd' : 'p';
}

char placed_kind(const session::Assembly& assembly, uint32_t address) {
  if (address >= IO_PUT_INT) return 'o';
  const StatementRecord* s = assembly.statement_at(address);
  return s == nullptr ? ' ' : statement_kind(assembly, *s);
}

}  // namespace

std::string memory_json(const std::string& where, uint32_t count) {
  const session::Assembly* assembly = current_assembly();
  const Machine* machine = current_machine();
  std::optional<uint32_t> address = session::parse_number(where);
  if (!address && assembly != nullptr) {
    const LabelRecord* label = assembly->find_label_record(where);
    if (label != nullptr) address = label->address;
  }
  if (!address || *address > MEMORY_LAST) return dump(json{{"error", "no address or label '" + where + "'"}});
  // The stretch starts a little before the address, on a word boundary.
  count = std::min(count, MEMORY_SIZE);
  const uint32_t wanted = (*address & ~3u) >= count / 4 ? (*address & ~3u) - count / 4 : 0;
  const uint32_t first = std::min(wanted, MEMORY_SIZE - count);
  json bytes = json::array(), labels = json::array();
  std::string kinds;
  for (uint32_t a = first; a < first + count; ++a) {
    bytes.push_back(machine != nullptr ? machine->memory[a] : 0);
    kinds += assembly != nullptr ? placed_kind(*assembly, a) : (a >= IO_PUT_INT ? 'o' : ' ');
    std::string name;
    if (assembly != nullptr)
      for (const LabelRecord& label : assembly->labels())
        if (label.address == a) name = label.name;
    labels.push_back(name);
  }
  return dump(json{{"address", first}, {"bytes", bytes}, {"kinds", kinds}, {"labels", labels}});
}

const uint8_t* memory_bytes() {
  static const std::array<uint8_t, MEMORY_SIZE> nothing_loaded{};
  const Machine* machine = current_machine();
  return machine != nullptr ? machine->memory.data() : nothing_loaded.data();
}

std::string program_map_json() {
  const session::Assembly* assembly = current_assembly();
  std::string kinds(MEMORY_SIZE, ' ');
  json labels = json::array();
  if (assembly != nullptr) {
    // By statement, the first that placed each byte (as statement_at
    // finds it), rather than a search for every byte.
    std::vector<bool> taken(MEMORY_SIZE, false);
    for (const StatementRecord& s : assembly->statements()) {
      if (!s.placed) continue;
      const char kind = statement_kind(*assembly, s);
      for (uint32_t a = s.address; a < s.end_address && a < MEMORY_SIZE; ++a)
        if (!taken[a]) {
          taken[a] = true;
          kinds[a] = a >= IO_PUT_INT ? 'o' : kind;
        }
    }
    for (uint32_t a = IO_PUT_INT; a < MEMORY_SIZE; ++a) kinds[a] = 'o';
    for (const LabelRecord& label : assembly->labels())
      labels.push_back(json{{"name", label.name}, {"address", label.address}});
  } else {
    for (uint32_t a = IO_PUT_INT; a < MEMORY_SIZE; ++a) kinds[a] = 'o';
  }
  return dump(json{{"kinds", kinds}, {"labels", labels}});
}

std::string memory_write(uint32_t address, uint32_t value, int size) {
  if (!debugger) return no_session();
  const bool ok = size == 1 ? debugger->write_byte(address, static_cast<uint8_t>(value))
                            : debugger->write_word(address, value);
  if (!ok) return dump(json{{"error", "no room for that at " + session::hex4(address)}});
  return dump(json{{"ok", true}});
}

std::string_view take_output() {
  // Flushing first moves text the library still holds into output_pending through append_output.
  out_flush();
  output_taken = std::move(output_pending);
  // A moved-from string has unspecified contents, so it is cleared explicitly. The returned view
  // is good until the next call.
  output_pending.clear();
  return output_taken;
}

}  // namespace playground
