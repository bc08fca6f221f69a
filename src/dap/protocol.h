// The messages of the Debug Adapter Protocol as the adapter writes them:
// responses and events, numbered with "seq" and framed as
// framing/message_frames.h frames them. Writing goes to standard output
// directly, from the main thread only (the tool's output stream,
// io/console_io.h, carries the program's output to the debug session).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "framing/message_frames.h"

namespace mipsx::dap {

using nlohmann::json;

// Writes messages framed to a file descriptor, numbering them from 1 with
// "seq".
class MessageWriter {
 public:
  explicit MessageWriter(int fd) : frames_(fd) {}
  void response(int64_t request_seq, const std::string& command, json body = nullptr);
  // A failed request; request_seq 0 and command "" when the message could
  // not be read as a request at all.
  void error(int64_t request_seq, const std::string& command, const std::string& message);
  void event(const std::string& name, json body = nullptr);
  // A request to the client (a reverse request); its seq, which the
  // client's response names as request_seq.
  int64_t request(const std::string& command, json arguments);

 private:
  void send(json message);
  FrameWriter frames_;
  int64_t seq_ = 1;
};

}  // namespace mipsx::dap
