#include "session/tool_state.h"

#include "debugger/breakpoint_list.h"
#include "emulator/executor.h"
#include "isa/machine.h"
#include "runner/free_run.h"
#include "runner/run.h"

void reset_tool_state() {
  clear_breakpoints();
  reset_machine();
  reset_executor();
  reset_run();
  step_budget = -1;
}
