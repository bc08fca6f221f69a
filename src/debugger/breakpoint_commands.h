// The console's dialogues that create, list and remove breakpoints.
#pragma once

void set_address_breakpoint();            // "ba"
void set_condition_breakpoint();          // "bc"
void set_address_condition_breakpoint();  // "bm"
void list_breakpoints();                  // "lb"
void remove_breakpoint();                 // "rb"
