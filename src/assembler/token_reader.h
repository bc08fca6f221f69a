// Reads the source as a stream of classified tokens into the Assembler's
// current token.
#pragma once

#include <cstdint>

#include "assembler/source_file.h"

struct Assembler;
struct Machine;

// Reads the next token; 1 when one was read, 0 after reporting why not.
int read_token(Assembler& as, Machine& m, SourceFile& source);

// An operand was due and a statement of its own began instead (an
// instruction, a directive or a label): a front end tells the short
// statement at its end, not at the token after it. Moves token.start there.
void place_missing_operand(Assembler& as, const SourceFile& source);

// Sets kind and value of the current token from its text; 0 after a report.
int classify_token(Assembler& as);

// 1 when digits is a non-empty string of '0'-'9' and 'a'-'f', with its value.
int parse_hex_digits(const char* digits, uint32_t* value);

// Optional sign, then decimal digits up to the first non-digit; no digits is 0.
int32_t lenient_decimal(const char* text);
