// The state of the whole tool (machine, breakpoints, runner) back to its
// state at process start, through each subsystem's own reset (the streams'
// redirection is left as it is); for the session's assemblies, tests and
// fuzzing. An assembler and a reporter are objects of their callers: a new
// one is a fresh one.
#pragma once

void reset_tool_state();
