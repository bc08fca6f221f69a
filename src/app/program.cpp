#include "app/program.h"

#include <cstring>

#include "assembler/assembler.h"
#include "assembler/assembly_pass.h"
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

int run_tool(int argc, const char* const* argv, const ToolSettings& settings, Machine* given) {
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
  // The run's one machine and one reporter, which the assembler and the
  // machine report to.
  const MachinePtr owned = given == nullptr ? new_machine() : MachinePtr();
  Machine& machine = given != nullptr ? *given : *owned;
  Reporter reports{};
  reports.debug_mode = argc == 3 && std::strcmp(argv[2], "-d") == 0 ? 1 : 0;
  machine.reports = &reports;
  set_step_budget(machine, settings.step_budget);
  machine.interpret_only = settings.interpret_only;
  machine.translation_buffer = settings.translation_buffer;
  if (settings.hot_block_runs >= 0) {
    machine.hot_runs_set = true;
    machine.hot_runs = static_cast<uint8_t>(settings.hot_block_runs > 255 ? 255 : settings.hot_block_runs);
  }

  report(reports, MessageId::preparing);
  Assembler as{};
  as.reports = &reports;

  report(reports, MessageId::assembling);
  if (!assemble_file(as, machine, argv[1])) {
    report(reports, MessageId::cannot_assemble);
    return 1;
  }
  // Each ".regs" stops the debug console at its address, in source order.
  BreakpointList breakpoints;
  for (uint32_t address : as.regs_addresses) add_breakpoint(breakpoints, BP_ADDRESS, address, 0, 0);

  report(reports, MessageId::running);
  const int ran = reports.debug_mode ? debug_console(machine, breakpoints) : run_program(machine);
  if (!ran) {
    report(reports, MessageId::cannot_run);
    return 1;
  }
  report(reports, MessageId::exiting);
  return 0;
}
