// Runs the assembled program from address 0 without interaction.
#pragma once

// 1 when the program ended through IO_EXIT, 0 when it faulted.
int run_program();
