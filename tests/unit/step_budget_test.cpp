#include <gtest/gtest.h>

#include "emulator/executor.h"
#include "io/console_io.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"
#include "runner/free_run.h"
#include "runner/run.h"
#include "test_fixture.h"
#include "test_machine.h"

namespace {

using StepBudget = ToolStateTest;

int never_stop(void*) { return 0; }

// A spent budget stays spent: later runs (the console's next "ex") must not
// find it unlimited again, whichever run takes the steps.
TEST_F(StepBudget, SpentBudgetStaysSpent) {
  enum Engine { TRANSLATED, INTERPRETED, EVERY_STEP };
  for (Engine engine : {TRANSLATED, INTERPRETED, EVERY_STEP}) {
    zero_machine();
    write_word(machine, 0, 0x1000ffff);  // beq $0, $0, 0: an endless loop
    machine.interpret_only = engine != TRANSLATED;
    set_step_budget(machine, 2);
    for (int run = 0; run < 2; ++run) {
      machine.pc = 0;
      const ExecResult result = engine == EVERY_STEP ? run_steps_every(machine, &machine.step_budget, never_stop)
                                                     : run_steps(machine, nullptr, &machine.step_budget, nullptr);
      EXPECT_EQ(result, ER_BUDGET) << engine << " run " << run;
      EXPECT_EQ(machine.step_budget, 0) << engine << " run " << run;
    }
  }
}

// The result tells a spent budget from a fault on the budget's last step:
// a loop of 3 steps that faults on its 3rd (a load from &10000), run with
// budgets just short of the fault, on it and past it, through each engine.
TEST_F(StepBudget, SpentBudgetIsNotAFault) {
  enum Engine { TRANSLATED, INTERPRETED, EVERY_STEP, ONE_BY_ONE };
  struct Case {
    int64_t budget;
    ExecResult want;
  };
  constexpr uint32_t ORI = 13, LW = 35;
  const Case cases[] = {{0, ER_BUDGET}, {1, ER_BUDGET}, {2, ER_BUDGET}, {3, ER_FAULT}, {4, ER_FAULT}};
  for (Engine engine : {TRANSLATED, INTERPRETED, EVERY_STEP, ONE_BY_ONE}) {
    for (const Case& c : cases) {
      reset_test_state();
      io_use_memory("", 0);
      write_word(machine, 0, put_opcode(ORI) | put_rt(5) | 1);                  // ori $5, $0, 1
      write_word(machine, 4, put_opcode(ORI) | put_rt(6) | 2);                  // ori $6, $0, 2
      write_word(machine, 8, put_opcode(LW) | put_rs(5) | put_rt(3) | 0xffff);  // lw $3, &ffff($5): &10000
      machine.interpret_only = engine != TRANSLATED;
      machine.pc = 0;
      int64_t budget = c.budget;
      ExecResult result = ER_CONTINUE;
      if (engine == EVERY_STEP) {
        result = run_steps_every(machine, &budget, never_stop);
      } else if (engine == ONE_BY_ONE) {
        while (result == ER_CONTINUE) result = step_once(machine, &budget);
      } else {
        result = run_steps(machine, nullptr, &budget, nullptr);
      }
      EXPECT_EQ(result, c.want) << engine << " budget " << c.budget;
      EXPECT_EQ(machine.last_fault.kind, c.want == ER_FAULT ? FK_LOAD : FK_NONE) << engine << " budget " << c.budget;
      EXPECT_EQ(budget, c.budget >= 3 ? c.budget - 3 : 0) << engine << " budget " << c.budget;
    }
  }
}

}  // namespace
