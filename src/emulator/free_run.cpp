/*
 * Steps the machine from address 0 until an exit, a fault or a refusal by take_step.
 */
#include "emulator/free_run.h"

#include "emulator/decoder.h"
#include "emulator/executor.h"
#include "emulator/machine.h"

int64_t step_budget = -1;

int run_program() {
  machine.pc = 0;
  for (;;) {
    if (!take_step()) return 0;
    // Drops whatever the previous instruction wrote to register 0.
    machine.regs[0] = 0;
    uint32_t word;
    if (!fetch_instruction(&word)) return 0;
    ExecResult result = execute_instruction(decode_instruction(word), word);
    if (result == ER_FAULT) return 0;
    if (result == ER_EXIT) return 1;
  }
}
