#include "framing/message_frames.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <thread>

namespace mipsx {

namespace {

Incoming bad_frame(std::string why) {
  Incoming in;
  in.kind = Incoming::Kind::bad_frame;
  in.error = std::move(why);
  return in;
}

constexpr std::string_view LENGTH_FIELD = "content-length";

// What follows the last "Content-Length:" (any case, spaces before the
// colon allowed) in a header line; nullopt when there is none.
std::optional<std::string_view> length_field_value(std::string_view line) {
  for (std::size_t at = line.size(); at-- > 0;) {
    if (line.size() - at < LENGTH_FIELD.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < LENGTH_FIELD.size() && same; ++i) {
      const char c = line[at + i];
      same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == LENGTH_FIELD[i];
    }
    if (!same) continue;
    std::size_t after = at + LENGTH_FIELD.size();
    while (after < line.size() && (line[after] == ' ' || line[after] == '\t')) ++after;
    if (after < line.size() && line[after] == ':') return line.substr(after + 1);
  }
  return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// ---- FrameParser ----

void FrameParser::feed(const char* data, std::size_t size) {
  // What was taken is dropped now and then, not at every message.
  if (at_ == buffer_.size() || at_ > (1 << 16)) {
    buffer_.erase(0, at_);
    header_start_ = header_start_ > at_ ? header_start_ - at_ : 0;
    at_ = 0;
  }
  buffer_.append(data, size);
}

std::optional<Incoming> FrameParser::next() {
  for (;;) {
    if (body_size_) {
      if (buffer_.size() - at_ < *body_size_) return std::nullopt;
      const char* begin = buffer_.data() + at_;
      const char* end = begin + *body_size_;
      at_ += *body_size_;
      body_size_.reset();
      header_start_ = at_;
      nlohmann::json parsed = nlohmann::json::parse(begin, end, nullptr, false);
      if (parsed.is_discarded()) return bad_frame("the message is not valid JSON");
      Incoming in;
      in.kind = Incoming::Kind::message;
      in.message = std::move(parsed);
      return in;
    }
    std::optional<Incoming> failed = read_header();
    if (failed) return failed;
    if (!body_size_) return std::nullopt;
  }
}

std::optional<Incoming> FrameParser::finish() {
  if (discard_left_ > 0) {  // the skipped message was reported already
    discard_left_ = 0;
    at_ = buffer_.size();
    return std::nullopt;
  }
  if (body_size_) {
    const std::size_t got = buffer_.size() - at_;
    const std::size_t wanted = *body_size_;
    body_size_.reset();
    at_ = buffer_.size();
    return bad_frame("the input ended inside a message: " + std::to_string(got) + " of its " + std::to_string(wanted) +
                     " bytes came");
  }
  bool text_left = false;  // a header line begun but not ended
  for (std::size_t i = at_; i < buffer_.size() && !text_left; ++i)
    text_left = buffer_[i] != ' ' && buffer_[i] != '\t' && buffer_[i] != '\r';
  at_ = buffer_.size();
  if (skipping_header_ || (header_lines_ == 0 && !text_left)) return std::nullopt;
  header_lines_ = 0;
  length_text_.clear();
  content_length_.reset();
  return bad_frame("the input ended inside a header");
}

// Drops the body of a message over the limit as it comes, without keeping
// it: true once it is gone. A line inside it that holds a Content-Length
// field starts the next header instead, for a client that never sent the
// body.
bool FrameParser::discard_body() {
  for (;;) {
    const std::size_t line_end = buffer_.find('\n', at_);
    const std::size_t upto = line_end == std::string::npos ? buffer_.size() : line_end + 1;
    if (upto - at_ > discard_left_) {  // the body ends inside this line
      at_ += discard_left_;
      discard_left_ = 0;
      header_start_ = at_;
      return true;
    }
    if (line_end == std::string::npos) {
      // The tail is kept: it may hold the start of a Content-Length field.
      const std::size_t keep = std::max(at_, buffer_.size() - std::min<std::size_t>(buffer_.size(), 64));
      discard_left_ -= keep - at_;
      at_ = keep;
      return false;
    }
    if (length_field_value(std::string_view(buffer_.data() + at_, line_end - at_))) {
      discard_left_ = 0;
      header_start_ = at_;
      return true;
    }
    discard_left_ -= upto - at_;
    at_ = upto;
    if (discard_left_ == 0) {
      header_start_ = at_;
      return true;
    }
  }
}

// Takes header lines up to the empty line that ends them. Sets body_size_
// when a good header is complete; returns a bad frame for a bad one; else
// (more bytes needed) neither.
std::optional<Incoming> FrameParser::read_header() {
  for (;;) {
    if (discard_left_ > 0 && !discard_body()) return std::nullopt;
    const std::size_t line_end = buffer_.find('\n', at_);
    if (line_end == std::string::npos) {
      // What is skipped is dropped, but for a tail that may hold the start
      // of a Content-Length field.
      const std::size_t keep = std::max(at_, buffer_.size() - std::min<std::size_t>(buffer_.size(), 64));
      if (skipping_header_) {
        at_ = keep;
      } else if (buffer_.size() - header_start_ > MAX_HEADER) {
        at_ = keep;
        skipping_header_ = true;
        return bad_frame("the header is too long");
      }
      return std::nullopt;
    }
    std::string_view line(buffer_.data() + at_, line_end - at_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at_ = line_end + 1;

    // The field may come after junk on the same line (the rest of a body
    // longer than its Content-Length said): the last one on the line counts,
    // and the header is measured from it, so the stream finds its frames
    // again.
    const std::optional<std::string_view> field = length_field_value(line);
    bool junk_too_long = false;  // reported once the field is read
    if (field && length_text_.empty()) {
      const auto field_at = static_cast<std::size_t>(field->data() - buffer_.data());
      junk_too_long = !skipping_header_ && field_at - header_start_ > MAX_HEADER;
      header_start_ = field_at;
      if (skipping_header_) {
        skipping_header_ = false;
        header_lines_ = 0;
      }
    }
    if (skipping_header_) {
      if (line.empty()) {
        skipping_header_ = false;
        header_start_ = at_;
        content_length_.reset();
        length_text_.clear();
        header_lines_ = 0;
      }
      continue;
    }
    if (line.empty()) {
      if (header_lines_ == 0) {  // blank lines between messages
        header_start_ = at_;
        continue;
      }
      const std::optional<std::size_t> length = content_length_;
      const std::string text = length_text_;
      content_length_.reset();
      length_text_.clear();
      header_lines_ = 0;
      header_start_ = at_;
      if (text.empty()) return bad_frame("the header has no Content-Length");
      if (!length) return bad_frame("Content-Length is not a number: '" + text + "'");
      if (*length > MAX_BODY) {
        discard_left_ = *length;
        return bad_frame("the message is skipped: its Content-Length " + text + " is over the limit of " +
                         std::to_string(MAX_BODY) + " bytes (" + std::to_string(MAX_BODY >> 20) + " MiB)");
      }
      body_size_ = *length;
      return std::nullopt;
    }
    ++header_lines_;
    if (at_ - header_start_ > MAX_HEADER) {
      skipping_header_ = true;
      content_length_.reset();
      length_text_.clear();
      header_lines_ = 0;
      return bad_frame("the header is too long");
    }
    if (!field) continue;
    const std::string_view value = trimmed(*field);
    length_text_ = value.empty() ? std::string("(empty)") : std::string(value);
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc{} && end == value.data() + value.size() && !value.empty())
      content_length_ = length;
    else
      content_length_.reset();
    if (junk_too_long) return bad_frame("the header is too long");
  }
}

// ---- MessageReader ----

MessageReader::MessageReader(int fd, std::function<void(const nlohmann::json&)> on_arrival)
    : fd_(fd), shared_(std::make_shared<Shared>()) {
  shared_->on_arrival = std::move(on_arrival);
  std::thread(read_loop, fd, shared_).detach();
}

MessageReader::~MessageReader() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->on_arrival = nullptr;
}

void MessageReader::read_loop(int fd, const std::shared_ptr<Shared>& shared) {
  FrameParser parser;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    {
      const std::lock_guard<std::mutex> lock(shared->mutex);
      shared->parsing = true;
    }
    parser.feed(chunk, static_cast<std::size_t>(got));
    while (std::optional<Incoming> in = parser.next()) {
      const std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->on_arrival && in->kind == Incoming::Kind::message) shared->on_arrival(in->message);
      shared->queue.push_back(std::move(*in));
      shared->arrived.notify_one();
    }
    const std::lock_guard<std::mutex> lock(shared->mutex);
    shared->parsing = false;
    shared->arrived.notify_one();
  }
  const std::lock_guard<std::mutex> lock(shared->mutex);
  if (std::optional<Incoming> cut = parser.finish()) shared->queue.push_back(std::move(*cut));
  if (shared->on_arrival) shared->on_arrival(nlohmann::json());
  shared->queue.push_back(Incoming{});
  shared->arrived.notify_one();
}

Incoming MessageReader::wait() {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->arrived.wait(lock, [this] { return !shared_->queue.empty(); });
  Incoming in = std::move(shared_->queue.front());
  // The end stays queued: every later wait sees it too.
  if (in.kind != Incoming::Kind::end) shared_->queue.pop_front();
  return in;
}

std::optional<Incoming> MessageReader::poll() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->queue.empty()) return std::nullopt;
  Incoming in = std::move(shared_->queue.front());
  if (in.kind != Incoming::Kind::end) shared_->queue.pop_front();
  return in;
}

std::optional<Incoming> MessageReader::wait_for(std::chrono::milliseconds most) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  if (!shared_->arrived.wait_for(lock, most, [this] { return !shared_->queue.empty(); })) return std::nullopt;
  Incoming in = std::move(shared_->queue.front());
  if (in.kind != Incoming::Kind::end) shared_->queue.pop_front();
  return in;
}

bool MessageReader::more_coming() const {
  {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->queue.empty() || shared_->parsing) return true;
  }
  pollfd waiting{fd_, POLLIN, 0};
  return ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0;
}

// ---- FrameWriter ----

void FrameWriter::write(const std::string& body) {
  const std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::size_t done = 0;
  while (!broken_ && done < framed.size()) {
    const ssize_t wrote = ::write(fd_, framed.data() + done, framed.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0)
      broken_ = true;  // the client has gone; its input ends soon
    else
      done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace mipsx
