#include "session/tool_state.h"

#include "assembler/directives.h"
#include "assembler/label_table.h"
#include "assembler/source_map.h"
#include "assembler/token.h"
#include "debugger/breakpoint_list.h"
#include "emulator/executor.h"
#include "io/reporter.h"
#include "isa/machine.h"
#include "runner/free_run.h"
#include "runner/run.h"

void reset_tool_state() {
  reset_reporter();
  reset_token();
  clear_labels();
  clear_regs_addresses();
  source_map_enabled = false;
  clear_source_map();
}
