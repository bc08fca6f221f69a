// Stream objects beside the standard ones: each owns its buffer and its
// sink or source, so streams used from several threads at once do not mix,
// a callback sink gets every byte in order whatever the buffer's size, and
// a number reads the same from a fixed range, from a callback that hands
// over one byte at a time and from the standard input; positions, muted
// output and pushed input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "io/console_io.h"
#include "test_fixture.h"

namespace {

using ConsoleStreams = ToolStateTest;

void append_to(void* context, const char* data, std::size_t size) {
  static_cast<std::string*>(context)->append(data, size);
}

// Hands out the bytes of a string, at most chunk at a time.
struct Feed {
  std::string bytes;
  std::size_t at = 0;
  std::size_t chunk = 1;
};

std::size_t feed(void* context, char* buffer, std::size_t capacity) {
  Feed& f = *static_cast<Feed*>(context);
  std::size_t n = f.bytes.size() - f.at;
  if (n > f.chunk) n = f.chunk;
  if (n > capacity) n = capacity;
  std::memcpy(buffer, f.bytes.data() + f.at, n);
  f.at += n;
  return n;
}

TEST_F(ConsoleStreams, AValueInitialisedStreamCapturesAndReadsNothing) {
  OutputStream out{};
  out_text(out, "kept ");
  out_int(out, -5);
  EXPECT_EQ(out_captured(out), "kept -5");
  out_use_capture(out, 0);  // a limit of 0 drops everything
  out_text(out, "dropped");
  EXPECT_EQ(out_captured(out), "");

  InputStream in{};
  EXPECT_EQ(in_peek(in), -1);
  EXPECT_EQ(in_char(in), -1);
}

// Several threads each copy the numbers of their own input to their own
// output, through sinks and sources of both kinds, while this thread writes
// to the standard stream: every output is its own input's numbers, whole.
TEST_F(ConsoleStreams, StreamsOfDifferentThreadsDoNotMix) {
  struct Lane {
    bool callback_input;
    bool callback_output;
    int first;  // the lane's numbers are first, first + 1, ...
  };
  const Lane lanes[] = {{false, false, 0}, {true, true, 1000000}, {false, true, -2000000}, {true, false, 3000000}};
  constexpr int COUNT = 40000;  // several buffers' worth of each side

  struct Result {
    std::string expected, got;
  };
  std::vector<Result> results(std::size(lanes));
  io_use_memory(nullptr, 0);
  {
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < std::size(lanes); ++k) {
      threads.emplace_back([&, k] {
        const Lane& lane = lanes[k];
        std::string numbers;
        for (int i = 0; i < COUNT; ++i) numbers += std::to_string(lane.first + i) + (i % 7 == 0 ? "\n" : " ");
        Feed source{numbers, 0, 4093};
        InputStream in;
        if (lane.callback_input)
          in_use_callback(in, feed, &source);
        else
          in_use_bytes(in, numbers.data(), numbers.size());
        OutputStream out;
        std::string sunk;
        if (lane.callback_output) out_use_callback(out, append_to, &sunk);
        in.flush_before_read = &out;
        uint32_t value = 0;
        bool too_big = false;
        while (in_read_decimal(in, &value, &too_big) == 1) {
          out_int(out, static_cast<int32_t>(value));
          out_char(out, ' ');
        }
        out_flush(out);
        results[k].got = lane.callback_output ? sunk : out.captured;
        for (int i = 0; i < COUNT; ++i) results[k].expected += std::to_string(lane.first + i) + " ";
      });
    }
    for (int i = 0; i < COUNT; ++i) out_int(i);
    for (std::thread& t : threads) t.join();
  }
  for (std::size_t k = 0; k < std::size(lanes); ++k) EXPECT_TRUE(results[k].got == results[k].expected) << "lane " << k;
  std::string standard;
  for (int i = 0; i < COUNT; ++i) standard += std::to_string(i);
  EXPECT_TRUE(io_captured_output() == standard);
}

TEST_F(ConsoleStreams, ACallbackSinkGetsEveryByteInOrder) {
  for (const bool lines : {false, true}) {
    struct Sink {
      std::string bytes;
      std::vector<std::size_t> flushes;
    } sink;
    OutputStream out;
    out_use_callback(
        out,
        [](void* context, const char* data, std::size_t size) {
          Sink& s = *static_cast<Sink*>(context);
          s.bytes.append(data, size);
          s.flushes.push_back(size);
        },
        &sink);
    out.line_buffered = lines;
    // Three buffers and more, by single bytes, texts and numbers, with a
    // line feed now and then.
    std::string expected;
    for (std::size_t i = 0; expected.size() < 3 * OUTPUT_BUFFER_SIZE + 17; ++i) {
      const char c = static_cast<char>('a' + i % 26);
      out_char(out, c);
      expected += c;
      if (i % 5 == 0) {
        out_text(out, "<>");
        expected += "<>";
      }
      if (i % 11 == 0) {
        out_int(out, -static_cast<int32_t>(i));
        expected += std::to_string(-static_cast<int64_t>(i));
      }
      if (i % 1000 == 999) {
        out_char(out, '\n');
        expected += '\n';
      }
    }
    EXPECT_EQ(out_last_char(out), static_cast<unsigned char>(expected.back()));
    out_flush(out);
    EXPECT_EQ(sink.bytes.size(), expected.size()) << "lines " << lines;
    EXPECT_TRUE(sink.bytes == expected) << "lines " << lines;
    for (std::size_t size : sink.flushes) EXPECT_LE(size, OUTPUT_BUFFER_SIZE);
    if (lines) {
      EXPECT_GT(sink.flushes.size(), 100u);  // a flush at each line end
    } else {
      EXPECT_EQ(sink.flushes.size(), 4u);  // only full buffers, and the last
    }
    EXPECT_EQ(out.captured, "");
  }
}

TEST_F(ConsoleStreams, DecimalsReadTheSameFromEverySource) {
  struct Read {
    uint32_t value;
    bool too_big;
  };
  struct Case {
    const char* input;
    std::vector<Read> numbers;
    int next;  // in_peek after the last number
  };
  const Case cases[] = {
      {"12 -7 +3", {{12, false}, {0xfffffff9u, false}, {3, false}}, -1},
      {"  \t\n\v\f\r42x", {{42, false}}, 'x'},
      {"007\n", {{7, false}}, -1},
      {"-", {}, -1},     // the sign is taken
      {"+-5", {}, '-'},  // one sign only
      {"- 5", {}, ' '},  // no blank after the sign
      {"", {}, -1},
      {"   ", {}, -1},
      {"-2147483648 2147483648", {{0x80000000u, false}, {0x80000000u, false}}, -1},
      {"4294967295 4294967296", {{0xffffffffu, false}, {0, true}}, -1},
      {"-4294967296", {{0, true}}, -1},
      {"99999999999999999999;", {{0x630fffffu, true}}, ';'},
  };
  for (const Case& c : cases) {
    const std::string input = c.input;
    for (int source = 0; source < 3; ++source) {
      InputStream range;
      Feed bytes_one_by_one{input, 0, 1};
      InputStream& in = source == 0 ? standard_input() : range;
      if (source == 0) io_use_memory(input.data(), input.size());
      if (source == 1) in_use_bytes(range, input.data(), input.size());
      if (source == 2) in_use_callback(range, feed, &bytes_one_by_one);
      std::vector<Read> got;
      uint32_t value = 0;
      bool too_big = false;
      while (got.size() < 10 && in_read_decimal(in, &value, &too_big) == 1) got.push_back({value, too_big});
      ASSERT_EQ(got.size(), c.numbers.size()) << '"' << c.input << "\" from source " << source;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].value, c.numbers[i].value) << '"' << c.input << "\" from source " << source;
        EXPECT_EQ(got[i].too_big, c.numbers[i].too_big) << '"' << c.input << "\" from source " << source;
      }
      EXPECT_EQ(in_peek(in), c.next) << '"' << c.input << "\" from source " << source;
    }
  }
}

// A callback input flushes the output stream it names before each refill,
// so what was asked is out before the answer is read.
TEST_F(ConsoleStreams, InputFlushesItsOutputBeforeARefill) {
  struct Dialogue {
    OutputStream out;
    std::string shown;
    std::string seen_when_asked;
  } d;
  out_use_callback(d.out, append_to, &d.shown);
  InputStream in;
  in.flush_before_read = &d.out;
  in_use_callback(
      in,
      [](void* context, char* buffer, std::size_t) -> std::size_t {
        Dialogue& dialogue = *static_cast<Dialogue*>(context);
        dialogue.seen_when_asked = dialogue.shown;
        buffer[0] = 'y';
        return 1;
      },
      &d);
  out_text(d.out, "Sure? ");
  EXPECT_EQ(in_char(in), 'y');
  EXPECT_EQ(d.seen_when_asked, "Sure? ");
}

// What a debugger's replay uses: an output stream's position counts every
// byte written, also those a muted stream drops (the sink sees none of
// them, nor what was left buffered when it was muted); an input stream's
// position counts the bytes taken, bytes pushed in front of the buffered
// ones are read first and then the stream goes on (or ends there, when
// final, and goes on once they are popped), and a tap sees what each
// refill brings, in order.
TEST_F(ConsoleStreams, PositionsMutedOutputAndPushedInput) {
  OutputStream out;
  std::string shown;
  out_use_callback(out, append_to, &shown);
  const std::string block(OUTPUT_BUFFER_SIZE + 100, 'a');  // over a buffer's end
  out_text(out, block.c_str());
  EXPECT_EQ(out_position(out), block.size());
  out_mute(out, true);
  EXPECT_EQ(shown, block);  // flushed before muting
  out_text(out, block.c_str());
  out_text(out, "left buffered");
  out_mute(out, false);
  out_text(out, "shown");
  out_flush(out);
  EXPECT_EQ(shown, block + "shown");
  EXPECT_EQ(out_position(out), 2 * block.size() + std::strlen("left buffered") + std::strlen("shown"));

  struct Tapped {
    std::string bytes;
  } tapped;
  Feed f{"abcdefghij", 0, 3};
  InputStream in;
  in_use_callback(in, feed, &f);
  in_set_tap(
      in, [](void* context, const char* data, std::size_t size) { static_cast<Tapped*>(context)->bytes.append(data, size); },
      &tapped);
  EXPECT_EQ(in_char(in), 'a');
  EXPECT_EQ(in_position(in), 1u);
  // Pushed in front of "bc", which stays buffered under them.
  in_push_bytes(in, "12", 2, false);
  EXPECT_EQ(in_position(in), 1u);
  EXPECT_EQ(in_char(in), '1');
  EXPECT_EQ(in_char(in), '2');
  EXPECT_EQ(in_char(in), 'b');
  EXPECT_EQ(in_pop_bytes(in), 0u);  // used up
  EXPECT_EQ(in_char(in), 'c');
  EXPECT_EQ(in_char(in), 'd');  // a refill, seen by the tap
  EXPECT_EQ(in_position(in), 6u);
  // A final push ends the input where its bytes do, until it is popped;
  // what it leaves unread is not counted as taken.
  in_push_bytes(in, "xyz", 3, true);
  EXPECT_EQ(in_char(in), 'x');
  EXPECT_EQ(in_pop_bytes(in), 2u);
  EXPECT_EQ(in_position(in), 7u);
  in_push_bytes(in, "9", 1, true);
  EXPECT_EQ(in_char(in), '9');
  EXPECT_EQ(in_char(in), -1);
  EXPECT_EQ(in_peek(in), -1);
  EXPECT_EQ(in_pop_bytes(in), 0u);
  std::string rest;
  for (int c; (c = in_char(in)) >= 0;) rest += static_cast<char>(c);
  EXPECT_EQ(rest, "efghij");
  EXPECT_EQ(in_position(in), 14u);
  EXPECT_EQ(tapped.bytes, "abcdefghij");
  // A new source drops what was buffered: the position stays at what was taken.
  in_use_bytes(in, "kl", 2);
  EXPECT_EQ(in_char(in), 'k');
  EXPECT_EQ(in_position(in), 15u);
  in_use_bytes(in, "mn", 2);
  EXPECT_EQ(in_position(in), 15u);
}

}  // namespace
