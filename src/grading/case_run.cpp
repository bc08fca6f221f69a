// The runs of a grading, side by side on threads of one process: each run
// has its own assembly, machine and streams, so nothing of one reaches
// another. The emulated program cannot harm the process; an endless loop
// or a flood of output ends at the case's time or output limit, looked at
// between slices of the run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "emulator/executor.h"
#include "grading/grading.h"
#include "io/console_io.h"
#include "io/translation.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"
#include "session/assembly.h"
#include "session/debug_session.h"
#include "session/file_text.h"
#include "session/program_run.h"

namespace grading {

namespace {

std::optional<uint32_t> register_value(const Machine& machine, const std::string& name) {
  if (name == "$hi") return machine.hi;
  if (name == "$lo") return machine.lo;
  return machine.regs[static_cast<std::size_t>(std::stoi(name.substr(1)))];
}

// The registers and words of memory that differ from the case's.
std::vector<std::string> state_differences(const session::Assembly& assembly, const Machine& machine,
                                           const CaseSettings& settings) {
  std::vector<std::string> found;
  for (const auto& [name, want] : settings.registers) {
    const uint32_t got = *register_value(machine, name);
    if (got != static_cast<uint32_t>(want))
      found.push_back(name + ": " +
                      translate_format("expected {0}, got {1}",
                                       {std::to_string(want), std::to_string(static_cast<int32_t>(got))}));
  }
  for (const MemoryCheck& check : settings.memory) {
    std::optional<uint32_t> base;
    if (!check.where.empty() && check.where[0] == '&') {
      try {
        std::size_t used = 0;
        const unsigned long v = std::stoul(check.where.substr(1), &used, 16);
        if (used + 1 == check.where.size() && v < MEMORY_SIZE) base = static_cast<uint32_t>(v);
      } catch (const std::exception&) {
      }
    } else {
      for (const LabelRecord& label : assembly.labels())
        if (label.name == check.where) base = label.address;
    }
    if (!base) {
      found.push_back(check.where + ": " + translate("no such label or address in the program"));
      continue;
    }
    const uint32_t size = check.bytes ? 1 : 4;
    for (std::size_t i = 0; i < check.values.size(); ++i) {
      const uint32_t at = *base + static_cast<uint32_t>(i) * size;
      std::ostringstream where;
      where << check.where;
      if (i > 0) where << '+' << i * size;
      where << " (&" << hex(at, 4) << ')';
      const std::string place = where.str();
      if (at + size > MEMORY_SIZE) {
        found.push_back(place + ": " + translate("past the end of memory"));
        break;
      }
      const int64_t want = check.values[i];
      const uint32_t got = check.bytes ? machine.memory[at] : read_word(machine, at);
      const uint32_t mask = check.bytes ? 0xffu : 0xffffffffu;
      if (got != (static_cast<uint32_t>(want) & mask))
        found.push_back(place + ": " +
                        translate_format("expected {0}, got {1}",
                                         {std::to_string(want), std::to_string(check.bytes ? static_cast<int64_t>(got)
                                                                                           : static_cast<int32_t>(got))}));
    }
  }
  return found;
}

// The steps a run makes between two looks at the clock and the output.
constexpr int64_t SLICE_STEPS = int64_t{1} << 20;

// The program's output, kept up to the case's limit; past it the run is
// ended.
struct OutputKept {
  std::string text;
  std::size_t limit;
  bool over = false;
};

void keep_output(void* context, const char* data, std::size_t size) {
  auto& kept = *static_cast<OutputKept*>(context);
  const std::size_t room = kept.limit > kept.text.size() ? kept.limit - kept.text.size() : 0;
  if (size > room) kept.over = true;
  kept.text.append(data, std::min(size, room));
}

// The case's input, read whole (an input that cannot be read is empty, as
// the case folder's check has told).
std::string file_bytes(const std::string& path) {
  if (path.empty()) return "";
  session::FileText read = session::read_whole_file(path, std::string::npos);
  return read.status == session::FileText::Status::ok ? std::move(read.text) : std::string();
}

// One run: assembles the source, runs it on the case's input in slices
// until it ends or passes the case's time or output limit, and keeps what
// the grading needs.
RunOutcome run_case(const RunJob& job, const session::Assembly& assembly, const std::string& input) {
  RunOutcome outcome;
  for (const session::Diagnostic& d : assembly.diagnostics()) {
    outcome.diagnostics += session::format_diagnostic(d, &assembly);
    outcome.warnings = outcome.warnings || d.severity == session::Severity::warning;
  }
  outcome.assembled = assembly.ok();
  if (!assembly.ok()) return outcome;
  InputStream in;
  in_use_bytes(in, input.data(), input.size());
  OutputKept kept{{}, static_cast<std::size_t>(std::max<int64_t>(0, job.settings->max_output))};
  OutputStream out;
  out_use_callback(out, keep_output, &kept);
  // A run counts its steps only against a budget: without one, a budget
  // no run reaches.
  session::ProgramRun run(assembly, job.budget < 0 ? int64_t{1} << 62 : job.budget, true);
  run.use_streams(&in, &out);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(job.settings->timeout));
  bool timed_out = false;
  while (run.advance(SLICE_STEPS)) {
    out_flush(out);
    if (kept.over) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      timed_out = true;
      break;
    }
  }
  out_flush(out);
  outcome.output = std::move(kept.text);
  if (kept.over) {
    outcome.end = RunOutcome::output_limit;
    return outcome;
  }
  if (timed_out) {
    outcome.end = RunOutcome::timeout;
    return outcome;
  }
  for (int row = 0; row < OPCODE_COUNT; ++row) {
    const uint64_t n = run.counts().executed[static_cast<std::size_t>(row)];
    if (instruction(row).kind == Kind::load) outcome.loads += n;
    if (instruction(row).kind == Kind::store) outcome.stores += n;
  }
  const int status = run.status();
  outcome.end = status == 0 ? RunOutcome::exit : status == 2 ? RunOutcome::fault : RunOutcome::step_limit;
  outcome.steps = run.steps();
  for (const session::RunNote& note : run.notes())
    outcome.read_past_input = outcome.read_past_input || note.kind == session::RunNoteKind::input_ended;
  outcome.detail = run.stop_diagnostic();
  if (job.check_state) outcome.state = state_differences(assembly, run.machine_state(), *job.settings);
  return outcome;
}

}  // namespace

// Calls work(i) for every i below count on at most parallel threads (this
// one among them), each i once.
void on_threads(std::size_t count, int parallel, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto take = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  const std::size_t threads = std::min<std::size_t>(std::max(parallel, 1), count);
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(take);
  take();
  for (std::thread& thread : pool) thread.join();
}

void run_jobs(const std::vector<RunJob>& jobs, int parallel,
              const std::function<void(std::size_t, RunOutcome&&)>& done) {
  // Each case's input read once, and each source assembled once, for all
  // the runs on them (an assembly is only read by its runs).
  std::map<std::string, std::string> inputs;
  std::map<std::string, std::size_t> source_index;
  std::vector<std::string> sources;
  for (const RunJob& job : jobs) {
    if (!inputs.count(job.settings->input_path)) inputs[job.settings->input_path] = file_bytes(job.settings->input_path);
    if (source_index.emplace(job.source, sources.size()).second) sources.push_back(job.source);
  }
  std::vector<std::unique_ptr<session::Assembly>> assemblies(sources.size());
  on_threads(sources.size(), parallel,
             [&](std::size_t i) { assemblies[i] = std::make_unique<session::Assembly>(sources[i]); });
  std::mutex handing;  // done is called by one thread at a time
  on_threads(jobs.size(), parallel, [&](std::size_t i) {
    const RunJob& job = jobs[i];
    RunOutcome outcome =
        run_case(job, *assemblies[source_index.at(job.source)], inputs.at(job.settings->input_path));
    const std::lock_guard<std::mutex> lock(handing);
    done(i, std::move(outcome));
  });
}

}  // namespace grading
