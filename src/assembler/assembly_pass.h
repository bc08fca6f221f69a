// The single assembly pass over a source file, up to its "end".
#pragma once
#include <cstddef>

// 1 when the whole source up to "end" is in memory, 0 after a report.
int assemble_file(const char* file_name);
// The same pass over a source held in memory (editors, the browser).
int assemble_text(const char* text, std::size_t size);
