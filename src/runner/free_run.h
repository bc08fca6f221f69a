// Runs the assembled program from address 0 without interaction.
#pragma once

#include <cstdint>

#include "isa/machine.h"

// 1 when the program ended through IO_EXIT, 0 when it faulted or spent the
// machine's step budget.
int run_program(Machine& m);

// The steps the machine's free runs may still make before they are cut
// short like a fault; a negative count (the tool's own setting) means no
// limit. Fuzzing sets a budget so that endless programs stop.
void set_step_budget(Machine& m, int64_t steps);
