// The framing of mipsx dap and mipsx lsp: a byte stream split into
// messages, the same whether it arrives whole or a byte at a time, bad
// frames reported one each with the stream going on after them, and a
// message cut short by the end of the input reported at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framing/message_frames.h"

namespace {

using mipsx::FrameParser;
using mipsx::Incoming;

std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Each message as its JSON text, each bad frame as "bad"; "|" marks the end
// of the input, what follows it is what the end reported.
std::vector<std::string> parse(const std::string& stream, bool byte_by_byte) {
  FrameParser parser;
  std::vector<std::string> got;
  const auto take = [&] {
    while (std::optional<Incoming> in = parser.next())
      got.push_back(in->kind == Incoming::Kind::message ? in->message.dump() : "bad");
  };
  if (byte_by_byte) {
    for (char c : stream) {
      parser.feed(&c, 1);
      take();
    }
  } else {
    parser.feed(stream.data(), stream.size());
    take();
  }
  got.push_back("|");
  if (std::optional<Incoming> in = parser.finish()) got.push_back(in->kind == Incoming::Kind::message ? "?" : "bad");
  take();
  return got;
}

struct Case {
  const char* name;
  std::string stream;
  std::vector<std::string> expected;
  std::vector<std::string> at_end = {};  // what the end of the input reports
};

TEST(MessageFrames, SplitsTheStreamAndGoesOnAfterBadFrames) {
  const std::string one = frame(R"({"seq":1})");
  const std::string junk(20000, 'x');
  const std::size_t over_size = FrameParser::MAX_BODY + 1;
  const std::string over = "Content-Length: " + std::to_string(over_size) + "\r\n\r\n";
  std::string header_lines;
  while (header_lines.size() < over_size) header_lines += "X-Other: 1\r\n\r\n";
  header_lines.resize(over_size);
  const std::vector<Case> cases = {
      {"two messages", one + frame("[2]"), {R"({"seq":1})", "[2]"}},
      {"lower-case field, other fields, blank lines between",
       "\r\ncontent-length:  9 \r\nContent-Type: x\r\n\r\n{\"seq\":1}",
       {R"({"seq":1})"}},
      {"lines ending in LF alone", "Content-Length: 3\n\n[1]", {"[1]"}},
      {"an empty body is no JSON", frame("") + one, {"bad", R"({"seq":1})"}},
      {"not JSON", frame("{\"seq\":") + one, {"bad", R"({"seq":1})"}},
      {"no Content-Length", "X-Other: 1\r\n\r\n" + one, {"bad", R"({"seq":1})"}},
      {"a length that is no number", "Content-Length: 12a\r\n\r\n" + one, {"bad", R"({"seq":1})"}},
      {"a length beyond any size", "Content-Length: 184467440737095516160\r\n\r\n" + one, {"bad", R"({"seq":1})"}},
      {"a length over the limit, its body not waited for",
       "Content-Length: 16777217\r\n\r\n" + one,
       {"bad", R"({"seq":1})"}},
      {"a header too long", "X-Padding: " + junk + "\r\n\r\n" + one, {"bad", R"({"seq":1})"}},
      {"a header too long with no line end before the next frame", "X-Padding: " + junk + one, {"bad", R"({"seq":1})"}},
      {"a body longer than its length", "Content-Length: 2\r\n\r\n{}[9,9]" + one, {"{}", R"({"seq":1})"}},
      {"a body shorter than its length waits, cut short at the end", "Content-Length: 20\r\n\r\n[1]", {}, {"bad"}},
      {"a message, then a body cut short", one + "Content-Length: 5\r\n\r\n{]", {R"({"seq":1})"}, {"bad"}},
      {"a header line cut short", one + "Content-Length: 5", {R"({"seq":1})"}, {"bad"}},
      {"a header without its empty line", "Content-Length: 5\r\n", {}, {"bad"}},
      {"blank lines at the end are no message", one + "\r\n\r\n", {R"({"seq":1})"}},
      {"a header too long, skipped to the end", "X-Padding: " + junk, {"bad"}},
      // A body over the limit is dropped unread, one bad frame in all.
      {"a body over the limit, on one line", over + std::string(over_size, 'x') + one, {"bad", R"({"seq":1})"}},
      {"a body over the limit, in lines that look like headers", over + header_lines + one, {"bad", R"({"seq":1})"}},
      {"the end of the input inside a body over the limit", over + "[1, 2", {"bad"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected = c.expected;
    expected.push_back("|");
    expected.insert(expected.end(), c.at_end.begin(), c.at_end.end());
    EXPECT_EQ(parse(c.stream, false), expected) << c.name << ", whole";
    EXPECT_EQ(parse(c.stream, true), expected) << c.name << ", byte by byte";
  }
}

}  // namespace
