// The console's dialogues that create, list and remove breakpoints.
#pragma once

#include "debugger/breakpoint_list.h"

void set_address_breakpoint(BreakpointList& list);            // "ba"
void set_condition_breakpoint(BreakpointList& list);          // "bc"
void set_address_condition_breakpoint(BreakpointList& list);  // "bm"
void list_breakpoints(const BreakpointList& list);            // "lb"
void remove_breakpoint(BreakpointList& list);                 // "rb"
