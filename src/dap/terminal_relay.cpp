#include "dap/terminal_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/console_io.h"
#include "io/translation.h"

namespace mipsx::dap {

namespace {

// Output queued beyond this makes the program wait for the relay, as a
// program waits for a slow terminal.
constexpr std::size_t MAX_PENDING = std::size_t{1} << 20;

bool make_address(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::send(fd, data, size, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

TerminalLink::~TerminalLink() { close(0); }

bool TerminalLink::listen(std::string& why) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/mipsx-dap-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    why = translate_format("cannot make a directory for the terminal's socket: {0}", {system_error_text(errno)});
    return false;
  }
  directory_ = pattern;
  path_ = directory_ + "/terminal";
  sockaddr_un address;
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (!make_address(path_, address) || listen_fd_ < 0 ||
      bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 1) != 0) {
    why = translate_format("cannot make the terminal's socket '{0}': {1}", {path_, system_error_text(errno)});
    close(0);
    return false;
  }
  return true;
}

bool TerminalLink::accept_ready() {
  if (fd_ >= 0) return true;
  if (listen_fd_ < 0) return false;
  const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return false;
  fd_ = fd;
  // One relay: the socket is not needed any more.
  ::close(listen_fd_);
  listen_fd_ = -1;
  unlink(path_.c_str());
  rmdir(directory_.c_str());
  directory_.clear();
  return true;
}

void TerminalLink::wait_for_relay(int timeout_ms) {
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) > 0 && (fds[1].revents & POLLIN) != 0) {
    char drained[64];
    while (::read(wake_fd_, drained, sizeof drained) > 0) {
    }
  }
}

bool TerminalLink::wait_for(short events) {
  for (;;) {
    pollfd fds[2] = {{fd_, events, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = poll(fds, wake_fd_ >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (fds[0].revents != 0) return true;
    if (wake_fd_ >= 0 && (fds[1].revents & POLLIN) != 0) {
      char drained[64];
      while (::read(wake_fd_, drained, sizeof drained) > 0) {
      }
      if (on_wake_ && on_wake_()) return false;
    }
  }
}

bool TerminalLink::flush_now() {
  while (fd_ >= 0 && !pending_.empty()) {
    const ssize_t wrote = ::send(fd_, pending_.data(), pending_.size(), MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (wrote <= 0) {
      // The relay is gone (its terminal closed): output has nowhere to go.
      pending_.clear();
      return false;
    }
    pending_.erase(0, static_cast<std::size_t>(wrote));
  }
  return true;
}

void TerminalLink::write(const char* data, std::size_t size) {
  if (fd_ < 0) return;
  pending_.append(data, size);
  while (flush_now() && pending_.size() > MAX_PENDING) {
    if (!wait_for(POLLOUT)) {
      pending_.clear();
      return;
    }
  }
}

std::size_t TerminalLink::read(char* buffer, std::size_t capacity) {
  while (fd_ >= 0) {
    const ssize_t got = ::recv(fd_, buffer, capacity, 0);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got == 0) return 0;  // the relay's input has ended
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return 0;
    // Whatever the program printed must be in the terminal before it waits.
    flush_now();
    if (!wait_for(POLLIN)) return 0;
  }
  return 0;
}

void TerminalLink::close(int timeout_ms) {
  if (fd_ >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (flush_now() && !pending_.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd out = {fd_, POLLOUT, 0};
      if (left.count() <= 0 || poll(&out, 1, static_cast<int>(left.count())) <= 0) break;
    }
    ::close(fd_);
    fd_ = -1;
  }
  pending_.clear();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
  if (!directory_.empty()) {
    unlink(path_.c_str());
    rmdir(directory_.c_str());
    directory_.clear();
  }
}

int terminal_relay(const std::string& socket_path) {
  sockaddr_un address;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || !make_address(socket_path, address) ||
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const std::string why = system_error_text(errno);
    std::fprintf(stderr, "mipsx: %s\n",
                 translate_format("cannot reach the debug adapter at '{0}': {1}", {socket_path, why}).c_str());
    return 1;
  }
  // Standard input to the adapter until it ends (then the adapter sees the
  // end of the program's input); the adapter's bytes to standard output
  // until it closes the connection, when the program has ended.
  bool input_open = true;
  char chunk[1 << 16];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {input_open ? 0 : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i) out_char(chunk[i]);
      out_flush();
    }
    if (input_open && fds[1].revents != 0) {
      const ssize_t got = ::read(0, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || !write_all(fd, chunk, static_cast<std::size_t>(got))) {
        shutdown(fd, SHUT_WR);
        input_open = false;
      }
    }
  }
  ::close(fd);
  return 0;
}

}  // namespace mipsx::dap
