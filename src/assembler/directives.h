// The six directives: data placement, alignment, breakpoints, end.
#pragma once

#include "assembler/source_file.h"

struct Assembler;
struct Machine;

// Carries out the directive that is the current token; 1, or 0 after a
// report. ".regs" adds pc to the assembler's regs_addresses.
int handle_directive(Assembler& as, Machine& m, SourceFile& source);
