#include "io/console_io.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>
#include <unistd.h>

#include <utility>

#include "io/translation.h"

OutputStream::OutputStream(io_detail::StandardTag) : line_buffered(isatty(1) == 1), kind(OutputKind::standard_output) {}

InputStream::InputStream(io_detail::StandardTag)
    : kind(InputKind::standard_input), flush_before_read(&io_detail::standard_out) {}

namespace io_detail {
OutputStream standard_out{StandardTag{}};
InputStream standard_in{StandardTag{}};
}  // namespace io_detail

namespace {

using io_detail::standard_in;
using io_detail::standard_out;

// The standard streams redirected to memory (io_use_memory): output is
// captured and the input is the bytes given.
bool in_memory = false;
// The handlers write to standard output only when the standard stream's
// sink is standard output (not a capture).
volatile sig_atomic_t output_elsewhere = 0;
void update_output_elsewhere() {
  output_elsewhere = standard_out.kind == OutputKind::standard_output && !standard_out.muted ? 0 : 1;
}

const char* program_name = "mips";

// ---- Writing the buffer, also from signal handlers ----
//
// Three writers take bytes out of the standard stream's buffer: out_flush,
// the timer's handler (at a terminal, while the machine runs) and the
// handler of a signal that ends the process. buffer[0, output_flushed) has
// already gone to standard output; [output_flushed, used) waits. Only
// out_flush resets the two counts to 0. Handlers never change used, so a
// writer that is in the middle of adding a byte (out_char, or translated
// code between reading the count and storing it one higher) is never
// disturbed; out_char stores the byte before the count, so a handler writes
// out only complete bytes, and the byte being added while a handler runs is
// the only one that can miss it.
//
// While one writer is inside write() (writing is set), no other one may
// write: it could not know how much of the interrupted write went through
// and would repeat or skip bytes. A timer tick then does nothing; an ending
// signal is left in pending_end, the interrupted write returns (the ending
// handlers do not restart calls), and the writer finishes the job. An
// ending signal that comes in the instant after that writer last looked at
// pending_end and before its write() starts is seen when that write
// returns, or at the next signal, whose handler interrupts it.
volatile std::size_t output_flushed = 0;
volatile sig_atomic_t writing = 0;
volatile sig_atomic_t pending_end = 0;
volatile sig_atomic_t ending = 0;
volatile sig_atomic_t ending_signal = 0;
bool timer_running = false;

constexpr int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU};
constexpr long TICK_MICROSECONDS = 50000;
constexpr unsigned LAST_WRITE_SECONDS = 2;  // then a write that blocks is given up

std::size_t current_used() { return *static_cast<volatile std::size_t*>(&standard_out.used); }

// Writes the standard buffer's [output_flushed, end) with write() alone
// (safe in a signal handler). 0 when all of it is out, or when it stopped
// early for a pending ending signal (with stop_on_pending); else the error
// number.
int write_out(std::size_t end, bool stop_on_pending) {
  while (output_flushed < end) {
    if (stop_on_pending && pending_end != 0) return 0;
    const std::size_t from = output_flushed;
    const ssize_t put = write(1, standard_out.buffer + from, end - from);
    if (put > 0) {
      output_flushed = from + static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      return put < 0 ? errno : EIO;
    }
  }
  return 0;
}

void set_default_action(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

void set_blocked(int sig, int how) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(how, &set, nullptr);
}

// Ends the process by sig with its default action, writing nothing more.
[[noreturn]] void die_by(int sig) {
  set_default_action(sig);
  set_blocked(sig, SIG_UNBLOCK);
  raise(sig);
  _exit(128 + sig);  // only if the default action did not end the process
}

void on_last_write_timeout(int) { die_by(ending_signal); }

// Writes what waits in the buffer and ends the process by sig; from a
// handler or from a writer that found the signal pending. Only
// async-signal-safe calls. The ending signals stay blocked meanwhile, so a
// second one (timeout(1) sends its signal to the process and then to its
// whole group) does not cut the write short; it dies with the process.
// SIGPIPE is blocked too, so that a reader that went away makes the write
// fail instead of ending the process by that signal. A write that blocks
// (a reader that stopped reading) is given up after LAST_WRITE_SECONDS.
[[noreturn]] void end_by_signal(int sig) {
  sigset_t set;
  sigemptyset(&set);
  for (int end_signal : END_SIGNALS) sigaddset(&set, end_signal);
  sigaddset(&set, SIGPIPE);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  ending = 1;
  ending_signal = sig;
  struct sigaction timeout {};
  timeout.sa_handler = on_last_write_timeout;
  sigemptyset(&timeout.sa_mask);
  sigaction(SIGALRM, &timeout, nullptr);  // in place of the tick, if it runs
  alarm(LAST_WRITE_SECONDS);
  set_blocked(SIGALRM, SIG_UNBLOCK);
  if (output_elsewhere == 0) write_out(current_used(), false);  // a failure changes nothing now
  die_by(sig);
}

void on_end_signal(int sig) {
  if (sig == SIGINT && interrupt_catching != 0) {
    interrupt_requested = 1;
    return;
  }
  if (ending != 0) return;  // the process is ending already
  if (writing != 0) {
    pending_end = sig;  // the writer in progress ends the process
    return;
  }
  end_by_signal(sig);
}

// The timer at a terminal: writes out what waits. A failure is left to the
// next out_flush, which meets it again and reports it.
void on_tick(int) {
  if (writing != 0 || ending != 0 || output_elsewhere != 0) return;
  const int saved_errno = errno;
  writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  write_out(current_used(), true);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  writing = 0;
  if (pending_end != 0) end_by_signal(pending_end);
  errno = saved_errno;
}

// Says once on standard error that standard output failed, and ends.
[[noreturn]] void write_failed(int error) {
  char message[256];
  const int length =
      std::snprintf(message, sizeof message, "%s: %s: %s\n", program_name, translate("write error"), system_error_text(error));
  if (length > 0) {
    const std::size_t size =
        static_cast<std::size_t>(length) < sizeof message ? static_cast<std::size_t>(length) : sizeof message - 1;
    if (write(2, message, size) < 0) _exit(1);
  }
  _exit(1);
}

// Refills the stream's buffer; false at its end (or on an error of
// standard input).
bool fill_input(InputStream& in) {
  if (in.pushed) {
    // The pushed bytes are used up: a final push ends the input there,
    // else the reads go on with what was buffered under them.
    if (in.pushed_final) return false;
    in.pushed = false;
    in.next = in.under_next;
    in.end = in.under_end;
    if (in.next != in.end) return true;
  }
  if (in.ended) return false;
  ssize_t got = 0;
  switch (in.kind) {
    case InputKind::bytes:
      break;
    case InputKind::callback:
      if (in.source == nullptr) break;
      // Whatever was asked must be out before the source waits for an answer.
      if (in.flush_before_read != nullptr) out_flush(*in.flush_before_read);
      got = static_cast<ssize_t>(in.source(in.source_context, reinterpret_cast<char*>(in.buffer), INPUT_BUFFER_SIZE));
      if (static_cast<std::size_t>(got) > INPUT_BUFFER_SIZE) got = INPUT_BUFFER_SIZE;
      break;
    case InputKind::standard_input:
      if (in.flush_before_read != nullptr) out_flush(*in.flush_before_read);
      do {
        got = read(0, in.buffer, INPUT_BUFFER_SIZE);
      } while (got < 0 && errno == EINTR);
      break;
  }
  if (got <= 0) {
    in.ended = true;
    return false;
  }
  in.next = in.buffer;
  in.end = in.buffer + got;
  in.delivered += static_cast<uint64_t>(got);
  if (in.tap != nullptr) in.tap(in.tap_context, reinterpret_cast<const char*>(in.buffer), static_cast<std::size_t>(got));
  return true;
}

// The bytes in front of the reads: the pushed ones and those under them.
uint64_t buffered(const InputStream& in) {
  uint64_t n = static_cast<uint64_t>(in.end - in.next);
  if (in.pushed) n += static_cast<uint64_t>(in.under_end - in.under_next);
  return n;
}

// Forgets what is buffered, pushed or not (the source changes).
void drop_buffered(InputStream& in) {
  in.delivered -= buffered(in);
  in.pushed = false;
  in.pushed_final = false;
  in.under_next = in.under_end = nullptr;
  in.next = in.end = nullptr;
}

// Writes the standard stream's buffer to standard output.
void write_standard(OutputStream& out) {
  writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const int error = write_out(out.used, true);
  if (pending_end != 0) end_by_signal(pending_end);
  // Standard output is gone (full, closed, a broken pipe): nobody can read
  // anything more, so stop instead of running on unseen.
  if (error != 0) write_failed(error);
  out.used = 0;
  output_flushed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  writing = 0;
  if (pending_end != 0) end_by_signal(pending_end);
}

void capture(OutputStream& out) {
  const std::size_t room = out.captured.size() < out.capture_limit ? out.capture_limit - out.captured.size() : 0;
  out.captured.append(out.buffer, out.used < room ? out.used : room);
  out.used = 0;
}

}  // namespace

namespace io_detail {
int refill(InputStream& in) {
  if (!fill_input(in)) return -1;
  return *in.next++;
}

int peek_refill(InputStream& in) {
  if (!fill_input(in)) return -1;
  return *in.next;
}

int refill_standard() { return refill(standard_in); }
int peek_refill_standard() { return peek_refill(standard_in); }
}  // namespace io_detail

int out_last_char(const OutputStream& out) {
  if (out.used > 0) return static_cast<unsigned char>(out.buffer[out.used - 1]);
  return out.last_flushed_char;
}

void out_flush(OutputStream& out) {
  if (out.used == 0) return;
  out.written += out.used;
  if (out.muted) {
    out.used = 0;
    return;
  }
  out.last_flushed_char = static_cast<unsigned char>(out.buffer[out.used - 1]);
  switch (out.kind) {
    case OutputKind::callback:
      if (out.sink != nullptr) {
        // The count goes back to 0 first: the sink may write again.
        const std::string bytes(out.buffer, out.used);
        out.used = 0;
        out.sink(out.sink_context, bytes.data(), bytes.size());
        return;
      }
      break;
    case OutputKind::standard_output:
      // Only the standard stream has the signal handlers' bookkeeping.
      if (&out == &standard_out) {
        write_standard(out);
        return;
      }
      break;
    case OutputKind::capture:
      break;
  }
  capture(out);
}

void out_flush() { out_flush(standard_out); }

void out_use_capture(OutputStream& out, std::size_t limit) {
  if (&out == &standard_out) out_stop_timed_flush();
  out.kind = OutputKind::capture;
  out.sink = nullptr;
  out.sink_context = nullptr;
  out.captured.clear();
  out.capture_limit = limit;
  if (&out == &standard_out) update_output_elsewhere();
}

void out_use_callback(OutputStream& out, OutputSink sink, void* context) {
  if (&out == &standard_out) out_stop_timed_flush();
  out.kind = sink != nullptr ? OutputKind::callback : OutputKind::capture;
  out.sink = sink;
  out.sink_context = context;
  if (&out == &standard_out) update_output_elsewhere();
}

const std::string& out_captured(OutputStream& out) {
  out_flush(out);
  return out.captured;
}

void in_use_bytes(InputStream& in, const void* data, std::size_t size) {
  drop_buffered(in);
  in.kind = InputKind::bytes;
  in.source = nullptr;
  in.source_context = nullptr;
  in.ended = false;
  in.next = static_cast<const unsigned char*>(data);
  in.end = in.next + size;
  in.delivered += size;
}

void in_use_callback(InputStream& in, InputSource source, void* context) {
  in.kind = source != nullptr ? InputKind::callback : InputKind::bytes;
  in.source = source;
  in.source_context = context;
  in.ended = false;
  drop_buffered(in);
}

void out_mute(OutputStream& out, bool muted) {
  if (muted == out.muted) return;
  if (muted) {
    out_flush(out);
  } else {
    out.written += out.used;
    out.used = 0;
  }
  out.muted = muted;
  if (&out == &standard_out) update_output_elsewhere();
}

uint64_t in_position(const InputStream& in) { return in.delivered - buffered(in); }

void in_push_bytes(InputStream& in, const void* data, std::size_t size, bool final) {
  if (in.pushed) in_pop_bytes(in);
  in.pushed = true;
  in.pushed_final = final;
  in.under_next = in.next;
  in.under_end = in.end;
  in.next = static_cast<const unsigned char*>(data);
  in.end = in.next + size;
  in.delivered += size;
}

std::size_t in_pop_bytes(InputStream& in) {
  if (!in.pushed) return 0;
  const std::size_t left = static_cast<std::size_t>(in.end - in.next);
  in.delivered -= left;
  in.next = in.under_next;
  in.end = in.under_end;
  in.pushed = false;
  in.pushed_final = false;
  in.under_next = in.under_end = nullptr;
  return left;
}

void in_set_tap(InputStream& in, InputTap tap, void* context) {
  in.tap = tap;
  in.tap_context = context;
}

void out_text(OutputStream& out, const char* text) {
  while (*text) out_char(out, *text++);
}

namespace {
void out_vformat(OutputStream& out, const char* format, va_list args) {
  char line[256];
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(line, sizeof line, format, args);
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof line) {
    for (int i = 0; i < length; ++i) out_char(out, line[i]);
  } else if (length >= 0) {
    // Longer than the line buffer: format again into a buffer of the right size.
    std::string longer(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(longer.data(), longer.size(), format, again);
    for (int i = 0; i < length; ++i) out_char(out, longer[static_cast<std::size_t>(i)]);
  }
  va_end(again);
}
}  // namespace

void out_format(OutputStream& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  out_vformat(out, format, args);
  va_end(args);
}

void out_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  out_vformat(standard_output(), format, args);
  va_end(args);
}

void out_int(OutputStream& out, int32_t value) {
  char digits[12];
  int n = 0;
  // Work on the magnitude as unsigned, so the most negative value is fine.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) out_char(out, '-');
  while (n > 0) out_char(out, digits[--n]);
}

int in_skip_blank_space(InputStream& in) {
  int c = in_peek(in);
  while (c != -1 && is_blank_space(c)) {
    in_char(in);
    c = in_peek(in);
  }
  return c;
}

int in_read_decimal(InputStream& in, uint32_t* value, bool* too_big) {
  int c = in_skip_blank_space(in);
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    in_char(in);
    c = in_peek(in);
  }
  uint32_t low_bits = 0;
  uint64_t magnitude = 0;  // saturates once above 32 bits
  bool any = false;
  while (c >= '0' && c <= '9') {
    const uint32_t digit = static_cast<uint32_t>(c - '0');
    low_bits = low_bits * 10 + digit;
    if (magnitude <= 0xffffffffu) magnitude = magnitude * 10 + digit;
    any = true;
    in_char(in);
    c = in_peek(in);
  }
  *value = negative ? 0u - low_bits : low_bits;
  *too_big = magnitude > 0xffffffffu;
  return any ? 1 : 0;
}

void io_catch_end_signals() {
  for (int sig : END_SIGNALS) {
    struct sigaction action {
    }, previous{};
    if (sigaction(sig, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    for (int end_signal : END_SIGNALS) sigaddset(&action.sa_mask, end_signal);
    sigaddset(&action.sa_mask, SIGALRM);  // no tick inside the handler
    action.sa_flags = 0;                  // no restart: a write that blocks returns
    sigaction(sig, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

volatile sig_atomic_t interrupt_catching = 0;
volatile sig_atomic_t interrupt_requested = 0;

void out_start_timed_flush() {
  if (output_elsewhere != 0 || !standard_out.line_buffered || timer_running) return;
  struct sigaction action {};
  action.sa_handler = on_tick;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // reads and writes of the run go on across a tick
  if (sigaction(SIGALRM, &action, nullptr) != 0) return;
  const itimerval every{{0, TICK_MICROSECONDS}, {0, TICK_MICROSECONDS}};
  timer_running = setitimer(ITIMER_REAL, &every, nullptr) == 0;
}

void out_stop_timed_flush() {
  if (!timer_running) return;
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  timer_running = false;
}

void io_set_program_name(const char* name) { program_name = name; }

namespace {

// The standard output's sink: standard output, or the capture while
// redirected to memory.
void set_standard_output_sink() {
  standard_out.kind = in_memory ? OutputKind::capture : OutputKind::standard_output;
  standard_out.sink = nullptr;
  standard_out.sink_context = nullptr;
  update_output_elsewhere();
}

// The standard input's source: standard input, or an empty input while
// redirected to memory. Drops what was buffered.
void set_standard_input_source() {
  standard_in.kind = in_memory ? InputKind::bytes : InputKind::standard_input;
  standard_in.source = nullptr;
  standard_in.source_context = nullptr;
  standard_in.flush_before_read = &standard_out;
  standard_in.ended = false;
  drop_buffered(standard_in);
}

}  // namespace

void io_use_memory(const void* input, std::size_t size) {
  out_stop_timed_flush();
  in_memory = true;
  set_standard_output_sink();
  set_standard_input_source();
  standard_out.line_buffered = false;
  standard_out.used = 0;
  output_flushed = 0;
  standard_out.captured.clear();
  standard_out.capture_limit = static_cast<std::size_t>(-1);
  standard_in.next = static_cast<const unsigned char*>(input);
  standard_in.end = standard_in.next + size;
  standard_in.delivered += size;
}

void io_use_standard() {
  out_stop_timed_flush();
  in_memory = false;
  set_standard_output_sink();
  set_standard_input_source();
  standard_out.line_buffered = isatty(1) == 1;
  standard_out.used = 0;
  output_flushed = 0;
  standard_out.captured.clear();
}

const std::string& io_captured_output() { return out_captured(standard_out); }

void io_set_capture_limit(std::size_t limit) { standard_out.capture_limit = limit; }

