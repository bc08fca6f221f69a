/*
 * Console numbers arrive in two ways: read_console_word fills a bounded buffer for the prefix
 * parsers to examine, while read_input_decimal takes its number straight from the input. Both
 * prefix parsers strip a sign, then share parse_digits, which writes *value only on success.
 */
#include "debugger/console_input.h"

#include "io/console_io.h"

namespace {

constexpr int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accumulates digits of the given base; 0 when there is none or the
// magnitude needs more than 32 bits.
int parse_digits(const char* text, uint32_t base, bool negative, uint32_t* value) {
  uint64_t magnitude = 0;
  int digits = 0;
  for (int d; (d = hex_digit_value(static_cast<unsigned char>(*text))) >= 0 && static_cast<uint32_t>(d) < base;
       ++text, ++digits) {
    magnitude = magnitude * base + static_cast<uint32_t>(d);
    // Tested after each digit, so magnitude is below 2^32 before the next multiplication and the
    // 64-bit product cannot wrap.
    if (magnitude > 0xffffffffu) return 0;
  }
  if (digits == 0) return 0;
  // Negation is modulo 2^32: "-1" gives 0xffffffff and "-4294967295" gives 1.
  uint32_t pattern = static_cast<uint32_t>(magnitude);
  *value = negative ? 0u - pattern : pattern;
  return 1;
}

}  // namespace

int read_console_word(char* buffer, std::size_t size) {
  int c = in_skip_blank_space();
  if (c == -1) {
    buffer[0] = '\0';
    return -1;
  }
  std::size_t length = 0;
  while (c != -1 && !is_blank_space(c)) {
    if (length + 1 < size) buffer[length] = static_cast<char>(c);
    ++length;
    in_char();
    c = in_peek();
  }
  buffer[length + 1 < size ? length : size - 1] = '\0';
  return length > 0x7fffffff ? 0x7fffffff : static_cast<int>(length);
}

int parse_decimal_prefix(const char* text, uint32_t* value) {
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  return parse_digits(text, 10, negative, value);
}

int parse_hex_prefix(const char* text, uint32_t* value) {
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // The prefix is skipped only when a hex digit follows it; "0x" alone parses as 0, stopping at
  // the x.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hex_digit_value(static_cast<unsigned char>(text[2])) >= 0)
    text += 2;
  return parse_digits(text, 16, negative, value);
}

int read_input_decimal(uint32_t* value) {
  bool too_big;
  return in_read_decimal(value, &too_big) && !too_big ? 1 : 0;
}
