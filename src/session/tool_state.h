// The state of the whole tool (machine, assembler, breakpoints, reporter,
// runner) back to its state at process start, through each subsystem's own
// reset (the streams' redirection is left as it is); for the session's
// assemblies, tests and fuzzing.
#pragma once

void reset_tool_state();
