#include "io/console_io.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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
std::size_t capture_limit = static_cast<std::size_t>(-1);

const char* program_name = "mips";

// Says once on standard error that standard output failed, and ends.
[[noreturn]] void write_failed(int error) {
  char message[256];
  const int length =
      std::snprintf(message, sizeof message, "%s: write error: %s\n", program_name, std::strerror(error));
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
  if (input_ended || in_memory) {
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

void out_flush() {
  using namespace io_detail;
  if (output_used == 0) return;
  if (in_memory) {
    std::size_t room = capture.size() < capture_limit ? capture_limit - capture.size() : 0;
    capture.append(output_buffer, output_used < room ? output_used : room);
    output_used = 0;
    return;
  }
  const char* next = output_buffer;
  std::size_t left = output_used;
  output_used = 0;
  while (left > 0) {
    ssize_t put = write(1, next, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // Standard output is gone (full, closed, a broken pipe): nobody can
      // read anything more, so stop instead of running on unseen.
      write_failed(put < 0 ? errno : EIO);
    }
    next += put;
    left -= static_cast<std::size_t>(put);
  }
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

void io_set_program_name(const char* name) { program_name = name; }

void io_use_memory(const void* input, std::size_t size) {
  using namespace io_detail;
  in_memory = true;
  line_buffered = false;
  input_ended = false;
  output_used = 0;
  capture.clear();
  capture_limit = static_cast<std::size_t>(-1);
  input_next = static_cast<const unsigned char*>(input);
  input_end = input_next + size;
}

void io_use_standard() {
  using namespace io_detail;
  in_memory = false;
  line_buffered = isatty(1) == 1;
  input_ended = false;
  output_used = 0;
  capture.clear();
  input_next = input_end = nullptr;
}

const std::string& io_captured_output() {
  out_flush();
  return capture;
}

void io_set_capture_limit(std::size_t limit) { capture_limit = limit; }
