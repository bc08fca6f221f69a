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

namespace io_detail {
char output_buffer[OUTPUT_BUFFER_SIZE];
std::size_t output_used = 0;
bool line_buffered = isatty(1) == 1;
const unsigned char* input_next = nullptr;
const unsigned char* input_end = nullptr;
}  // namespace io_detail

namespace {

constexpr std::size_t INPUT_BUFFER_SIZE = 1 << 16;
unsigned char input_buffer[INPUT_BUFFER_SIZE];
bool input_ended = false;

bool in_memory = false;
std::string capture;
IoOutputCallback output_callback;  // set: flushes go to it
IoInputCallback input_callback;    // set: refills come from it
// The handlers write to standard output only when neither a capture nor
// a callback takes the output.
volatile sig_atomic_t output_elsewhere = 0;
void update_output_elsewhere() { output_elsewhere = (in_memory || output_callback) ? 1 : 0; }
std::size_t capture_limit = static_cast<std::size_t>(-1);

const char* program_name = "mips";

// ---- Writing the buffer, also from signal handlers ----
//
// Three writers take bytes out of output_buffer: out_flush, the timer's
// handler (at a terminal, while the machine runs) and the handler of a
// signal that ends the process. output_buffer[0, output_flushed) has
// already gone to standard output; [output_flushed, output_used) waits.
// Only out_flush resets the two counts to 0. Handlers never change
// output_used, so a writer that is in the middle of adding a byte (out_char,
// or translated code between reading the count and storing it one higher)
// is never disturbed; out_char stores the byte before the count, so a
// handler writes out only complete bytes, and the byte being added while a
// handler runs is the only one that can miss it.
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

std::size_t current_used() { return *static_cast<volatile std::size_t*>(&io_detail::output_used); }

// Writes output_buffer[output_flushed, end) with write() alone (safe in a
// signal handler). 0 when all of it is out, or when it stopped early for a
// pending ending signal (with stop_on_pending); else the error number.
int write_out(std::size_t end, bool stop_on_pending) {
  while (output_flushed < end) {
    if (stop_on_pending && pending_end != 0) return 0;
    const std::size_t from = output_flushed;
    const ssize_t put = write(1, io_detail::output_buffer + from, end - from);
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

// Refills the input buffer from standard input; 0 at its end (or on error).
bool fill_input() {
  using namespace io_detail;
  if (input_ended) return false;
  if (input_callback) {
    out_flush();
    const std::size_t got = input_callback(reinterpret_cast<char*>(input_buffer), INPUT_BUFFER_SIZE);
    if (got == 0) {
      input_ended = true;
      return false;
    }
    input_next = input_buffer;
    input_end = input_buffer + (got < INPUT_BUFFER_SIZE ? got : INPUT_BUFFER_SIZE);
    return true;
  }
  if (in_memory) {
    input_ended = true;
    return false;
  }
  out_flush();  // whatever was asked must be on screen before we wait
  ssize_t got;
  do {
    got = read(0, input_buffer, INPUT_BUFFER_SIZE);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    input_ended = true;
    return false;
  }
  input_next = input_buffer;
  input_end = input_buffer + got;
  return true;
}

}  // namespace

namespace io_detail {
int refill_input() {
  if (!fill_input()) return -1;
  return *input_next++;
}

int peek_refill() {
  if (!fill_input()) return -1;
  return *input_next;
}
}  // namespace io_detail

namespace {
int last_flushed_char = -1;  // the last byte of the last flush
}  // namespace

int out_last_char() {
  using namespace io_detail;
  if (output_used > 0) return static_cast<unsigned char>(output_buffer[output_used - 1]);
  return last_flushed_char;
}

void out_flush() {
  using namespace io_detail;
  if (output_used == 0) return;
  last_flushed_char = static_cast<unsigned char>(output_buffer[output_used - 1]);
  if (output_callback) {
    // The count goes back to 0 first: the callback may write again.
    const std::string bytes(output_buffer, output_used);
    output_used = 0;
    output_callback(bytes.data(), bytes.size());
    return;
  }
  if (in_memory) {
    std::size_t room = capture.size() < capture_limit ? capture_limit - capture.size() : 0;
    capture.append(output_buffer, output_used < room ? output_used : room);
    output_used = 0;
    return;
  }
  writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const int error = write_out(output_used, true);
  if (pending_end != 0) end_by_signal(pending_end);
  // Standard output is gone (full, closed, a broken pipe): nobody can read
  // anything more, so stop instead of running on unseen.
  if (error != 0) write_failed(error);
  output_used = 0;
  output_flushed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  writing = 0;
  if (pending_end != 0) end_by_signal(pending_end);
}

OutputBufferView out_buffer_view() {
  return OutputBufferView{io_detail::output_buffer, &io_detail::output_used, io_detail::OUTPUT_BUFFER_SIZE};
}

void out_text(const char* text) {
  while (*text) out_char(*text++);
}

void out_format(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (length < 0) return;
  if (static_cast<std::size_t>(length) < sizeof line) {
    for (int i = 0; i < length; ++i) out_char(line[i]);
    return;
  }
  // Longer than the line buffer: format again into a buffer of the right size.
  std::string longer(static_cast<std::size_t>(length) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(longer.data(), longer.size(), format, args);
  va_end(args);
  for (int i = 0; i < length; ++i) out_char(longer[static_cast<std::size_t>(i)]);
}

void out_int(int32_t value) {
  char digits[12];
  int n = 0;
  // Work on the magnitude as unsigned, so the most negative value is fine.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) out_char('-');
  while (n > 0) out_char(digits[--n]);
}

int in_skip_blank_space() {
  int c = in_peek();
  while (c != -1 && is_blank_space(c)) {
    in_char();
    c = in_peek();
  }
  return c;
}

int in_read_decimal(uint32_t* value, bool* too_big) {
  int c = in_skip_blank_space();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    in_char();
    c = in_peek();
  }
  uint32_t low_bits = 0;
  uint64_t magnitude = 0;  // saturates once above 32 bits
  bool any = false;
  while (c >= '0' && c <= '9') {
    const uint32_t digit = static_cast<uint32_t>(c - '0');
    low_bits = low_bits * 10 + digit;
    if (magnitude <= 0xffffffffu) magnitude = magnitude * 10 + digit;
    any = true;
    in_char();
    c = in_peek();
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
  if (output_elsewhere != 0 || !io_detail::line_buffered || timer_running) return;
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

void io_use_memory(const void* input, std::size_t size) {
  using namespace io_detail;
  out_stop_timed_flush();
  in_memory = true;
  output_callback = nullptr;
  input_callback = nullptr;
  update_output_elsewhere();
  line_buffered = false;
  input_ended = false;
  output_used = 0;
  output_flushed = 0;
  capture.clear();
  capture_limit = static_cast<std::size_t>(-1);
  input_next = static_cast<const unsigned char*>(input);
  input_end = input_next + size;
}

void io_use_standard() {
  using namespace io_detail;
  out_stop_timed_flush();
  in_memory = false;
  output_callback = nullptr;
  input_callback = nullptr;
  update_output_elsewhere();
  line_buffered = isatty(1) == 1;
  input_ended = false;
  output_used = 0;
  output_flushed = 0;
  capture.clear();
  input_next = input_end = nullptr;
}

const std::string& io_captured_output() {
  out_flush();
  return capture;
}

void io_set_capture_limit(std::size_t limit) { capture_limit = limit; }

void io_set_output_callback(IoOutputCallback output) {
  out_stop_timed_flush();
  output_callback = std::move(output);
  update_output_elsewhere();
}

void io_set_input_callback(IoInputCallback input) {
  using namespace io_detail;
  input_callback = std::move(input);
  input_ended = false;
  input_next = input_end = nullptr;
}

void io_use_callbacks(IoOutputCallback output, IoInputCallback input) {
  io_set_output_callback(std::move(output));
  io_set_input_callback(std::move(input));
}
