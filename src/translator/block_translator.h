// Runs programs through host machine code: each straight run of
// instructions (a block, up to and including its branch or jump) is
// translated once into x86-64 code and then run directly, the blocks
// linked to one another. Whatever a block does not cover (a fault, IO_EXIT,
// a word that matches no row, a store into translated code) is left to the
// plain step, so a program sees exactly what the interpreter gives it.
#pragma once

#include <cstdint>

#include "emulator/executor.h"

// 1 when this host can run translated code (x86-64 Linux, with memory for
// the code obtained); 0 means the run keeps to the interpreter.
int translator_available();

// run_steps through translated blocks, with the same contract.
ExecResult run_translated(const uint64_t* stop_bits, int64_t* budget, StopTest stop_here);

// Drops every translated block, as at process start (the code memory, once
// obtained, is kept, and new blocks still go after the old ones).
void reset_translator();
