#include <gtest/gtest.h>

#include "emulator/executor.h"
#include "isa/machine.h"
#include "runner/free_run.h"
#include "runner/run.h"
#include "test_fixture.h"

namespace {

using StepBudget = ToolStateTest;

int never_stop() { return 0; }

// A spent budget stays spent: later runs (the console's next "ex") must not
// find it unlimited again, whichever run takes the steps.
TEST_F(StepBudget, SpentBudgetStaysSpent) {
  enum Engine { TRANSLATED, INTERPRETED, EVERY_STEP };
  for (Engine engine : {TRANSLATED, INTERPRETED, EVERY_STEP}) {
    reset_machine();
    write_word(0, 0x1000ffff);  // beq $0, $0, 0: an endless loop
    translation_enabled = engine == TRANSLATED;
    step_budget = 2;
    for (int run = 0; run < 2; ++run) {
      machine.pc = 0;
      const ExecResult result =
          engine == EVERY_STEP ? run_steps_every(&step_budget, never_stop) : run_steps(nullptr, &step_budget, nullptr);
      EXPECT_EQ(result, ER_FAULT) << engine << " run " << run;
      EXPECT_EQ(step_budget, 0) << engine << " run " << run;
    }
  }
}

}  // namespace
