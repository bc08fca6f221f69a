// Reading words and numbers typed at the debug console.
#pragma once

#include <cstddef>
#include <cstdint>

// Skips white space and reads the next word, up to the next white space,
// which stays unread. The buffer receives at most size - 1 characters and
// a NUL; the rest of a longer word is consumed all the same. Result: the
// word's full length, or -1 when the input ended before a word began.
int read_console_word(char* buffer, std::size_t size);

// A decimal number ([+-]digits) at the start of text, the rest ignored:
// 1 and its 32-bit pattern, or 0 when there is no number or it needs more
// than 32 bits.
int parse_decimal_prefix(const char* text, uint32_t* value);

// A hexadecimal number ([+-][0x]hexdigits, either case) at the start of
// text, the rest ignored; as parse_decimal_prefix otherwise.
int parse_hex_prefix(const char* text, uint32_t* value);

// A decimal number read straight from standard input as "%d" reads one:
// white space skipped, the first character that cannot continue the number
// left unread. 0 when there is none or it needs more than 32 bits.
int read_input_decimal(uint32_t* value);
