// The program's terminal in an editor. For a launch with the console
// "integratedTerminal" or "externalTerminal" the adapter asks the editor
// (the runInTerminal request) to run `mipsx dap --terminal SOCKET` in a
// terminal. That relay connects back over a Unix socket in a directory of
// its own (mode 0700) and copies its standard input to the socket and the
// socket to its standard output, so the program reads what is typed there
// and prints there. The adapter's side never blocks its message loop for
// long: a wait for input (or for a relay that is slow to take output) also
// ends when the adapter is woken (a pause, terminate or disconnect) and
// the owner says to stop.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace mipsx::dap {

class TerminalLink {
 public:
  TerminalLink() = default;
  ~TerminalLink();
  TerminalLink(const TerminalLink&) = delete;
  TerminalLink& operator=(const TerminalLink&) = delete;

  // Makes the socket that the relay connects to; false and why on failure.
  bool listen(std::string& why);
  const std::string& socket_path() const { return path_; }
  // Takes the relay's connection if it has come (without waiting); true
  // once connected. The socket's file goes as soon as it is taken.
  bool accept_ready();
  bool connected() const { return fd_ >= 0; }
  // Waits at most timeout_ms for the relay to connect or for the wake (the
  // wake's bytes are taken; on_wake is not asked).
  void wait_for_relay(int timeout_ms);

  // While waiting: wake_fd becomes readable when the owner may want to
  // stop; on_wake (after the byte is taken) says whether to stop.
  void set_wake(int wake_fd, std::function<bool()> on_wake) {
    wake_fd_ = wake_fd;
    on_wake_ = std::move(on_wake);
  }

  // The program's output: queued and written as far as the relay takes it
  // now; with more than a MiB waiting, waits until the relay has taken
  // some (or the owner stops it, which drops what waits).
  void write(const char* data, std::size_t size);
  // The program's input: at most capacity bytes, waiting until some come;
  // 0 when the relay's input has ended, the relay is gone or the owner
  // stopped the wait.
  std::size_t read(char* buffer, std::size_t capacity);
  // Writes what is queued (waiting at most timeout_ms for the relay) and
  // closes the connection, which ends the relay.
  void close(int timeout_ms);

 private:
  // Waits for events on the connection or for the wake; false when the
  // owner stops the wait (or the connection fails).
  bool wait_for(short events);
  bool flush_now();  // false once the relay is gone

  int listen_fd_ = -1;
  int fd_ = -1;
  std::string directory_, path_;
  std::string pending_;  // output the relay has not taken yet
  int wake_fd_ = -1;
  std::function<bool()> on_wake_;
};

// mipsx dap --terminal SOCKET: the relay (see above); the process status.
int terminal_relay(const std::string& socket_path);

}  // namespace mipsx::dap
