// The single assembly pass over a source file, up to its "end".
#pragma once

// 1 when the whole source up to "end" is in memory, 0 after a report.
int assemble_file(const char* file_name);
