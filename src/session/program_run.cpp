#include "session/program_run.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "io/reporter.h"
#include "io/translation.h"
#include "isa/instruction_lookup.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"
#include "runner/run.h"
#include "session/debug_session.h"

namespace session {

namespace {

std::string stats_text(const RunCounts& counts) {
  uint64_t total = 0, loads = 0, stores = 0;
  for (int row = 0; row < OPCODE_COUNT; ++row) {
    const uint64_t n = counts.executed[static_cast<std::size_t>(row)];
    total += n;
    if (instruction(row).kind == Kind::load) loads += n;
    if (instruction(row).kind == Kind::store) stores += n;
  }
  std::ostringstream out;
  out << translate("instructions executed: ") << total << "\n"
      << translate("loads: ") << loads << "\n"
      << translate("stores: ") << stores << "\n"
      << translate("branches taken: ") << counts.taken << "\n"
      << translate("branches not taken: ") << counts.not_taken << "\n"
      << translate("by instruction:\n");
  for (int row = 0; row < OPCODE_COUNT; ++row) {
    const uint64_t n = counts.executed[static_cast<std::size_t>(row)];
    if (n == 0) continue;
    char line[64];
    std::snprintf(line, sizeof line, "  %-7s %llu\n", instruction(row).mnemonic, static_cast<unsigned long long>(n));
    out << line;
  }
  return out.str();
}

}  // namespace

ProgramRun::ProgramRun(const Assembly& assembly, int64_t max_steps, bool counting)
    : assembly_(assembly),
      max_steps_(max_steps),
      budget_(max_steps < 0 ? -1 : max_steps),
      counting_(counting),
      notes_(&assembly) {
  copy_state(machine, assembly.machine());
  machine.reports = &dropping_reporter;  // the report and the run notes tell what the executor reports
  machine.pc = 0;
}

ProgramRun::~ProgramRun() { machine.reports = nullptr; }

bool ProgramRun::advance(int64_t slice) {
  if (!running_) return false;
  // The budget of this call: what is left of the limit, cut to the slice.
  const bool sliced = slice >= 0 && (budget_ < 0 || slice < budget_);
  int64_t given = sliced ? slice : budget_;
  const int64_t before = given;
  const RunNoteCollector::Active active(machine, notes_);
  result_ =
      counting_ ? run_interpreted_counting(machine, &given, counts_) : run_steps(machine, nullptr, &given, nullptr);
  // A read that waits for input was counted as a step, and is made again.
  waiting_ = result_ == ER_INPUT_WANTED;
  if (waiting_) {
    if (before >= 0) ++given;
    if (counting_) --counts_.executed[static_cast<std::size_t>(lookup_instruction(::read_word(machine, machine.pc)))];
  }
  if (before >= 0) {
    steps_ += static_cast<uint64_t>(before - given);
    if (budget_ >= 0) budget_ -= before - given;
  }
  if (waiting_) {
    running_ = true;
    return true;
  }
  // A budget spent: the end of a slice, unless the limit itself is spent.
  const bool slice_spent = result_ == ER_BUDGET;
  running_ = slice_spent && sliced && budget_ != 0;
  return running_;
}

int ProgramRun::status() const {
  if (result_ == ER_EXIT) return 0;
  return result_ == ER_FAULT ? 2 : 3;
}

std::string ProgramRun::stop_diagnostic() const {
  if (result_ == ER_EXIT) return "";
  if (result_ != ER_FAULT)
    return format_diagnostic(step_limit_diagnostic(assembly_, max_steps_, machine.pc), &assembly_);
  return format_diagnostic(fault_diagnostic(assembly_, machine.last_fault), &assembly_);
}

std::string ProgramRun::report() const {
  std::string out;
  for (const RunNote& n : notes_.all()) out += format_run_note(assembly_, n);
  if (counting_) out += stats_text(counts_);
  return out + stop_diagnostic();
}

std::string ProgramRun::counts_text() const { return counting_ ? stats_text(counts_) : std::string(); }

std::string ProgramRun::interrupt_report() const {
  std::string out;
  for (const RunNote& n : notes_.all()) out += format_run_note(assembly_, n);
  const uint32_t pc = machine.pc;
  const StatementRecord* s = fetchable(pc) ? assembly_.statement_at(pc) : nullptr;
  const std::string steps = std::to_string(steps_);
  const std::string at = "0x" + hex(pc, 4);
  out += assembly_.file() + ": note: ";
  if (s == nullptr) {
    out += format_message(MessageId::run_interrupted, {steps, at});
  } else {
    const uint32_t line = assembly_.position_of(s->offset).line;
    out += format_message(MessageId::run_interrupted_at_line, {steps, at, std::to_string(line)});
    out += "\n    " + assembly_.line_text(line);
  }
  return out + "\n";
}

}  // namespace session
