// Maps an instruction word back to its opcode_table row.
#pragma once

#include <cstdint>

// Row of the word's instruction; 0 (add) after the warning
// "Opcode non riconosciuto" when no row matches.
int decode_instruction(uint32_t word);

// The same lookup without the warning: -1 when no row matches.
int lookup_instruction(uint32_t word);
