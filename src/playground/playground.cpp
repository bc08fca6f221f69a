#include "playground/playground.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "io/console_io.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"
#include "session/assembly.h"
#include "session/listing.h"
#include "session/program_run.h"

namespace playground {

namespace {

using nlohmann::json;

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
    list.push_back(std::move(item));
  }
  return list;
}

// The registers, hi, lo and pc, and the source line of pc (0 for none).
void add_machine_state(json& j, const session::Assembly& assembly) {
  j["regs"] = machine.regs;
  j["hi"] = machine.hi;
  j["lo"] = machine.lo;
  j["pc"] = machine.pc;
  const StatementRecord* s = fetchable(machine.pc) ? assembly.statement_at(machine.pc) : nullptr;
  j["line"] = s == nullptr ? 0 : position_of(s->offset).line;
}

// The run in progress: its input, kept alive for the input port, its
// assembly and the run itself.
struct Run {
  std::string input;
  std::unique_ptr<session::Assembly> assembly;
  std::unique_ptr<session::ProgramRun> run;
};
std::unique_ptr<Run> current;

}  // namespace

std::string vocabulary_json() {
  json j = {{"mnemonics", json::array()}, {"directives", json::array()}};
  for (const OpcodeEntry& entry : opcode_table) j["mnemonics"].push_back(entry.mnemonic);
  for (const DirectiveEntry& entry : directive_table) j["directives"].push_back(entry.keyword);
  return dump(j);
}

std::string check_json(const std::string& name, const std::string& text) {
  run_stop();
  const session::Assembly assembly(name, text);
  const json j = {
      {"ok", assembly.ok()}, {"diagnostics", diagnostics_json(assembly)}, {"listing", session::listing(assembly)}};
  return dump(j);
}

std::string run_start(const std::string& name, const std::string& text, std::string input, int64_t max_steps,
                      bool stats) {
  run_stop();
  auto run = std::make_unique<Run>();
  run->input = std::move(input);
  io_use_memory(run->input.data(), run->input.size());
  run->assembly = std::make_unique<session::Assembly>(name, text);
  json j = {{"ok", run->assembly->ok()}};
  if (!run->assembly->ok()) {
    std::string report;
    for (const session::Diagnostic& d : run->assembly->diagnostics())
      report += session::format_diagnostic(d, run->assembly.get());
    j["report"] = report;
    j["status"] = 1;
    return dump(j);
  }
  // The warnings of a program that assembles come first, as mipsx run
  // writes them before it runs.
  std::string warnings;
  for (const session::Diagnostic& d : run->assembly->diagnostics())
    warnings += session::format_diagnostic(d, run->assembly.get());
  j["report"] = warnings;
  run->run = std::make_unique<session::ProgramRun>(*run->assembly, max_steps, stats);
  current = std::move(run);
  return dump(j);
}

std::string run_advance(int64_t slice) {
  if (!current) return dump(json{{"running", false}});
  session::ProgramRun& run = *current->run;
  const bool running = run.advance(slice);
  json j = {{"running", running}, {"steps", run.steps()}};
  if (running) {
    add_machine_state(j, *current->assembly);
    return dump(j);
  }
  out_flush();
  j["status"] = run.status();
  j["report"] = run.report();
  add_machine_state(j, *current->assembly);
  return dump(j);
}

void run_stop() { current.reset(); }

namespace {

std::optional<uint32_t> parse_address(const std::string& text) {
  if (text.empty()) return std::nullopt;
  int base = 10;
  std::size_t at = 0;
  if (text[0] == '&') {
    base = 16;
    at = 1;
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    at = 2;
  }
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value, base);
  if (error != std::errc{} || end != text.data() + text.size() || at == text.size()) return std::nullopt;
  return value;
}

// What placed the byte at address: an instruction (p), data (d), nothing.
char placed_kind(const session::Assembly& assembly, uint32_t address) {
  if (address >= IO_PUT_INT) return 'o';
  const StatementRecord* s = assembly.statement_at(address);
  if (s == nullptr) return ' ';
  const SourcePosition at = position_of(s->offset);
  const std::string line = assembly.line_text(at.line);
  return at.column <= line.size() && line[at.column - 1] == '.' ? 'd' : 'p';
}

}  // namespace

std::string memory_json(const std::string& where, uint32_t count) {
  const session::Assembly* assembly = current ? current->assembly.get() : nullptr;
  std::optional<uint32_t> address = parse_address(where);
  if (!address && assembly != nullptr) {
    const LabelRecord* label = find_label_record(where);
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
    bytes.push_back(machine.memory[a]);
    kinds += assembly != nullptr ? placed_kind(*assembly, a) : (a >= IO_PUT_INT ? 'o' : ' ');
    std::string name;
    for (const LabelRecord& label : source_map.labels)
      if (label.address == a) name = label.name;
    labels.push_back(name);
  }
  return dump(json{{"address", first}, {"bytes", bytes}, {"kinds", kinds}, {"labels", labels}});
}

std::string_view output() {
  out_flush();
  return io_captured_output();
}

}  // namespace playground
