// The single assembly pass over a source file, up to its "end".
#pragma once
#include <cstddef>

#include "assembler/source_file.h"

struct Assembler;
struct Machine;

// 1 when the whole source up to "end" is in the machine's memory, 0 after
// a report. The pass starts at pc 0 with the assembler as it is (a fresh
// one for a new program).
int assemble_file(Assembler& as, Machine& m, const char* file_name);
// The same pass over a source held in memory (editors, the browser).
int assemble_text(Assembler& as, Machine& m, const char* text, std::size_t size);

// The same pass a statement at a time, over a source the caller opened
// (and closes): assemble_start, then assemble_statement while it gives 1,
// then assemble_end, which gives what assemble_file would. The passes of
// several assemblers may be interleaved so.
void assemble_start(Assembler& as, Machine& m, SourceFile& source);
int assemble_statement(Assembler& as, Machine& m, SourceFile& source);
int assemble_end(Assembler& as, SourceFile& source);
