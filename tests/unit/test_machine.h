// The machine the in-process tests of one executable run on: the tests
// run one after another, each from a fresh machine (reset_test_state).
#pragma once

#include <cstring>

#include "assembler/target_machine.h"
#include "debugger/breakpoint_list.h"
#include "isa/machine.h"
#include "runner/run.h"
#include "session/tool_state.h"

inline Machine& machine = []() -> Machine& {
  Machine& made = *new_machine().release();
  target_machine = &made;
  return made;
}();
// The breakpoints of the debug console the tests drive.
inline BreakpointList breakpoint_list;

// The machine zeroed as at its construction, but for the translator's
// blocks and settings (which a fixture sets for all its tests), kept as
// they are.
inline void zero_machine() {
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
}

// The machine, its blocks and the assembler back to a fresh state, the
// assembler writing into the test machine.
inline void reset_test_state() {
  reset_tool_state();
  zero_machine();
  reset_run(machine);
  breakpoint_list.clear();
  target_machine = &machine;
}
