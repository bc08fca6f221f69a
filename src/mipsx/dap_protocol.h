// The framing of the Debug Adapter Protocol: each message is a header
// ("Content-Length: N", then an empty line, lines ending in CR LF) and N
// bytes of JSON. Reading splits the client's byte stream into messages on
// a thread of its own, so that a request can arrive while the program
// runs; writing frames each message and writes it to standard output
// directly, from the main thread only (the tool's output stream,
// io/console_io.h, carries the program's output to the debug session).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mipsx::dap {

using nlohmann::json;

// What the client sent next: a message parsed as JSON (not yet checked to
// be a request), a frame that could not be read (error says why), or the
// end of the input.
struct Incoming {
  enum class Kind { message, bad_frame, end };
  Kind kind = Kind::end;
  json message;
  std::string error;
};

// Splits bytes into framed messages; no input or output of its own. A
// frame that cannot be read becomes one bad_frame and the parser goes on
// with what follows it, so bad input never stops the stream.
class FrameParser {
 public:
  // Bodies longer than this are refused (the header is reported and its
  // body is not waited for).
  static constexpr std::size_t MAX_BODY = 16 << 20;
  // A header block longer than this is reported and skipped up to the next
  // empty line.
  static constexpr std::size_t MAX_HEADER = 8192;

  void feed(const char* data, std::size_t size);
  // The next message or bad frame, or nullopt until more bytes come.
  std::optional<Incoming> next();

 private:
  std::optional<Incoming> read_header();

  std::string buffer_;
  std::size_t at_ = 0;                         // bytes of buffer_ already taken
  std::size_t header_start_ = 0;               // where the header being read began
  std::size_t header_lines_ = 0;               // its lines so far
  std::string length_text_;                    // its Content-Length as written, "" when none yet
  std::optional<std::size_t> content_length_;  // that value, when it is a number
  std::optional<std::size_t> body_size_;       // the header is read, the body is awaited
  bool skipping_header_ = false;               // inside a header block that was too long
};

// Reads framed messages from a file descriptor on a thread of its own and
// keeps them until taken. The thread ends at the end of the input; it is
// left to end with the process if the adapter ends first, so it only ever
// touches state it shares with the reader through a shared pointer.
class MessageReader {
 public:
  // on_arrival, when given, is called on the reading thread for each
  // message as soon as it is parsed (and with a null json at the end of the
  // input), before it is queued: the adapter uses it to interrupt a run.
  explicit MessageReader(int fd, std::function<void(const json&)> on_arrival = nullptr);
  ~MessageReader();
  MessageReader(const MessageReader&) = delete;
  MessageReader& operator=(const MessageReader&) = delete;

  // The next message, waiting for it.
  Incoming wait();
  // The next message if one is queued.
  std::optional<Incoming> poll();

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Incoming> queue;
    std::function<void(const json&)> on_arrival;  // cleared when the reader goes away
  };
  static void read_loop(int fd, const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
};

// Writes messages framed to a file descriptor, numbering them from 1 with
// "seq".
class MessageWriter {
 public:
  explicit MessageWriter(int fd) : fd_(fd) {}
  void response(int64_t request_seq, const std::string& command, json body = nullptr);
  // A failed request; request_seq 0 and command "" when the message could
  // not be read as a request at all.
  void error(int64_t request_seq, const std::string& command, const std::string& message);
  void event(const std::string& name, json body = nullptr);

 private:
  void send(json message);
  int fd_;
  int64_t seq_ = 1;
  bool broken_ = false;  // a write failed: the rest are dropped
};

}  // namespace mipsx::dap
