// Turns one statement into its machine word in memory (or hands a
// directive on): reads exactly the operands the instruction takes.
#pragma once

#include "assembler/source_file.h"

struct Assembler;
struct Machine;

// The current token is the statement's first; 1, or 0 after a report. On
// return the current token is the last one the statement consumed.
int encode_statement(Assembler& as, Machine& m, SourceFile& source);
