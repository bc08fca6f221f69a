#include "app/program.h"

#include <cstring>

#include "assembler/assembly_pass.h"
#include "assembler/directives.h"
#include "assembler/label_table.h"
#include "assembler/source_map.h"
#include "assembler/target_machine.h"
#include "assembler/token.h"
#include "debugger/breakpoint_list.h"
#include "debugger/debug_console.h"
#include "emulator/executor.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"
#include "runner/free_run.h"
#include "runner/run.h"

void print_usage() {
  out_text(message_text(MessageId::usage));
  for (const OpcodeEntry& row : opcode_table) out_format("%s ", row.mnemonic);
  out_char('\n');
}

int run_tool(int argc, const char* const* argv, const ToolSettings& settings) {
  out_text(message_text(MessageId::banner));
  if (argc < 2) {
    print_usage();
    return 1;
  }
  // Asked for by name, as the only argument, the usage text is no error.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    print_usage();
    return 0;
  }
  debug_mode = argc == 3 && std::strcmp(argv[2], "-d") == 0 ? 1 : 0;

  report(MessageId::preparing);
  create_label_table();
  const MachinePtr owned = new_machine();
  Machine& machine = *owned;
  set_step_budget(machine, settings.step_budget);
  machine.interpret_only = settings.interpret_only;
  machine.translation_buffer = settings.translation_buffer;
  if (settings.hot_block_runs >= 0) {
    machine.hot_runs_set = true;
    machine.hot_runs = static_cast<uint8_t>(settings.hot_block_runs > 255 ? 255 : settings.hot_block_runs);
  }
  target_machine = &machine;
  BreakpointList breakpoints;

  report(MessageId::assembling);
  clear_regs_addresses();
  if (!assemble_file(argv[1])) {
    report(MessageId::cannot_assemble);
    clear_labels();
    clear_regs_addresses();
    return 1;
  }
  clear_labels();
  // Each ".regs" stops the debug console at its address, in source order.
  for (uint32_t address : regs_addresses) add_breakpoint(breakpoints, BP_ADDRESS, address, 0, 0);
  clear_regs_addresses();

  report(MessageId::running);
  int ran = debug_mode ? debug_console(machine, breakpoints) : run_program(machine);
  if (!ran) {
    report(MessageId::cannot_run);
    return 1;
  }
  report(MessageId::exiting);
  return 0;
}
