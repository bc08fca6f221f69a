// The framing that mipsx dap and mipsx lsp share: each message is a header
// ("Content-Length: N", other fields allowed, then an empty line, lines
// ending in CR LF) and N bytes of JSON. The parser splits a byte stream
// into messages and reports each frame it cannot read, then finds the next
// one; the reader runs the parser over a file descriptor on a thread of its
// own; the writer frames a body and writes it to a file descriptor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mipsx {

// What the client sent next: a message parsed as JSON (not yet checked
// against the protocol), a frame that could not be read (error says why),
// or the end of the input.
struct Incoming {
  enum class Kind { message, bad_frame, end };
  Kind kind = Kind::end;
  nlohmann::json message;
  std::string error;
};

// Splits bytes into framed messages; no input or output of its own. A
// frame that cannot be read becomes one bad_frame and the parser goes on
// with what follows it, so bad input never stops the stream.
class FrameParser {
 public:
  // Bodies longer than this are refused: the header is reported at once
  // and the body dropped as it comes, unseen.
  static constexpr std::size_t MAX_BODY = 16 << 20;
  // A header block longer than this is reported and skipped up to the next
  // empty line.
  static constexpr std::size_t MAX_HEADER = 8192;

  void feed(const char* data, std::size_t size);
  // The next message or bad frame, or nullopt until more bytes come.
  std::optional<Incoming> next();
  // At the end of the input: a bad frame for a message that was cut short
  // (its header or its body), else nullopt.
  std::optional<Incoming> finish();

 private:
  std::optional<Incoming> read_header();
  bool discard_body();

  std::string buffer_;
  std::size_t at_ = 0;                         // bytes of buffer_ already taken
  std::size_t header_start_ = 0;               // where the header being read began
  std::size_t header_lines_ = 0;               // its lines so far
  std::string length_text_;                    // its Content-Length as written, "" when none yet
  std::optional<std::size_t> content_length_;  // that value, when it is a number
  std::optional<std::size_t> body_size_;       // the header is read, the body is awaited
  bool skipping_header_ = false;               // inside a header block that was too long
  std::size_t discard_left_ = 0;               // bytes of a body over the limit still to drop
};

// Reads framed messages from a file descriptor on a thread of its own and
// keeps them until taken, so that a message can arrive while the server is
// busy. The thread ends at the end of the input; it is left to end with
// the process if the server ends first, so it only ever touches state it
// shares with the reader through a shared pointer.
class MessageReader {
 public:
  // on_arrival, when given, is called on the reading thread for each
  // message as soon as it is parsed (and with a null json at the end of the
  // input), before it is queued: the debug adapter uses it to interrupt a
  // run.
  explicit MessageReader(int fd, std::function<void(const nlohmann::json&)> on_arrival = nullptr);
  ~MessageReader();
  MessageReader(const MessageReader&) = delete;
  MessageReader& operator=(const MessageReader&) = delete;

  // The next message, waiting for it.
  Incoming wait();
  // The next message if one is queued.
  std::optional<Incoming> poll();
  // The next message, waiting at most that long for it.
  std::optional<Incoming> wait_for(std::chrono::milliseconds most);
  // Whether more may be queued at once: a message is queued, the thread is
  // parsing what it read, or bytes wait on the descriptor.
  bool more_coming() const;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Incoming> queue;
    bool parsing = false;  // the thread is splitting what it read into messages
    std::function<void(const nlohmann::json&)> on_arrival;  // cleared when the reader goes away
  };
  static void read_loop(int fd, const std::shared_ptr<Shared>& shared);

  int fd_;
  std::shared_ptr<Shared> shared_;
};

// Writes bodies framed to a file descriptor, directly (not through the
// tool's output stream, which carries a debugged program's output).
class FrameWriter {
 public:
  explicit FrameWriter(int fd) : fd_(fd) {}
  void write(const std::string& body);

 private:
  int fd_;
  bool broken_ = false;  // a write failed: the rest are dropped
};

}  // namespace mipsx
