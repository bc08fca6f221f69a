// A run of an assembled program as mipsx run makes it: from address 0,
// with an optional step limit and the counts of --stats, what it says on
// standard error after the program's own output, and its exit status.
// The run may go in slices, so that a front end can look up between them
// (the browser page does, to see a Pause).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/executor.h"
#include "session/assembly.h"
#include "session/debug_session.h"

namespace session {

class ProgramRun {
 public:
  // Starts the program that assembly left in memory (assembly.ok()).
  // max_steps below 0 means no limit; counting keeps the counts of
  // --stats. The run's warnings are collected while the object lives.
  ProgramRun(const Assembly& assembly, int64_t max_steps, bool counting);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // With waits, a read from an input port that finds nothing left stops
  // the run at it (waiting()) instead of reading the end; such a run is
  // interpreted, as the translator never waits.
  void set_input_waits(bool waits) {
    machine.input_waits = waits;
    machine.interpret_only = waits;
  }
  // The program's port streams from now on: its own input and output
  // (nullptr for the tool's standard ones, the default).
  void use_streams(InputStream* input, OutputStream* output) {
    machine.input = input;
    machine.output = output;
  }

  // Runs at most slice more steps, or to the end when slice is below 0;
  // true while the program has neither stopped nor reached the limit.
  bool advance(int64_t slice);
  bool running() const { return running_; }
  // The last advance stopped at a read that found no input left (while
  // machine.input_waits is set): the program goes on, from that read, at
  // the next advance once more input is there.
  bool waiting() const { return waiting_; }
  // The steps executed so far.
  uint64_t steps() const { return steps_; }
  // What the run executed, by row, when it is counting.
  const RunCounts& counts() const { return counts_; }

  // mipsx run's status once the run has ended: 0 at the exit port, 2 for
  // a fault, 3 at the step limit.
  int status() const;
  // What mipsx run writes to standard error after the run: the warnings,
  // the counts, then the step limit or the fault at its source line.
  std::string report() const;
  // The end of that report: the fault or the step limit at its source line
  // (empty after an exit).
  std::string stop_diagnostic() const;
  // The machine as the run has left it (registers, memory, the last
  // fault).
  const Machine& machine_state() const { return machine; }
  // The counts of --stats as report() gives them ("" unless counting).
  std::string counts_text() const;
  // What the run did in vain so far, in order (RunNote), which report()
  // includes.
  const std::vector<RunNote>& notes() const { return notes_.all(); }
  // What mipsx run writes when Ctrl-C ends the run between slices: the
  // notes so far, then where it stopped ("prog.mips:3:9: note: interrupted
  // after 1234 steps at 0x0008" and the line, or without a line).
  std::string interrupt_report() const;

 private:
  const Assembly& assembly_;
  // The run's own machine, from the assembly's; machine names it in the
  // code that runs it.
  MachinePtr machine_ = new_machine();
  Machine& machine = *machine_;
  int64_t max_steps_;
  int64_t budget_;  // steps left, or -1
  bool counting_;
  bool running_ = true;
  bool waiting_ = false;
  uint64_t steps_ = 0;
  ExecResult result_ = ER_CONTINUE;
  RunCounts counts_;
  RunNoteCollector notes_;
};

}  // namespace session
