// The six directives: data placement, alignment, breakpoints, end.
#pragma once

#include <cstdint>
#include <vector>

#include "assembler/source_file.h"

// The addresses of the ".regs" directives met so far, in source order: the
// driver turns each into an address breakpoint once the program is in
// memory. clear_regs_addresses empties the list.
extern std::vector<uint32_t> regs_addresses;
inline void clear_regs_addresses() { regs_addresses.clear(); }

// Carries out the directive that is the current token; 1, or 0 after a report.
int handle_directive(SourceFile& source);
