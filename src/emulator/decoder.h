// Maps an instruction word back to its opcode_table row for the
// interpreter; the lookup itself (lookup_instruction) is the isa layer's.
#pragma once

#include <cstdint>

#include "isa/instruction_lookup.h"

// Row of the word's instruction; 0 (add) after the warning
// "Opcode non riconosciuto" when no row matches.
int decode_instruction(uint32_t word);
