// The free run threaded: every row's handler runs its row and calls the
// next row's handler as its last act.
#pragma once

#include <cstdint>

#include "emulator/executor.h"
#include "isa/machine.h"

namespace executor_detail {

// The run without marks from pc, taking each step from the budget unless
// it is nullptr.
ExecResult run_threaded(Machine& m, int64_t* budget);

// A straight run of cold code from a pc that is a multiple of 4 (see
// run_interpreted_straight), through the straight handlers: a chain of as
// many steps as there are words to the next multiple of align, or fewer
// when the budget runs out first.
ExecResult run_straight_threaded(Machine& m, int64_t* budget, uint32_t align, const uint8_t* guard, bool* stored);

}  // namespace executor_detail
