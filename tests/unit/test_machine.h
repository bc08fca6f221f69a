// The machine the in-process tests of one executable run on: the tests
// run one after another, each from a fresh machine (reset_test_state).
#pragma once

#include <cstring>

#include "debugger/breakpoint_list.h"
#include "isa/machine.h"
#include "runner/run.h"

inline Machine& machine = *new_machine().release();
// The breakpoints of the debug console the tests drive.
inline BreakpointList breakpoint_list;

// The machine zeroed as at its construction, but for the translator's
// blocks and settings (which a fixture sets for all its tests) and the
// reporter the test asked for, kept as they are.
inline void zero_machine() {
  const Reporter* const reports = machine.reports;
  TranslationCache* const translation = machine.translation;
  void (*const drop)(Machine&) = machine.drop_translation;
  const std::size_t buffer = machine.translation_buffer;
  const bool hot_runs_set = machine.hot_runs_set;
  const uint8_t hot_runs = machine.hot_runs;
  std::memset(static_cast<void*>(&machine), 0, sizeof machine);
  machine.translation = translation;
  machine.drop_translation = drop;
  machine.translation_buffer = buffer;
  machine.hot_runs_set = hot_runs_set;
  machine.hot_runs = hot_runs;
  machine.reports = reports;
}

// The machine and its blocks back to a fresh state, with no breakpoint
// and the standard reporter.
inline void reset_test_state() {
  zero_machine();
  machine.reports = nullptr;
  reset_run(machine);
  breakpoint_list.clear();
}
