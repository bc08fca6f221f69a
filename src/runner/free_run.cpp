/*
 * Sets the machine going at address 0 under step_budget, with the console's timed flush on for
 * just that stretch.
 */
#include "runner/free_run.h"

#include "io/console_io.h"
#include "isa/machine.h"
#include "runner/run.h"

int64_t step_budget = -1;

int run_program() {
  machine.pc = 0;
  out_start_timed_flush();
  const ExecResult result = run_steps(nullptr, &step_budget, nullptr);
  out_stop_timed_flush();
  return result == ER_EXIT ? 1 : 0;
}
