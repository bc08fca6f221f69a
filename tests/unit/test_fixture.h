// The fixture every unit test shares: the test machine is reset before
// and after each test, so a test that fails halfway cannot leave
// state behind for the next one.
#pragma once

#include <gtest/gtest.h>

#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/machine.h"
#include "test_machine.h"

class ToolStateTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override { reset_all(); }

 private:
  static void reset_all() {
    reset_test_state();
    io_use_standard();
  }
};

// Reports as "-d" shows them, for tests that compare a run's warnings too.
inline constexpr Reporter debug_reporter{1, nullptr, nullptr};
