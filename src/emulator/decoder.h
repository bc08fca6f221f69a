// Maps an instruction word back to its opcode_table row for the
// interpreter; the lookup itself (lookup_instruction) is the isa layer's.
#pragma once

#include <cstdint>

#include "isa/instruction_lookup.h"
#include "isa/machine.h"

// Row of the word's instruction; 0 (add) after the warning
// "Opcode non riconosciuto" (to the machine's reporter) when no row
// matches.
int decode_instruction(const Machine& m, uint32_t word);
