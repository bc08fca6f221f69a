// Each run goes in a child process of its own: a fault, an endless loop
// or a flood of output ends that child and nothing else, and the parent
// keeps only what it grades. The machine state is one per process today;
// once runs are independent objects, threads can take the children's
// place with run_in_child's body unchanged.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>

#include "emulator/executor.h"
#include "grading/grading.h"
#include "io/console_io.h"
#include "io/translation.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"
#include "session/assembly.h"
#include "session/debug_session.h"
#include "session/program_run.h"

namespace grading {

namespace {

using nlohmann::json;

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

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

// The child's side: assembles, runs and tells the parent what happened as
// one JSON text on result_fd; the program's output goes to standard
// output, which is the parent's pipe.
[[noreturn]] void run_in_child(const RunJob& job, int result_fd) {
  const session::Assembly assembly(job.source);
  json result;
  std::string diagnostics;
  bool warnings = false;
  for (const session::Diagnostic& d : assembly.diagnostics()) {
    diagnostics += session::format_diagnostic(d, &assembly);
    warnings = warnings || d.severity == session::Severity::warning;
  }
  result["assembled"] = assembly.ok();
  result["diagnostics"] = diagnostics;
  result["warnings"] = warnings;
  if (assembly.ok()) {
    // A run counts its steps only against a budget: without one, a budget
    // no run reaches.
    session::ProgramRun run(assembly, job.budget < 0 ? int64_t{1} << 62 : job.budget, true);
    run.advance(-1);
    out_flush();
    uint64_t loads = 0, stores = 0;
    for (int row = 0; row < OPCODE_COUNT; ++row) {
      const uint64_t n = run.counts().executed[static_cast<std::size_t>(row)];
      if (instruction(row).kind == Kind::load) loads += n;
      if (instruction(row).kind == Kind::store) stores += n;
    }
    result["loads"] = loads;
    result["stores"] = stores;
    const int status = run.status();
    result["end"] = status == 0 ? "exit" : status == 2 ? "fault" : "step_limit";
    result["steps"] = run.steps();
    bool past = false;
    for (const session::RunNote& note : run.notes()) past = past || note.kind == session::RunNoteKind::input_ended;
    result["read_past_input"] = past;
    result["detail"] = run.stop_diagnostic();
    result["state"] =
        job.check_state ? state_differences(assembly, run.machine_state(), *job.settings) : std::vector<std::string>{};
  }
  write_all(result_fd, result.dump(-1, ' ', false, json::error_handler_t::replace));
  _exit(0);
}

struct Child {
  pid_t pid;
  std::size_t index;
  int out_fd;
  int result_fd;
  std::chrono::steady_clock::time_point deadline;
  std::string output, result;
  bool over_output = false, timed_out = false;
};

RunOutcome outcome_of(Child& child, int wait_status) {
  RunOutcome outcome;
  outcome.output = std::move(child.output);
  if (child.timed_out) {
    outcome.assembled = true;
    outcome.end = RunOutcome::timeout;
    return outcome;
  }
  if (child.over_output) {
    outcome.assembled = true;
    outcome.end = RunOutcome::output_limit;
    return outcome;
  }
  const json result = json::parse(child.result, nullptr, false);
  if (!WIFEXITED(wait_status) || result.is_discarded()) {
    outcome.assembled = true;
    outcome.detail = translate("the run ended without a result");
    return outcome;
  }
  outcome.assembled = result.value("assembled", false);
  outcome.diagnostics = result.value("diagnostics", "");
  outcome.warnings = result.value("warnings", false);
  if (!outcome.assembled) return outcome;
  const std::string end = result.value("end", "");
  outcome.end = end == "exit" ? RunOutcome::exit : end == "fault" ? RunOutcome::fault : RunOutcome::step_limit;
  outcome.steps = result.value("steps", uint64_t{0});
  outcome.loads = result.value("loads", uint64_t{0});
  outcome.stores = result.value("stores", uint64_t{0});
  outcome.read_past_input = result.value("read_past_input", false);
  outcome.detail = result.value("detail", "");
  outcome.state = result.value("state", std::vector<std::string>{});
  return outcome;
}

}  // namespace

void run_jobs(const std::vector<RunJob>& jobs, int parallel,
              const std::function<void(std::size_t, RunOutcome&&)>& done) {
  std::vector<Child> children;
  std::size_t next = 0;
  signal(SIGPIPE, SIG_IGN);
  char buffer[65536];
  while (next < jobs.size() || !children.empty()) {
    while (next < jobs.size() && static_cast<int>(children.size()) < parallel) {
      const RunJob& job = jobs[next];
      int out[2], res[2];
      if (pipe2(out, O_CLOEXEC) != 0 || pipe2(res, O_CLOEXEC) != 0) {
        done(next++, RunOutcome{});
        continue;
      }
      out_flush();  // nothing buffered may be written twice
      const pid_t pid = fork();
      if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        const int in = job.settings->input_path.empty() ? open("/dev/null", O_RDONLY)
                                                        : open(job.settings->input_path.c_str(), O_RDONLY);
        if (in >= 0) dup2(in, 0);
        dup2(out[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        run_in_child(job, res[1]);
      }
      close(out[1]);
      close(res[1]);
      if (pid < 0) {
        close(out[0]);
        close(res[0]);
        done(next++, RunOutcome{});
        continue;
      }
      const auto wall = std::chrono::duration<double>(job.settings->timeout);
      children.push_back(
          {pid,
           next++,
           out[0],
           res[0],
           std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(wall),
           {},
           {},
           false,
           false});
    }
    std::vector<pollfd> fds;
    auto now = std::chrono::steady_clock::now();
    auto first_deadline = now + std::chrono::hours(1);
    for (const Child& c : children) {
      if (c.out_fd >= 0) fds.push_back({c.out_fd, POLLIN, 0});
      if (c.result_fd >= 0) fds.push_back({c.result_fd, POLLIN, 0});
      first_deadline = std::min(first_deadline, c.deadline);
    }
    const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(first_deadline - now).count();
    poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(0, wait_ms) + 1));
    now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < children.size();) {
      Child& c = children[i];
      for (int* fd : {&c.out_fd, &c.result_fd}) {
        if (*fd < 0) continue;
        pollfd probe{*fd, POLLIN, 0};
        if (poll(&probe, 1, 0) <= 0) continue;
        const ssize_t n = read(*fd, buffer, sizeof buffer);
        if (n > 0) {
          (fd == &c.out_fd ? c.output : c.result).append(buffer, static_cast<std::size_t>(n));
        } else {
          close(*fd);
          *fd = -1;
        }
      }
      const int64_t limit = jobs[c.index].settings->max_output;
      if (!c.over_output && static_cast<int64_t>(c.output.size()) > limit) {
        c.over_output = true;
        c.output.resize(static_cast<std::size_t>(limit));
        kill(c.pid, SIGKILL);
      }
      if (!c.timed_out && !c.over_output && now >= c.deadline) {
        c.timed_out = true;
        kill(c.pid, SIGKILL);
      }
      if (c.over_output && c.out_fd >= 0) c.output.resize(static_cast<std::size_t>(limit));
      if ((c.timed_out || c.over_output) && c.out_fd >= 0) {
        close(c.out_fd);
        c.out_fd = -1;
      }
      if ((c.timed_out || c.over_output) && c.result_fd >= 0) {
        close(c.result_fd);
        c.result_fd = -1;
      }
      if (c.out_fd < 0 && c.result_fd < 0) {
        int wait_status = 0;
        waitpid(c.pid, &wait_status, 0);
        const std::size_t index = c.index;
        RunOutcome outcome = outcome_of(c, wait_status);
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        done(index, std::move(outcome));
        continue;
      }
      ++i;
    }
  }
}

}  // namespace grading
