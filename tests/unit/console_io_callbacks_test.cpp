// The one buffered stream with callbacks on either side: output reaches
// the callback at each flush, in order and whole; input comes from the
// callback through the same buffer as from standard input, with its end
// sticky until the side changes; nullptr puts each side back.
#include <gtest/gtest.h>

#include <string>

#include "io/console_io.h"
#include "test_fixture.h"

namespace {

using ConsoleCallbacks = ToolStateTest;

TEST_F(ConsoleCallbacks, OutputGoesToTheCallbackAtEachFlush) {
  io_use_memory(nullptr, 0);
  std::string got;
  int calls = 0;
  io_set_output_callback([&](const char* data, std::size_t size) {
    got.append(data, size);
    ++calls;
  });
  out_text("one ");
  out_int(-42);
  EXPECT_EQ(got, "");
  out_flush();
  EXPECT_EQ(got, "one -42");
  EXPECT_EQ(calls, 1);
  out_flush();  // nothing waiting: no call
  EXPECT_EQ(calls, 1);
  // A buffer's worth and more arrives whole and in order.
  const std::string long_text(OUTPUT_BUFFER_SIZE + 100, 'x');
  out_text(long_text.c_str());
  out_flush();
  EXPECT_EQ(got, "one -42" + long_text);
  // Back to the capture.
  io_set_output_callback(nullptr);
  out_text("captured");
  EXPECT_EQ(io_captured_output(), "captured");
}

TEST_F(ConsoleCallbacks, InputComesFromTheCallback) {
  io_use_memory("from memory", 11);
  std::string given = "12 ab";
  int calls = 0;
  io_set_input_callback([&](char* buffer, std::size_t capacity) -> std::size_t {
    ++calls;
    const std::size_t n = given.size() < capacity ? given.size() : capacity;
    given.copy(buffer, n);
    given.erase(0, n);
    return n;
  });
  uint32_t value = 0;
  bool too_big = true;
  ASSERT_EQ(in_read_decimal(&value, &too_big), 1);
  EXPECT_EQ(value, 12u);
  EXPECT_EQ(in_skip_blank_space(), 'a');
  EXPECT_EQ(in_char(), 'a');
  EXPECT_EQ(in_char(), 'b');
  EXPECT_EQ(in_char(), -1);
  EXPECT_EQ(in_char(), -1);  // the end is sticky: the callback is not asked again
  EXPECT_EQ(calls, 2);
  // A new callback starts a new input.
  io_set_input_callback([](char* buffer, std::size_t) -> std::size_t {
    buffer[0] = 'z';
    return 1;
  });
  EXPECT_EQ(in_char(), 'z');
  // Back to memory mode, whose input is then empty.
  io_set_input_callback(nullptr);
  EXPECT_EQ(in_char(), -1);
}

}  // namespace
