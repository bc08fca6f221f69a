// The browser page's side of the library: each call takes and gives plain
// strings (JSON for anything structured), so that a thin C interface can
// carry them across to the page's script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace playground {

// The words the editor highlights: {"mnemonics": [...], "directives":
// [...]}, from the instruction and directive tables.
std::string vocabulary_json();

// Assembles text as mipsx check would a file called name: {"ok", the
// "diagnostics" (line, column, severity, message, and "text" as mipsx
// check prints it), the "listing" of mipsx list}.
std::string check_json(const std::string& name, const std::string& text);

// Starts a run as mipsx run makes it, with input as the program's
// standard input and max_steps (below 0: no limit) as --max-steps, stats
// as --stats. {"ok"; when the assembly failed, "report", what mipsx run
// writes on standard error, and "status" 1}. The program's output is
// captured from here on (output()).
std::string run_start(const std::string& name, const std::string& text, std::string input, int64_t max_steps,
                      bool stats);
// Runs at most slice more steps: {"running", "steps"; once ended, "status"
// and "report"}, with "pc", "line" and the registers while running.
std::string run_advance(int64_t slice);
// Ends the run, if any, without a report.
void run_stop();

// A stretch of memory around where (an address: decimal, &hex or 0x hex;
// or a label of the program): {"address" of its first byte, "bytes",
// "kinds" (a letter a byte: p placed by an instruction, d by .byte or
// .int, o a console port, a blank for nothing placed), "labels" (the
// label at each byte, or "")}, or {"error"}. Bytes of the program that is
// running, or was last run.
std::string memory_json(const std::string& where, uint32_t count);

// Everything the program has printed since run_start, byte for byte.
std::string_view output();

}  // namespace playground
