#include "app/program.h"

#include <cstring>

#include "assembler/assembly_pass.h"
#include "assembler/directives.h"
#include "assembler/label_table.h"
#include "assembler/source_map.h"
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

namespace {

constexpr const char* banner =
    "------=---=---=--=--=-=-=*==*=*@# [S]i.v.o. v1.0.3\n"
    "Assembler/emulatore/debugger di una CPU simil-mips\n"
    "Scritto dal gruppo di sviluppo di mips, per chi impara come funziona una CPU\n"
    "\n";

constexpr const char* usage_text =
    "E' necessario specificare il nome del sorgente assembler da usare.\n"
    "esempio: mips test.mips\n"
    "\n"
    "E' possible specificare, dopo il nome del sorgente, il parametro -d\n"
    "che abilita la modalita' debug\n"
    "\n"
    "L'assembler e' semplificato al massimo: riconosce, oltre alle istruzioni\n"
    "e alle label, alcune parole chiave: .load, .byte, .int, .regs, .algn\n"
    "\n"
    "La macchina virtuale ha 64k di memoria condivisi per dati e codice\n"
    "ci sono delle semplici funzioni di i/o mappate su alcuni indirizzi di memoria:\n"
    " 0xfffb stampa su stdout l'intero inserito\n"
    " 0xfffc restituisce un'intero da stdin\n"
    " 0xfffd stampa su stdout il carattere inserito\n"
    " 0xfffe restituisce un carattere da stdin\n"
    " 0xffff esce dal programma\n"
    "\n"
    "L'asemblaggio del codice inizia alla locazione 0x0000\n"
    "\n"
    "Lista delle istruzioni supportate da questa versione:\n";

}  // namespace

void print_usage() {
  out_text(usage_text);
  for (const OpcodeEntry& row : opcode_table) out_format("%s ", row.mnemonic);
  out_char('\n');
}

int run_tool(int argc, const char* const* argv) {
  out_text(banner);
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

  report(RK_PHASE, "Preparazione");
  create_label_table();
  create_breakpoint_list();

  report(RK_PHASE, "Assemblaggio");
  clear_regs_addresses();
  if (!assemble_file(argv[1])) {
    report(RK_ERROR, "Impossibile assemblare");
    clear_labels();
    clear_regs_addresses();
    return 1;
  }
  clear_labels();
  // Each ".regs" stops the debug console at its address, in source order.
  for (uint32_t address : regs_addresses) add_breakpoint(BP_ADDRESS, address, 0, 0);
  clear_regs_addresses();

  report(RK_PHASE, "Esecuzione");
  int ran = debug_mode ? debug_console() : run_program();
  if (!ran) {
    report(RK_ERROR, "Impossibile eseguire");
    clear_breakpoints();
    return 1;
  }
  clear_breakpoints();
  report(RK_PHASE, "Uscita");
  return 0;
}
