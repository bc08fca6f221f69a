// Buffered byte streams, and the tool's one standard output and input.
//
// An OutputStream buffers bytes and hands them, at each flush, to its
// sink: a callback with a context, a capture in memory, or (the standard
// stream only) the process's standard output. An InputStream takes bytes
// from a fixed range, from a callback with a context, or (the standard
// stream only) from standard input. Each stream owns its buffer, so
// machines in different threads, each with its own streams, share nothing.
//
// Everything the tool itself writes (reporter lines, console prompts, a
// program's port output unless its machine has streams of its own) goes
// through the standard output stream, and everything it reads (console
// commands, dialogue answers, the program's input ports) comes through the
// standard input stream. Standard output is flushed before standard input
// blocks on a read, at every exit and when SIGINT, SIGTERM or SIGHUP ends
// the process, so prompts always appear in order and nothing written is
// lost. The calls without a stream below work on the standard streams.
//
// For tests and fuzzing the standard streams can be redirected to memory.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t OUTPUT_BUFFER_SIZE = 1 << 16;
inline constexpr std::size_t INPUT_BUFFER_SIZE = 1 << 16;

// A sink takes the bytes of one flush; a source fills at most capacity
// bytes of buffer and returns how many (0: the end of the input).
using OutputSink = void (*)(void* context, const char* data, std::size_t size);
using InputSource = std::size_t (*)(void* context, char* buffer, std::size_t capacity);
// A tap sees the bytes each refill brings into an input buffer.
using InputTap = void (*)(void* context, const char* data, std::size_t size);

enum class OutputKind : uint8_t {
  capture,          // into captured, up to capture_limit bytes; the rest is dropped
  callback,         // to sink(sink_context, ...)
  standard_output,  // the process's standard output (the standard stream only)
};

namespace io_detail {
struct StandardTag {};
}  // namespace io_detail

// A value-initialised OutputStream captures: nothing written to a stream
// whose sink was not chosen is lost, and a stream that should drop its
// output is a capture with a limit of 0. A stream is neither copied nor
// moved: its buffer's address is handed out (out_buffer_view).
struct OutputStream {
  OutputStream() = default;
  explicit OutputStream(io_detail::StandardTag);  // the standard stream's
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  std::size_t used = 0;        // bytes of buffer waiting for the next flush
  bool line_buffered = false;  // flush at each line feed (a terminal)
  OutputKind kind = OutputKind::capture;
  OutputSink sink = nullptr;
  void* sink_context = nullptr;
  std::string captured;
  std::size_t capture_limit = static_cast<std::size_t>(-1);
  int last_flushed_char = -1;  // the last byte of the last flush; -1 before any
  uint64_t written = 0;        // bytes flushed since the stream was made (out_position)
  bool muted = false;          // flushes drop the bytes (out_mute)
  char buffer[OUTPUT_BUFFER_SIZE];
};

enum class InputKind : uint8_t {
  bytes,           // the range [next, end) given, then the end
  callback,        // refills from source(source_context, ...)
  standard_input,  // the process's standard input (the standard stream only)
};

// A value-initialised InputStream is an empty range: its first read is
// the end of input. Neither copied nor moved, like an OutputStream.
struct InputStream {
  InputStream() = default;
  explicit InputStream(io_detail::StandardTag);  // the standard stream's
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  const unsigned char* next = nullptr;  // the bytes not yet taken: [next, end)
  const unsigned char* end = nullptr;
  bool ended = false;  // the source has ended: no refill asks it again
  InputKind kind = InputKind::bytes;
  InputSource source = nullptr;
  void* source_context = nullptr;
  // Flushed before each refill that asks a callback or standard input, so
  // that what was written (a prompt) is out before the reading waits. The
  // standard input flushes standard output.
  OutputStream* flush_before_read = nullptr;
  // Bytes put in front of the reads since the stream was made (refills,
  // ranges given, pushed bytes), less those dropped unread (in_position).
  uint64_t delivered = 0;
  // Bytes pushed in front of the buffered ones (in_push_bytes): what was
  // buffered under them, and whether their end is the input's.
  bool pushed = false;
  bool pushed_final = false;
  const unsigned char* under_next = nullptr;
  const unsigned char* under_end = nullptr;
  InputTap tap = nullptr;  // told of each refill (in_set_tap)
  void* tap_context = nullptr;
  unsigned char buffer[INPUT_BUFFER_SIZE];
};

namespace io_detail {
// The process's one standard output and input (defined in console_io.cpp).
extern OutputStream standard_out;
extern InputStream standard_in;
int refill(InputStream& in);  // next byte after a refill, or -1 at end of input
int peek_refill(InputStream& in);
int refill_standard();  // the same for the standard input
int peek_refill_standard();
}  // namespace io_detail

inline OutputStream& standard_output() { return io_detail::standard_out; }
inline InputStream& standard_input() { return io_detail::standard_in; }

// The stream given, or the standard one for nullptr (a machine without
// streams of its own uses the standard ones).
inline OutputStream& output_or_standard(OutputStream* out) { return out != nullptr ? *out : standard_output(); }
inline InputStream& input_or_standard(InputStream* in) { return in != nullptr ? *in : standard_input(); }

// ---- Choosing a stream's sink or source ----
//
// Changing a stream's sink keeps what is buffered, which goes to the new
// sink at the next flush (flush first to send it to the old one). Changing
// a stream's source drops what was buffered from the old one and forgets
// its end. On the standard streams the io_ calls further below are the
// usual way: they know whether the streams are redirected to memory.

// Captures the output from now on in out.captured, starting empty; bytes
// beyond limit are dropped.
void out_use_capture(OutputStream& out, std::size_t limit = static_cast<std::size_t>(-1));
// Hands every flush to sink(context, data, size); sink is called only from
// out_flush, and may write to the stream again. nullptr: a capture.
void out_use_callback(OutputStream& out, OutputSink sink, void* context);
// The output captured so far (flushed first).
const std::string& out_captured(OutputStream& out);

// Reads the size bytes at data (which must outlive the reading), then the
// end of input.
void in_use_bytes(InputStream& in, const void* data, std::size_t size);
// Each refill of the buffer asks source(context, buffer, capacity) for at
// most capacity bytes; 0 is the end of input. nullptr: an empty input.
void in_use_callback(InputStream& in, InputSource source, void* context);

// ---- Positions and replayed input ----
//
// For a debugger that rebuilds an earlier instant by running the program
// again: where each stream stands, output dropped while a stretch runs
// again, and input given back in front of the stream's own. The counts
// move at flushes and refills, never per byte.

// Bytes written to the stream since it was made, flushed or buffered.
inline uint64_t out_position(const OutputStream& out) { return out.written + out.used; }
// Flushes the stream, then has its flushes drop the bytes (muted) or hand
// them to the sink again (not muted; what was buffered while muted is
// dropped first). The position counts the dropped bytes as written.
void out_mute(OutputStream& out, bool muted);
// Bytes the reads have taken from the stream since it was made.
uint64_t in_position(const InputStream& in);
// Puts size bytes in front of what the stream has buffered: the next reads
// take them first (they stay the caller's and must live until
// in_pop_bytes), then go on with the stream as before, or, when final,
// find the end of the input there (without ending the stream for good).
// A second push pops the first.
void in_push_bytes(InputStream& in, const void* data, std::size_t size, bool final);
// Drops what is left of the pushed bytes, the reads going on with what was
// buffered under them; how many were left (0 with none pushed).
std::size_t in_pop_bytes(InputStream& in);
// Tells tap(context, ...) of every block a refill brings in; nullptr: none.
void in_set_tap(InputStream& in, InputTap tap, void* context);

// ---- Output ----

// Writes the buffered output to the stream's sink. When standard output
// fails, says so once on standard error ("mips: write error: ...") and
// ends the process with status 1.
void out_flush(OutputStream& out);

// The output buffer for a writer that fills it without a call (translated
// code does, for the character port). Such a writer may put a byte other
// than a line feed (a line feed too while *line_buffered is false) at
// data[*used] and then add 1 to *used while *used is below capacity (in
// that order: a signal handler may write out the standard stream's buffer
// between any two instructions); anything else goes through out_char. The
// addresses stay the same for the life of the stream (the process's, for
// the standard stream).
struct OutputBufferView {
  char* data;
  std::size_t* used;
  std::size_t capacity;
  const bool* line_buffered;
};
inline OutputBufferView out_buffer_view(OutputStream& out) {
  return OutputBufferView{out.buffer, &out.used, OUTPUT_BUFFER_SIZE, &out.line_buffered};
}

namespace io_detail {
// out_char's body; flush writes the buffer out (the standard stream's
// passes no address, so that a caller keeps none in a register for it).
template <typename Flush>
inline void put_char(OutputStream& out, char c, Flush flush) {
  if (out.used == OUTPUT_BUFFER_SIZE) flush();
  const std::size_t used = out.used;
  out.buffer[used] = c;
  // A signal handler may write the standard buffer out: the byte must be
  // in place before the count that covers it.
  std::atomic_signal_fence(std::memory_order_release);
  out.used = used + 1;
  if (c == '\n' && out.line_buffered) flush();
}
}  // namespace io_detail

inline void out_char(OutputStream& out, char c) {
  io_detail::put_char(out, c, [&out] { out_flush(out); });
}

// The last byte that went into the stream, written out or still buffered;
// -1 before any (a console tells by it whether a line was left open).
int out_last_char(const OutputStream& out);

void out_text(OutputStream& out, const char* text);
void out_format(OutputStream& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void out_int(OutputStream& out, int32_t value);  // signed decimal, like "%d"

// ---- Input ----

// Next byte of the stream (0..255), or -1 at its end; the end is sticky.
inline int in_char(InputStream& in) {
  if (in.next != in.end) return *in.next++;
  return io_detail::refill(in);
}

// The byte in_char would return next, without taking it.
inline int in_peek(InputStream& in) {
  if (in.next != in.end) return *in.next;
  return io_detail::peek_refill(in);
}

// White space as the standard "%d" and "%s" conversions skip it.
constexpr bool is_blank_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Takes white space from the stream up to the next other character (which
// stays unread); that character, or -1 at the end of input.
int in_skip_blank_space(InputStream& in);

// Reads a decimal number from the stream as "%d" does: white space
// skipped, an optional sign (taken even when no digit follows), digits; the
// first character that cannot continue it stays unread. Returns 1 when there
// were digits, with *value the number's low 32 bits and *too_big telling
// that its magnitude needed more than 32 bits; 0 when there were none.
int in_read_decimal(InputStream& in, uint32_t* value, bool* too_big);

// ---- The same on the standard streams ----

// The calls that refill or flush the standard streams take no stream, so
// that their callers need no register for its address.
void out_flush();
inline OutputBufferView out_buffer_view() { return out_buffer_view(standard_output()); }
inline void out_char(char c) {
  io_detail::put_char(io_detail::standard_out, c, [] { out_flush(); });
}
inline int out_last_char() { return out_last_char(standard_output()); }
inline void out_text(const char* text) { out_text(standard_output(), text); }
void out_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void out_int(int32_t value) { out_int(standard_output(), value); }
inline int in_char() {
  InputStream& in = io_detail::standard_in;
  if (in.next != in.end) return *in.next++;
  return io_detail::refill_standard();
}
inline int in_peek() {
  InputStream& in = io_detail::standard_in;
  if (in.next != in.end) return *in.next;
  return io_detail::peek_refill_standard();
}
inline int in_skip_blank_space() { return in_skip_blank_space(standard_input()); }
inline int in_read_decimal(uint32_t* value, bool* too_big) { return in_read_decimal(standard_input(), value, too_big); }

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

// Redirects standard input to the given bytes and captures all standard
// output in memory; used by tests and fuzz targets.
void io_use_memory(const void* input, std::size_t size);
// Back to the real standard input and output, with empty buffers; output
// is flushed at each line end when standard output is a terminal.
void io_use_standard();
// Output written so far while redirected to memory (flushed first).
const std::string& io_captured_output();
// Limits the capture (for fuzzing); output beyond it is dropped.
void io_set_capture_limit(std::size_t limit);

