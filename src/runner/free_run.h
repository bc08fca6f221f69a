// Runs the assembled program from address 0 without interaction.
#pragma once

#include <cstdint>

// 1 when the program ended through IO_EXIT, 0 when it faulted.
int run_program();

// Instructions a run may still execute before it is cut short like a fault;
// -1 (the tool's own setting) means no limit. Fuzzing sets a budget so that
// endless programs stop.
extern int64_t step_budget;
