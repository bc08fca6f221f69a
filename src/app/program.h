// The life of the process: banner, command line, and the four phases.
#pragma once

// Writes the usage text, listing every mnemonic of opcode_table.
void print_usage();

// Runs the tool on the argument vector; the result is the exit status.
int run_tool(int argc, const char* const* argv);
