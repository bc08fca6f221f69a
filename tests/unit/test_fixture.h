// The fixture every unit test shares: the tool's whole state is reset
// before and after each test, so a test that fails halfway cannot leave
// state behind for the next one.
#pragma once

#include <gtest/gtest.h>

#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/machine.h"
#include "session/tool_state.h"

class ToolStateTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override { reset_all(); }

 private:
  static void reset_all() {
    reset_tool_state();
    io_use_standard();
  }
};

// Reports as "-d" shows them, for tests that compare a run's warnings too.
inline constexpr Reporter debug_reporter{1, nullptr, nullptr};

// A zeroed machine that still reports where the test asked: the test's
// reporter outlives the machines it makes.
inline void fresh_machine() {
  const Reporter* reports = machine.reports;
  reset_machine();
  machine.reports = reports;
}
