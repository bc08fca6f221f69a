#include "dap/protocol.h"

#include <utility>

namespace mipsx::dap {

void MessageWriter::response(int64_t request_seq, const std::string& command, json body) {
  json message = {{"type", "response"}, {"request_seq", request_seq}, {"success", true}, {"command", command}};
  if (!body.is_null()) message["body"] = std::move(body);
  send(std::move(message));
}

void MessageWriter::error(int64_t request_seq, const std::string& command, const std::string& text) {
  send({{"type", "response"},
        {"request_seq", request_seq},
        {"success", false},
        {"command", command},
        {"message", text}});
}

void MessageWriter::event(const std::string& name, json body) {
  json message = {{"type", "event"}, {"event", name}};
  if (!body.is_null()) message["body"] = std::move(body);
  send(std::move(message));
}

int64_t MessageWriter::request(const std::string& command, json arguments) {
  const int64_t seq = seq_;
  send({{"type", "request"}, {"command", command}, {"arguments", std::move(arguments)}});
  return seq;
}

void MessageWriter::send(json message) {
  message["seq"] = seq_++;
  // Bytes that are not UTF-8 (a program may print any byte) become U+FFFD
  // rather than an exception.
  const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
  frames_.write(body);
}

}  // namespace mipsx::dap
