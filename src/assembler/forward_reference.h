// Resolution of a label operand, scanning ahead for labels defined later.
#pragma once

#include <cstdint>

#include "assembler/source_file.h"

struct Assembler;
struct Machine;

// The address of the label named by the current token (a TK_NAME): 1 and
// the address when it is defined, 0 when it is not defined before "end".
// On success the reading position and pc are as they were before the call
// and the current token is again the name.
int resolve_label(Assembler& as, Machine& m, SourceFile& source, uint32_t* address);

// After a scan that stopped at "end": reads on to the end of the file for
// a definition of name (a word followed by ':'), comments skipped; 1 and
// its offset when there is one. The source is not read again afterwards.
int find_definition_after_end(SourceFile& source, const char* name, uint64_t* offset);
