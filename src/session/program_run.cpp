/*
 * Runs an assembled program in slices and turns its end into an exit status and a closing report.
 * The constructor hooks a listener that gathers warnings and sets pc to 0; each advance call then
 * spends part of the step limit and stores the result. Both status and report read that result
 * together with the global last_fault, so they belong after the last advance and before another
 * run changes that global.
 */
#include "session/program_run.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "io/reporter.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"
#include "runner/run.h"
#include "session/debug_session.h"

namespace session {

namespace {

// Run-time reports that are not faults (a word that matches no row): each
// is said once.
std::vector<std::string>* run_warnings = nullptr;
void collect_run_warning(ReportKind kind, const char* text) {
  // The match is on the exact text, so rewording that message where it is reported would let it
  // into the warnings.
  if (run_warnings == nullptr || kind != RK_WARNING || std::strcmp(text, "Accesso fuori memoria") == 0) return;
  for (const std::string& seen : *run_warnings)
    if (seen == text) return;
  run_warnings->push_back(text);
}

std::string stats_text(const RunCounts& counts) {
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
  return out.str();
}

}  // namespace

ProgramRun::ProgramRun(const Assembly& assembly, int64_t max_steps, bool counting)
    : assembly_(assembly), max_steps_(max_steps), budget_(max_steps < 0 ? -1 : max_steps), counting_(counting) {
  // One global pointer serves the listener, so only one ProgramRun should be alive at a time.
  run_warnings = &warnings_;
  set_report_listener(collect_run_warning);
  machine.pc = 0;
}

ProgramRun::~ProgramRun() {
  set_report_listener(nullptr);
  run_warnings = nullptr;
}

bool ProgramRun::advance(int64_t slice) {
  if (!running_) return false;
  // The budget of this call: what is left of the limit, cut to the slice.
  const bool sliced = slice >= 0 && (budget_ < 0 || slice < budget_);
  // With 100 steps left and a slice of 30, given is 30; with 10 left it is 10 and sliced is false,
  // so spending it ends the run.
  int64_t given = sliced ? slice : budget_;
  const int64_t before = given;
  result_ = counting_ ? run_interpreted_counting(&given, counts_) : run_steps(nullptr, &given, nullptr);
  if (before >= 0) {
    steps_ += static_cast<uint64_t>(before - given);
    if (budget_ >= 0) budget_ -= before - given;
  }
  // A budget spent without a fault: the end of a slice, unless the limit
  // itself is spent.
  const bool slice_spent = result_ == ER_FAULT && last_fault.kind == FK_NONE && given == 0;
  running_ = slice_spent && sliced && budget_ != 0;
  return running_;
}

int ProgramRun::status() const {
  if (result_ == ER_EXIT) return 0;
  // ER_FAULT also covers a spent budget; only FK_NONE tells the step limit from a real fault.
  return last_fault.kind == FK_NONE ? 3 : 2;
}

std::string ProgramRun::report() const {
  std::string out;
  for (const std::string& w : warnings_) out += assembly_.file() + ": warning: " + w + "\n";
  if (counting_) out += stats_text(counts_);
  if (result_ == ER_EXIT) return out;
  if (last_fault.kind == FK_NONE)
    return out + assembly_.file() + ": error: " + step_limit_message(max_steps_, machine.pc) + "\n";
  return out + format_diagnostic(fault_diagnostic(assembly_, last_fault), &assembly_);
}

}  // namespace session
