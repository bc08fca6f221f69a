// Carries out one instruction on the machine, with the console ports.
#pragma once

#include <cstdint>

enum ExecResult : int32_t {
  ER_FAULT = 0,     // refused; "Accesso fuori memoria" has been reported
  ER_CONTINUE = 1,  // done; fetch the next instruction at pc
  ER_EXIT = 2,      // the program touched IO_EXIT
};

// insn_index is the row decode_instruction gave for the same word.
ExecResult execute_instruction(int insn_index, uint32_t word);

// The fetch of the word at pc; 0 after reporting "Accesso fuori memoria"
// when the four bytes at pc do not all lie inside memory.
int fetch_instruction(uint32_t* word);

// Decides at a marked pc whether the run stops there (1) or goes on (0).
using StopTest = int (*)();

// run_steps (runner/run.h) through the interpreter alone.
ExecResult run_interpreted(const uint64_t* stop_bits, int64_t* budget, StopTest stop_here);

// One step at machine.pc, taking one from the budget unless it is nullptr;
// a spent budget gives ER_FAULT with no message and no step.
ExecResult step_once(int64_t* budget);

// The console ports for translated code: 1 after a load from IO_GET_CHAR
// or IO_GET_INT into register rt, or a store of value to IO_PUT_CHAR or
// IO_PUT_INT; 0, having done nothing, for any other address.
// Translated code calls them, and nothing may unwind through its frames.
int port_load(uint32_t address, uint32_t rt) noexcept;
int port_store(uint32_t address, uint32_t value) noexcept;

// Forgets the predecoded instructions, as at process start.
void reset_executor();
