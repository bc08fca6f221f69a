#include "runner/free_run.h"

#include "io/console_io.h"
#include "runner/run.h"

int run_program(Machine& m) {
  m.pc = 0;
  out_start_timed_flush();
  const ExecResult result = run_steps(m, nullptr, m.step_budgeted ? &m.step_budget : nullptr, nullptr);
  out_stop_timed_flush();
  return result == ER_EXIT ? 1 : 0;
}

void set_step_budget(Machine& m, int64_t steps) {
  m.step_budgeted = steps >= 0;
  m.step_budget = steps < 0 ? 0 : steps;
}
