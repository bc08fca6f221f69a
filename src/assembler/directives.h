// The six directives: data placement, alignment, breakpoints, end.
#pragma once

#include "assembler/source_file.h"

// Carries out the directive that is the current token; 1, or 0 after a report.
int handle_directive(SourceFile& source);
