// Runs the machine through the fastest engine this build has: translated
// blocks where the translator is built and available, else the
// interpreter. Both give the same result, output and machine state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "emulator/executor.h"

// Runs instruction steps (clear register 0, fetch, decode, execute) from pc
// until a step does not continue, and returns that step's result. With
// stop_bits (one bit per address of memory), it also returns ER_CONTINUE
// after any step that leaves pc on a marked address, when stop_here (if
// given) says so; m.pc is up to date when stop_here runs. The first
// step runs even on a marked pc. With a budget that is not negative, each
// step takes one from it, and a spent budget ends the run with ER_BUDGET
// and no message.
ExecResult run_steps(Machine& m, const uint64_t* stop_bits, int64_t* budget, StopTest stop_here);

// run_steps that also asks stop_here after its first step and after every
// step that may write a register of watch's conditions (never register 0)
// when one of them holds, and at a marked pc of watch.at only when one of
// its conditions holds: for a stop_here that can say yes only then (a
// test of those registers at those pcs, which change only where written).
ExecResult run_steps_watching(Machine& m, const uint64_t* stop_bits, const Watchlist& watch, int64_t* budget,
                              StopTest stop_here);

// The same run asking stop_here after every step, wherever pc is.
ExecResult run_steps_every(Machine& m, int64_t* budget, StopTest stop_here);

// The machine's engine choice back to the default (translating where the
// build can, unless the machine's interpret_only says otherwise: tests
// and fuzzing set it to compare with the interpreter) and no translated
// block kept.
void reset_run(Machine& m);
