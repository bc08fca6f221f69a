// The framing of mipsx dap: a byte stream split into messages, the same
// whether it arrives whole or a byte at a time, and bad frames reported one
// each with the stream going on after them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mipsx/dap_protocol.h"

namespace {

using mipsx::dap::FrameParser;
using mipsx::dap::Incoming;

// The length counts the bytes of the body alone, so an empty body gives a well-formed header with
// length 0.
std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Each message as its JSON text, each bad frame as "bad".
std::vector<std::string> parse(const std::string& stream, bool byte_by_byte) {
  FrameParser parser;
  std::vector<std::string> got;
  // Drains the parser until it has nothing complete, since one feed may finish several frames. A
  // bad frame adds its entry and the loop continues.
  const auto take = [&] {
    while (std::optional<Incoming> in = parser.next())
      got.push_back(in->kind == Incoming::Kind::message ? in->message.dump() : "bad");
  };
  if (byte_by_byte) {
    for (char c : stream) {
      // Draining after every byte makes the parser carry half-read headers and bodies from one
      // feed to the next.
      parser.feed(&c, 1);
      take();
    }
  } else {
    parser.feed(stream.data(), stream.size());
    take();
  }
  // A frame still waiting for bytes leaves no entry, so a stream that stops early gives an empty
  // result.
  return got;
}

// The expected entries are in stream order and match the text from dump(), which is compact:
// {"seq":1} has no spaces.
struct Case {
  const char* name;
  std::string stream;
  std::vector<std::string> expected;
};

TEST(DapFrames, SplitsTheStreamAndGoesOnAfterBadFrames) {
  const std::string one = frame(R"({"seq":1})");
  const std::string junk(20000, 'x');
  // Most bad streams end with the good frame, which shows that the parser found its place again.
  // Bytes left after a body, such as [9,9] after the two bytes {}, are skipped without a "bad" of
  // their own, even though the next header follows on the same line.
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
      {"a body shorter than its length waits", "Content-Length: 20\r\n\r\n[1]", {}},
  };
  // Both ways of feeding share one expected list, so a result that depends on how the bytes were
  // divided fails one of them.
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.stream, false), c.expected) << c.name << ", whole";
    EXPECT_EQ(parse(c.stream, true), c.expected) << c.name << ", byte by byte";
  }
}

}  // namespace
