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

int run_tool(int argc, const char* const* argv) {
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
  // The run's one reporter, which the assembler and the machine report to.
  Reporter reports{};
  reports.debug_mode = argc == 3 && std::strcmp(argv[2], "-d") == 0 ? 1 : 0;
  machine.reports = &reports;

  report(reports, MessageId::preparing);
  Assembler as{};
  as.reports = &reports;
  create_breakpoint_list();

  report(reports, MessageId::assembling);
  if (!assemble_file(as, machine, argv[1])) {
    report(reports, MessageId::cannot_assemble);
    machine.reports = nullptr;
    return 1;
  }
  // Each ".regs" stops the debug console at its address, in source order.
  for (uint32_t address : as.regs_addresses) add_breakpoint(BP_ADDRESS, address, 0, 0);

  report(reports, MessageId::running);
  int ran = reports.debug_mode ? debug_console() : run_program();
  machine.reports = nullptr;
  if (!ran) {
    report(reports, MessageId::cannot_run);
    clear_breakpoints();
    return 1;
  }
  clear_breakpoints();
  report(reports, MessageId::exiting);
  return 0;
}
