// The interactive debug console run instead of the free run under "-d".
#pragma once

#include <cstdint>

#include "debugger/breakpoint_list.h"
#include "isa/machine.h"

// 1 when left with "xx" (or at the end of input) or when the program
// reached IO_EXIT; 0 when an instruction run with "es" faulted. Ctrl-C
// during "ex" stops the run after the instruction under way and goes back
// to the prompt.
int debug_console(Machine& m, BreakpointList& breakpoints);

// The six-line register dump for the instruction word at pc.
void dump_registers(const Machine& m, int insn_index, uint32_t word);

// The dump without its instruction line: hi, lo and the four lines of
// registers.
void dump_register_lines(const Machine& m);
