// The tool's one standard output stream and its one standard input stream.
//
// Everything the tool writes (reporter lines, console prompts, the running
// program's port output) goes through the buffer below, and everything it
// reads (console commands, dialogue answers, the program's input ports)
// comes through in_char/in_peek. Output is flushed before the input side
// blocks on a read, at every exit and when SIGINT, SIGTERM or SIGHUP ends
// the process, so prompts always appear in order and nothing written is
// lost.
//
// For tests and fuzzing both sides can be redirected to memory.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace io_detail {
inline constexpr std::size_t OUTPUT_BUFFER_SIZE = 1 << 16;
extern char output_buffer[OUTPUT_BUFFER_SIZE];
extern std::size_t output_used;
extern bool line_buffered;  // standard output is a terminal: flush at each line end
extern const unsigned char* input_next;
extern const unsigned char* input_end;
int refill_input();  // next byte after a refill, or -1 at end of input
int peek_refill();
}  // namespace io_detail

// Writes the buffered output (to standard output, or to the capture). When
// standard output fails, says so once on standard error ("mips: write
// error: ...") and ends the process with status 1.
void out_flush();

// The output buffer for a writer that fills it without a call (translated
// code does, for the character port). Such a writer may put a byte other
// than a line feed at data[*used] and then add 1 to *used while *used is
// below capacity (in that order: a signal handler may write out the buffer
// between any two instructions); anything else goes through out_char. The
// addresses stay the same for the life of the process.
struct OutputBufferView {
  char* data;
  std::size_t* used;
  std::size_t capacity;
};
OutputBufferView out_buffer_view();

inline void out_char(char c) {
  if (io_detail::output_used == io_detail::OUTPUT_BUFFER_SIZE) out_flush();
  const std::size_t used = io_detail::output_used;
  io_detail::output_buffer[used] = c;
  // A signal handler may write the buffer out: the byte must be in place
  // before the count that covers it.
  std::atomic_signal_fence(std::memory_order_release);
  io_detail::output_used = used + 1;
  if (c == '\n' && io_detail::line_buffered) out_flush();
}

// The last byte that went into the stream, written out or still buffered;
// -1 before any (a console tells by it whether a line was left open).
int out_last_char();

void out_text(const char* text);
void out_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_int(int32_t value);  // signed decimal, like "%d"

// Next byte of standard input (0..255), or -1 at its end; the end is sticky.
inline int in_char() {
  if (io_detail::input_next != io_detail::input_end) return *io_detail::input_next++;
  return io_detail::refill_input();
}

// The byte in_char would return next, without taking it.
inline int in_peek() {
  if (io_detail::input_next != io_detail::input_end) return *io_detail::input_next;
  return io_detail::peek_refill();
}

// White space as the standard "%d" and "%s" conversions skip it.
constexpr bool is_blank_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Takes white space from standard input up to the next other character
// (which stays unread); that character, or -1 at the end of input.
int in_skip_blank_space();

// Reads a decimal number from standard input as "%d" does: white space
// skipped, an optional sign (taken even when no digit follows), digits; the
// first character that cannot continue it stays unread. Returns 1 when there
// were digits, with *value the number's low 32 bits and *too_big telling
// that its magnitude needed more than 32 bits; 0 when there were none.
int in_read_decimal(uint32_t* value, bool* too_big);

// ---- Signals and the terminal ----

// Makes SIGINT, SIGTERM, SIGHUP and SIGXCPU (a CPU time limit; each unless
// it was ignored at start) write what is buffered and then end the process
// by the same signal, with its default action. SIGXFSZ is ignored, so that
// a write past a file size limit fails (EFBIG) and is reported as a write
// error. SIGPIPE keeps its default: a reader that went away ends the
// process at once, silently. Called once by the tool's main.
void io_catch_end_signals();

// While interrupt_catching is set (the debug console's "ex"), SIGINT does
// not end the process: it sets interrupt_requested, which the run tests.
extern volatile sig_atomic_t interrupt_catching;
extern volatile sig_atomic_t interrupt_requested;

// While the machine runs with standard output at a terminal, a timer writes
// out whatever has waited in the buffer, so that output without a line end
// shows within a tenth of a second. Both do nothing in any other case.
void out_start_timed_flush();
void out_stop_timed_flush();

// The name that starts the message of a write error ("mips" unless set).
void io_set_program_name(const char* name);

// Redirects standard input to the given bytes and captures all output in
// memory (output_capture); used by tests and fuzz targets.
void io_use_memory(const void* input, std::size_t size);
// Back to the real standard input and output, with empty buffers; output
// is flushed at each line end when standard output is a terminal.
void io_use_standard();
// Output written so far while redirected to memory (flushed first).
const std::string& io_captured_output();
// Limits the capture (for fuzzing); output beyond it is dropped.
void io_set_capture_limit(std::size_t limit);

// Callbacks in place of either side of the one buffered stream (a debug
// session's program output and input). With an output callback, every
// flush hands the buffered bytes to it instead of writing them (or
// capturing them); it is called only from out_flush, never from a signal
// handler, so neither the timer nor an ending signal writes them out. With
// an input callback, each refill of the input buffer asks it for at most
// capacity bytes; 0 is the end of input. nullptr puts that side back to
// the standard stream (or, while redirected to memory, to the capture and
// an empty input). Changing the input side drops what was buffered from
// the old one and forgets its end. Flush
// before changing the output side: what is buffered goes to the new one.
using IoOutputCallback = std::function<void(const char* data, std::size_t size)>;
using IoInputCallback = std::function<std::size_t(char* buffer, std::size_t capacity)>;
void io_use_callbacks(IoOutputCallback output, IoInputCallback input);
void io_set_output_callback(IoOutputCallback output);
void io_set_input_callback(IoInputCallback input);

// Positions in the two sides, for a debugger that replays a run: bytes
// written to the output stream since process start (flushed or buffered),
// and bytes the reads have taken from the input stream.
uint64_t io_output_position();
uint64_t io_input_position();
// Puts size bytes in front of what the input has buffered: the next reads
// take them first (they stay the caller's and must live until
// io_pop_input), then go on with the input as before, or, when final, find
// the end of the input there (without ending the input for good).
// io_pop_input drops what is left of them and returns how many were left.
void io_push_input(const char* data, std::size_t size, bool final);
std::size_t io_pop_input();
// Called with every block that a refill brings into the input buffer.
void io_set_input_tap(IoOutputCallback tap);
