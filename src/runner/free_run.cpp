#include "runner/free_run.h"

#include "isa/machine.h"
#include "runner/run.h"

int64_t step_budget = -1;

int run_program() {
  machine.pc = 0;
  return run_steps(nullptr, &step_budget, nullptr) == ER_EXIT ? 1 : 0;
}
