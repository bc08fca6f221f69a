// Words and numbers typed at the debug console: the number forms of the
// answers, over-long words, and what each read leaves unread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "debugger/console_input.h"
#include "io/console_io.h"
#include "test_fixture.h"

namespace {

struct NumberCase {
  const char* text;
  int ok;
  uint32_t value;
};

constexpr NumberCase decimal_cases[] = {
    {"0", 1, 0},
    {"12abc", 1, 12},  // the rest of the word is ignored
    {"+7", 1, 7},
    {"-1", 1, 0xffffffffu},
    {"-2147483648", 1, 0x80000000u},
    {"4294967295", 1, 0xffffffffu},  // the largest magnitude, read as its pattern
    {"4294967296", 0, 0},            // needs more than 32 bits
    {"99999999999", 0, 0},
    {"-4294967296", 0, 0},
    {"00000000012", 1, 12},
    {"", 0, 0},
    {"-", 0, 0},
    {"+", 0, 0},
    {"--1", 0, 0},
    {"x1", 0, 0},
    {" 5", 0, 0},  // white space belongs to the word reader, not here
    {"ff", 0, 0},
};

constexpr NumberCase hex_cases[] = {
    {"ff", 1, 255},
    {"fF", 1, 255},
    {"0XfF", 1, 255},
    {"0x10", 1, 16},
    {"-0x10", 1, 0xfffffff0u},
    {"+a", 1, 10},
    {"ffffffff", 1, 0xffffffffu},
    {"00000000ff", 1, 255},
    {"100000000", 0, 0},
    {"12z", 1, 0x12},
    {"0x", 1, 0},  // "0" is the number, "x" the ignored rest
    {"0xg", 1, 0},
    {"", 0, 0},
    {"-", 0, 0},
    {"g", 0, 0},
    {"x1", 0, 0},
};

void expect_parse(int (*parse)(const char*, uint32_t*), const NumberCase& c) {
  uint32_t value = 0xdeadbeefu;
  EXPECT_EQ(parse(c.text, &value), c.ok) << '"' << c.text << '"';
  if (c.ok) {
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

TEST(ConsoleNumbers, Decimal) {
  for (const NumberCase& c : decimal_cases) expect_parse(parse_decimal_prefix, c);
}

TEST(ConsoleNumbers, Hexadecimal) {
  for (const NumberCase& c : hex_cases) expect_parse(parse_hex_prefix, c);
}

class ConsoleInput : public ToolStateTest {
 protected:
  void use_input(const std::string& text) {
    input = text;
    io_use_memory(input.data(), input.size());
  }
  std::string input;
};

TEST_F(ConsoleInput, WordsSkipWhiteSpaceAndLeaveTheSeparatorUnread) {
  use_input(" \t\n ex\nba  100");
  char word[12];
  EXPECT_EQ(read_console_word(word, sizeof word), 2);
  EXPECT_STREQ(word, "ex");
  EXPECT_EQ(in_peek(), '\n');
  EXPECT_EQ(read_console_word(word, sizeof word), 2);
  EXPECT_STREQ(word, "ba");
  EXPECT_EQ(read_console_word(word, sizeof word), 3);  // ends at the end of input
  EXPECT_STREQ(word, "100");
  EXPECT_EQ(read_console_word(word, sizeof word), -1);
  EXPECT_EQ(read_console_word(word, sizeof word), -1);  // the end stays the end
}

TEST_F(ConsoleInput, LongWordIsConsumedWholeWithinTheBuffer) {
  std::string long_word(10000, 'x');
  use_input(long_word + " xx\n");
  char area[4 + 8];
  std::memset(area, '#', sizeof area);
  EXPECT_EQ(read_console_word(area, 4), 10000);
  EXPECT_STREQ(area, "xxx");
  for (std::size_t i = 4; i < sizeof area; ++i) EXPECT_EQ(area[i], '#') << "byte " << i << " written";
  EXPECT_EQ(read_console_word(area, 4), 2);
  EXPECT_STREQ(area, "xx");
}

TEST_F(ConsoleInput, WordOfExactlyTheBufferCapacity) {
  use_input("12345678901 123456789012");
  char word[12];
  EXPECT_EQ(read_console_word(word, sizeof word), 11);
  EXPECT_STREQ(word, "12345678901");
  EXPECT_EQ(read_console_word(word, sizeof word), 12);
  EXPECT_EQ(std::strlen(word), 11u);
}

TEST_F(ConsoleInput, OnlyWhiteSpaceLeftIsTheEnd) {
  use_input(" \n\t ");
  char word[4];
  EXPECT_EQ(read_console_word(word, sizeof word), -1);
}

struct StreamCase {
  const char* input;
  int ok;
  uint32_t value;
  int next;  // the character left for the next read, -1 for the end
};

constexpr StreamCase stream_cases[] = {
    {" \n -42x", 1, static_cast<uint32_t>(-42), 'x'},
    {"+5\n", 1, 5, '\n'},
    {"3 4", 1, 3, ' '},
    {"abc", 0, 0, 'a'},  // the word stays for the console's next command
    {"", 0, 0, -1},
    {"\n\n", 0, 0, -1},
    {"99999999999 7", 0, 0, ' '},  // too many digits: refused, digits consumed
    {"4294967295", 1, 0xffffffffu, -1},
};

TEST_F(ConsoleInput, DecimalReadStraightFromTheInput) {
  for (const StreamCase& c : stream_cases) {
    use_input(c.input);
    uint32_t value = 0xdeadbeefu;
    EXPECT_EQ(read_input_decimal(&value), c.ok) << '"' << c.input << '"';
    if (c.ok) {
      EXPECT_EQ(value, c.value) << '"' << c.input << '"';
    }
    EXPECT_EQ(in_peek(), c.next) << '"' << c.input << '"';
  }
}

}  // namespace
