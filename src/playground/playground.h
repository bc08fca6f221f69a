// The browser page's side of the library: each call takes and gives plain
// strings (JSON for anything structured), so that a thin C interface can
// carry them across to the page's script.
//
// One program at a time: a Run (as mipsx run makes it) or a debug session
// (session::DebugSession, as under mipsx debug). Starting either ends the
// other; both share the one machine, so the checker lives in a process (a
// worker) of its own.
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

// The hover over the word at line and column (1-based; the column in
// bytes) of text, as the language server gives it, assembled as
// check_json assembles it: {"text" in Markdown, "line", "from" and "to",
// the word's first column and the one past its end}, or {} where no word
// has one (a comment, a blank, a word of no meaning).
std::string hover_json(const std::string& name, const std::string& text, uint32_t line, uint32_t column);

// The language reference, in the language of the texts, from the
// instruction, directive and port tables: {"instructions": [{"mnemonic",
// "format" ("r", "i", "j"), "opcode", "selector" ("opcode", "funct" or
// "rt": the field that tells the rows of an opcode apart), "subcode",
// "shape" (the operands as written), "fields" (where each goes), "kind",
// "width" (bytes a load or store moves), "reads" and "writes" (the
// fields, or "hi", "lo", "31", whose registers it reads and writes),
// "text" (the hover's Markdown)}], "directives": [{"keyword", "text"}],
// "ports": [{"address", "name", "effect"}], "differences": texts,
// "foreign": [{"word", "hint"}], words of other assemblers}.
std::string reference_json();

// How each instruction word of text was built, as `mips -d` traces it
// (it assembles on the one machine, so it ends a run or debug session):
// [{"line", "address", "word", "trace": the "\tM " line, "tokens":
// [{"text", "kind", "value", "role", "line", "column" (1-based, in bytes),
// "trace"}]}], in the order built.
std::string trace_json(const std::string& text);

// ---- Run ----

// A run or debug session started with waits set reads from a console:
// when its input is used up, a read stops the run at that read ("waiting"
// in run_advance's answer, reason "input" in the debugger's) until
// give_input adds more, or end_input makes the end final.

// Starts a run as mipsx run makes it, with input as the program's
// standard input and max_steps (below 0: no limit) as --max-steps, stats
// as --stats. {"ok", "report": what mipsx run writes on standard error
// before the run (the diagnostics); when the assembly failed, "status" 1}.
std::string run_start(const std::string& name, const std::string& text, std::string input, int64_t max_steps,
                      bool stats, bool waits = false);
// Runs at most slice more steps: {"running", "steps", the machine's state
// ("regs", "hi", "lo", "pc", "line"); once ended, "status" and "report",
// what mipsx run writes on standard error after the program's output, and
// "counts", the part of it that --stats adds ("" without);
// while stopped at a read with no input left, "waiting": "char" or
// "int", the port it reads}.
std::string run_advance(int64_t slice);

// More input for the program, after what it was given (a line typed at
// the console); a read that waited takes it at the next run call.
void give_input(const std::string& bytes);
// The input ends after what it was given: a read there finds the end.
void end_input();

// Ends the run or the debug session, if any, without a report.
void stop();

// ---- The debugger ----

// Loads text into a debug session with input as the program's input and
// max_steps (below 0: no limit) as the step limit, with the breakpoints
// of breakpoints_json (as for debug_breakpoints) and one at each .regs
// line's instruction. {"ok", "report" (the diagnostics as mipsx run writes
// them), "errors" and "lines" of the breakpoints, "regs": the line each
// .regs line stops at, and "state" as below}.
std::string debug_start(const std::string& name, const std::string& text, std::string input, int64_t max_steps,
                        const std::string& breakpoints_json, bool waits = false);
// Replaces the breakpoints (those of .regs lines stay):
// breakpoints_json is [{"line": N, "condition": "$3 == 2" or ""}, ...]. {"errors": texts of those that could not be
// set, "lines": the line each stops at, in the order given (the first
// line with a statement from the line asked for on; 0 for those not set)}.
// Text that is not such a list changes nothing.
std::string debug_breakpoints(const std::string& breakpoints_json);
// The run calls: at most slice more steps (below 0: no limit) to a stop,
// one instruction, one instruction with a call taken whole, and a step
// out of the current call (both in slices as well: debug_resume goes on
// with what a slice left). Each gives {"stop": {"reason", "ended",
// "status", "pc", "line", "steps"}, "report" (what the run did in vain,
// and at the end what mipsx run writes for it; reason "input" with
// "waiting" as for run_advance), the "state": registers,
// hi, lo, pc, line, "changed", the registers (32 hi, 33 lo) that the last
// run call changed, and "calls", those that have not returned, innermost
// first: [{"name" of the routine's label or "", "target" its address,
// "line" the call's line}]}. reason "slice" means the slice ran out, and
// the page calls again.
std::string debug_resume(int64_t slice);
std::string debug_step();
std::string debug_next(int64_t slice);
std::string debug_finish(int64_t slice);
// Back through the run's history: one instruction, to the last instant a
// breakpoint held (or a watch changed), and to the instant after step
// instructions (forward too). Each gives what the run calls give; every
// stop also has "history": {"steps" now, "end" the furthest instant, and
// "output", the bytes of output written up to now}.
std::string debug_step_back();
std::string debug_reverse_continue();
std::string debug_goto(int64_t step);
// Stops a run in slices (debug_resume's or debug_next's) left at a
// slice's end: the stop as for the run calls, with reason "pause".
std::string debug_pause();
// Back to the first instruction, the input from its start (the input it
// was started with, without what give_input added), the breakpoints kept;
// {"state"}.
std::string debug_restart();

// ---- Either ----

// A stretch of memory around where (an address: decimal, &hex or 0x hex;
// or a label of the program): {"address" of its first byte, "bytes",
// "kinds" (a letter a byte: p placed by an instruction, d by .byte or
// .int, o a console port, a blank for nothing placed), "labels" (the
// label at each byte, or "")}, or {"error"}. Bytes of the program that is
// running, or was last run.
std::string memory_json(const std::string& where, uint32_t count);

// The 64 KiB of memory of the program that is running, or was last run
// (or being debugged), as it is now.
const uint8_t* memory_bytes();

// What placed each byte of memory, for the program of the run or the
// debug session: {"kinds": a letter a byte as memory_json gives them,
// "labels": [{"name", "address"}]}.
std::string program_map_json();

// Writes value into memory at address, size 1 (a byte) or 4 (a word,
// little-endian), in the program being debugged: {"ok"} or {"error"}.
std::string memory_write(uint32_t address, uint32_t value, int size);

// What the program has printed since the last call, byte for byte; valid
// until the next call.
std::string_view take_output();

}  // namespace playground
