#include "dap/adapter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "io/messages.h"
#include "io/translation.h"
#include "isa/machine.h"
#include "io/console_io.h"
#include "session/file_text.h"

namespace mipsx::dap {

namespace {

using session::StopInfo;
using session::StopReason;

constexpr int THREAD_ID = 1;
constexpr int FRAME_ID = 1;
constexpr int REGISTERS_REFERENCE = 1;
// Instructions run between two looks at the requests while the program
// runs freely: about a millisecond of translated code.
constexpr int64_t RUN_SLICE = 1'000'000;
// How long a launch with a terminal waits for the relay to connect back,
// and how long the end of the program waits for it to take the last output.
constexpr std::chrono::seconds TERMINAL_WAIT{30};
constexpr int TERMINAL_CLOSE_MS = 2000;
// The most instructions one disassemble request may ask for.
constexpr int64_t MAX_DISASSEMBLE = 65536;
// The largest program source and input file a launch reads: far more than
// any real one needs, and the same limits as mipsx run's.
constexpr std::size_t MAX_SOURCE_BYTES = std::size_t{16} << 20;
constexpr std::size_t MAX_INPUT_BYTES = std::size_t{16} << 20;


// A memory reference as this adapter hands them out: "0x" and four digits.
std::string memory_reference(uint32_t address) { return "0x" + hex(address, 4); }

// A register's value as the variables and evaluate show it: signed
// decimal, then the word in hex as the dialect writes it.
std::string word_text(uint32_t value) {
  return std::to_string(static_cast<int32_t>(value)) + " (&" + hex(value, 8) + ")";
}

// A number from the client held far enough inside int64_t that adding an
// address or another such number cannot overflow; beyond memory either way.
int64_t bounded(int64_t value) {
  constexpr int64_t limit = int64_t{1} << 40;
  return std::clamp(value, -limit, limit);
}

// An address as the responses write it: "0x" and at least four hex digits;
// one below 0 (nothing is there) in decimal, as the protocol reads an
// address without "0x".
std::string wide_address(Wide value) {
  if (value < 0) {
    const auto magnitude = static_cast<unsigned __int128>(-value);
    std::string digits;
    for (unsigned __int128 v = magnitude; v != 0; v /= 10) digits.insert(digits.begin(), static_cast<char>('0' + v % 10));
    return "-" + digits;
  }
  const auto v = static_cast<unsigned __int128>(value);
  const auto high = static_cast<uint64_t>(v >> 64);
  const auto low = static_cast<uint64_t>(v);
  return "0x" + (high != 0 ? hex(high, 1) + hex(low, 16) : hex(low, 4));
}

// A count for a response: JSON holds any count up to 2^64 - 1.
json wide_count(Wide value) { return static_cast<uint64_t>(value); }

std::string base64(const std::vector<uint8_t>& bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const uint32_t group =
        static_cast<uint32_t>(bytes[i]) << 16 | (left > 1 ? bytes[i + 1] << 8 : 0) | (left > 2 ? bytes[i + 2] : 0);
    text += digits[group >> 18 & 63];
    text += digits[group >> 12 & 63];
    text += left > 1 ? digits[group >> 6 & 63] : '=';
    text += left > 2 ? digits[group & 63] : '=';
  }
  return text;
}

// The bytes of base64 text; nullopt when it is not base64.
std::optional<std::vector<uint8_t>> from_base64(std::string_view text) {
  std::vector<uint8_t> bytes;
  uint32_t group = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (const char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+' || c == '-')
      value = 62;
    else if (c == '/' || c == '_')
      value = 63;
    else if (c == '=') {
      ++padding;
      continue;
    } else
      return std::nullopt;
    if (padding != 0) return std::nullopt;  // data after the padding
    group = group << 6 | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>(group >> bits));
      group &= (1u << bits) - 1;
    }
  }
  if (padding > 2 || bits >= 6) return std::nullopt;
  return bytes;
}

// Reads a whole file that a launch names, without ever waiting for it: a
// launch is answered while the reading thread serves the editor, and a
// FIFO that no one writes (or a terminal) would hold the adapter for good.
// Regular files are read; character devices only as far as they answer at
// once (/dev/null is empty); FIFOs and sockets are refused. Stops at limit
// bytes, so /dev/zero or a huge file is an error, not an endless read.
// False with why (without the file's name) when it cannot be read.
bool read_launch_file(const std::string& path, std::size_t limit, std::string& bytes, std::string& why) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = session::error_text(errno);
    return false;
  }
  struct stat status {};
  bool ok = fstat(fd, &status) == 0;
  if (!ok) why = session::error_text(errno);
  if (ok && S_ISDIR(status.st_mode)) {
    why = session::error_text(EISDIR);
    ok = false;
  } else if (ok && !S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
    why = S_ISFIFO(status.st_mode) ? translate("a FIFO, which the adapter would have to wait for: give a regular file")
                                   : translate("not a regular file, which the adapter would have to wait for: give a "
                                               "regular file");
    ok = false;
  }
  bytes.clear();
  char chunk[1 << 16];
  while (ok) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = errno == EAGAIN || errno == EWOULDBLOCK
                ? std::string(translate("a device that has nothing to read yet, which the adapter would have to wait for"))
                : session::error_text(errno);
      ok = false;
    } else if (got == 0) {
      break;
    } else if (bytes.size() + static_cast<std::size_t>(got) > limit) {
      why = translate_format("larger than {0} MiB, more than any program needs", {std::to_string(limit >> 20)});
      ok = false;
    } else {
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  if (!ok) bytes.clear();
  return ok;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// The address a memory request names: a memory reference (a number as
// parse_number reads it) and an offset, exactly; false (and why) when the
// reference is missing or no number.
bool memory_start(const MemoryStart& at, Wide& start, std::string& why) {
  if (!at.reference) {
    why = translate("the request needs a 'memoryReference'");
    return false;
  }
  const std::optional<uint32_t> base = session::parse_number(*at.reference);
  if (!base) {
    why = translate_format("not a memory reference: '{0}'", {*at.reference});
    return false;
  }
  start = Wide{*base} + at.offset.value_or(0);
  return true;
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code error_a, error_b;
  const std::filesystem::path pa = std::filesystem::weakly_canonical(a, error_a);
  const std::filesystem::path pb = std::filesystem::weakly_canonical(b, error_b);
  if (error_a || error_b) return a == b;
  return pa == pb;
}

// The length of a UTF-8 sequence from its first byte (1 for anything that
// cannot start one).
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xf0 && lead < 0xf8) return 4;
  if (lead >= 0xe0) return lead < 0xf0 ? 3 : 1;
  if (lead >= 0xc0) return 2;
  return 1;
}

}  // namespace

// ---- Requests ----

const DebugAdapter::Route DebugAdapter::routes[] = {
    {"initialize", typed<&DebugAdapter::initialize>, Phase::fresh, false},
    {"launch", typed<&DebugAdapter::launch>, Phase::initialized, false},
    {"setBreakpoints", typed<&DebugAdapter::set_breakpoints>, Phase::configuring, true},
    {"setInstructionBreakpoints", typed<&DebugAdapter::set_instruction_breakpoints>, Phase::configuring, true},
    {"setExceptionBreakpoints", typed<&DebugAdapter::set_exception_breakpoints>, Phase::configuring, true},
    {"dataBreakpointInfo", typed<&DebugAdapter::data_breakpoint_info>, Phase::configuring, false},
    {"setDataBreakpoints", typed<&DebugAdapter::set_data_breakpoints>, Phase::configuring, true},
    {"configurationDone", typed<&DebugAdapter::configuration_done>, Phase::configuring, false},
    {"threads", typed<&DebugAdapter::threads>, Phase::initialized, true},
    {"stackTrace", typed<&DebugAdapter::stack_trace>, Phase::started, false},
    {"scopes", typed<&DebugAdapter::scopes>, Phase::started, false},
    {"variables", typed<&DebugAdapter::variables>, Phase::started, false},
    {"setVariable", typed<&DebugAdapter::set_variable>, Phase::started, false},
    {"continue", typed<&DebugAdapter::continue_>, Phase::started, false},
    {"next", typed<&DebugAdapter::next>, Phase::started, false},
    {"stepIn", typed<&DebugAdapter::step_in>, Phase::started, false},
    {"stepOut", typed<&DebugAdapter::step_out>, Phase::started, false},
    {"stepBack", typed<&DebugAdapter::step_back>, Phase::started, false},
    {"reverseContinue", typed<&DebugAdapter::reverse_continue>, Phase::started, false},
    {"pause", typed<&DebugAdapter::pause>, Phase::started, true},
    {"readMemory", typed<&DebugAdapter::read_memory>, Phase::started, false},
    {"writeMemory", typed<&DebugAdapter::write_memory>, Phase::started, false},
    {"disassemble", typed<&DebugAdapter::disassemble>, Phase::started, false},
    {"evaluate", typed<&DebugAdapter::evaluate>, Phase::started, false},
    {"disconnect", typed<&DebugAdapter::disconnect>, Phase::fresh, true},
    {"terminate", typed<&DebugAdapter::terminate>, Phase::initialized, true},
};

DebugAdapter::DebugAdapter() {
  if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  // A wait for the terminal ends for a terminate or disconnect; a pause
  // waits for the input (the instruction that reads it cannot be undone)
  // and says so.
  terminal_.set_wake(wake_[0], [this] {
    if (pauses_arrived_.load() > pauses_noted_) note_waiting_pause();
    return ending();
  });
  // A pause, terminate or disconnect (or the end of the input) stops a run
  // in progress at once, even one that the main thread is not slicing.
  // Every message wakes a wait for the terminal (which goes on unless it
  // ends the session).
  reader_ = std::make_unique<MessageReader>(STDIN_FILENO, [this](const json& message) {
    const auto wake = [this] {
      const char byte = 0;
      if (wake_[1] >= 0 && write(wake_[1], &byte, 1) < 0) {
        // A full pipe has a wake waiting already.
      }
    };
    if (message.is_null()) {
      ++endings_arrived_;
      session_.request_pause();
      wake();
      return;
    }
    if (!message.is_object()) return wake();
    const auto command = message.find("command");
    if (command == message.end() || !command->is_string()) return wake();
    const std::string& name = command->get_ref<const std::string&>();
    if (name == "terminate" || name == "disconnect") ++endings_arrived_;
    if (name == "pause") ++pauses_arrived_;
    if (name == "pause" || name == "terminate" || name == "disconnect") session_.request_pause();
    wake();
  });
}

DebugAdapter::~DebugAdapter() {
  reader_.reset();
  terminal_.close(0);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

int DebugAdapter::serve() {
  while (!quit_) {
    if (!running_) pause_unanswered_ = false;
    // While a pause request is still to be taken, nothing runs: the next
    // message is that request, or one that came before it.
    if (running_ && !pause_unanswered_) {
      const StopInfo stop = session_.resume(RUN_SLICE);
      if (stop.reason == StopReason::pause && !ending()) {
        // Stopped by a pause request that is still to be taken: its
        // response goes first, then the stopped event (After::pause_stop).
        pause_unanswered_ = true;
        continue;
      }
      if (stop.reason != StopReason::slice) {
        running_ = false;
        report_stop(stop);
      } else {
        send_output(false);
        send_run_notes();
      }
      while (!quit_) {
        std::optional<Incoming> in = reader_->poll();
        if (!in) break;
        take(*in);
      }
    } else if (phase_ == Phase::launching) {
      // Waiting for the relay in the editor's terminal to connect, while
      // the requests are answered.
      if (terminal_.accept_ready())
        finish_launch();
      else if (std::chrono::steady_clock::now() > terminal_deadline_)
        fail_launch(translate_format("the program's terminal did not connect back within {0} s",
                                     {std::to_string(TERMINAL_WAIT.count())}));
      else if (std::optional<Incoming> in = reader_->poll())
        take(*in);
      else
        terminal_.wait_for_relay(20);  // every message wakes it
    } else {
      take(reader_->wait());
    }
  }
  return 0;
}

void DebugAdapter::take(const Incoming& in) {
  switch (in.kind) {
    case Incoming::Kind::end:
      quit_ = true;
      return;
    case Incoming::Kind::bad_frame:
      writer_.error(0, "", in.error);
      return;
    case Incoming::Kind::message:
      dispatch(in.message);
      return;
  }
}

void DebugAdapter::dispatch(const json& message) {
  std::string command;
  if (message.is_object()) {
    const auto found = message.find("command");
    if (found != message.end() && found->is_string()) command = found->get<std::string>();
  }
  if (message.is_object() && message.value("type", json()) == "response" && take_response(message)) return;
  const bool ends = command == "terminate" || command == "disconnect";
  if (ends) ++endings_taken_;
  // A refused terminate leaves nothing to interrupt: the pause it asked
  // for must not stop the next run.
  if (!answer(message, command) && ends && !ending()) session_.clear_pause();
}

bool DebugAdapter::answer(const json& message, const std::string& command) {
  if (!message.is_object()) {
    writer_.error(0, "", translate("a message must be a JSON object"));
    return false;
  }
  const auto command_member = message.find("command");
  const auto seq_member = message.find("seq");
  if (seq_member == message.end() || !seq_member->is_number_integer()) {
    writer_.error(0, command, translate("the message has no whole number 'seq'"));
    return false;
  }
  const int64_t seq = seq_member->get<int64_t>();
  const auto type = message.find("type");
  if (type == message.end() || !type->is_string() || *type != "request") {
    writer_.error(seq, command, translate("only requests are taken here (\"type\": \"request\")"));
    return false;
  }
  if (command_member == message.end() || !command_member->is_string()) {
    writer_.error(seq, command, translate("the request has no 'command'"));
    return false;
  }
  static const json no_arguments = json::object();
  const auto arguments = message.find("arguments");
  const bool has_arguments = arguments != message.end() && !arguments->is_null();
  if (has_arguments && !arguments->is_object()) {
    writer_.error(seq, command, translate("'arguments' must be an object"));
    return false;
  }
  const json& args = has_arguments ? *arguments : no_arguments;

  const Route* route = nullptr;
  for (const Route& r : routes)
    if (command == r.command) route = &r;
  if (route == nullptr) {
    writer_.error(seq, command, translate_format("unknown request '{0}'", {command}));
    return false;
  }
  if (phase_ < route->earliest) {
    const char* why = phase_ == Phase::fresh ? translate("the session is not initialized yet (initialize first)")
                      : phase_ == Phase::initialized ? translate("no program has been launched yet")
                      : phase_ == Phase::launching
                          ? translate("the program is being launched: its terminal is starting")
                          : translate("the program has not started yet (configurationDone first)");
    writer_.error(seq, command, std::string(why));
    return false;
  }
  // After a failed launch there is no program to configure, run or show.
  if (route->earliest >= Phase::configuring && !launched_) {
    writer_.error(seq, command, translate("there is no program: its launch failed"));
    return false;
  }
  if (running_ && !route->while_running) {
    writer_.error(seq, command, translate("the program is running (pause it first)"));
    return false;
  }

  Reply reply;
  current_seq_ = seq;
  try {
    route->handler(*this, args, reply);
  } catch (const json::exception& e) {  // nlohmann::json's own, for a value of an unexpected type
    reply.fail(translate_format("bad arguments: {0}", {e.what()}));
  }
  const After after = after_;
  after_ = After::nothing;
  if (reply.failed)
    writer_.error(seq, command, reply.error);
  else if (!reply.deferred)
    writer_.response(seq, command, std::move(reply.body));
  act_after(after);
  return !reply.failed;
}

void DebugAdapter::act_after(After after) {
  switch (after) {
    case After::nothing:
      return;
    case After::initialized:
      writer_.event("initialized");
      return;
    case After::entry_stop:
      report_stop(session_.last_stop());
      return;
    case After::resume:
      if (session_.ended())
        end_program(session_.last_stop().exit_status);
      else
        running_ = true;
      return;
    case After::next:
    case After::step_in:
    case After::step_out: {
      if (session_.ended()) {
        end_program(session_.last_stop().exit_status);
        return;
      }
      // A next over a call (or a step out) runs in slices as continue does
      // (serve takes it up), so that requests, a pause among them, are
      // taken meanwhile.
      const StopInfo stop = after == After::next       ? session_.next(1, RUN_SLICE)
                            : after == After::step_out ? session_.finish(RUN_SLICE)
                                                       : session_.step();
      if (stop.reason == StopReason::slice)
        running_ = true;
      else if (stop.reason == StopReason::pause && !ending())
        running_ = pause_unanswered_ = true;  // reported once the pause request is answered
      else
        report_stop(stop);
      return;
    }
    case After::step_back:
    case After::reverse_continue: {
      const StopInfo stop = after == After::step_back ? session_.reverse_next() : session_.reverse_continue();
      if (session_.output_hidden() > 0)
        writer_.event("output", {{"category", "console"},
                                 {"output", translate_format("(The program's output after this instant, {0} bytes, is "
                                                             "hidden; going forward writes it again.)\n",
                                                             {std::to_string(session_.output_hidden())})}});
      report_stop(stop);
      return;
    }
    case After::pause_stop:
      // Between two slices: the pause stops the run (and an unfinished
      // next) where it is.
      session_.request_pause();
      running_ = false;
      report_stop(session_.resume(0));
      return;
    case After::failed_load:
      end_program(1);
      return;
    case After::terminated:
      terminal_.close(TERMINAL_CLOSE_MS);
      if (!terminated_sent_) {
        send_output(true);
        writer_.event("terminated");
        terminated_sent_ = true;
      }
      running_ = false;
      phase_ = Phase::ended;
      return;
    case After::quit:
      quit_ = true;
      return;
  }
}

// ---- The program ----

bool DebugAdapter::program_can_go_on(Reply& reply) const {
  if (phase_ == Phase::ended) {
    reply.fail(translate("the program has ended"));
    return false;
  }
  return true;
}

// What the run did in vain (a word that is no instruction, a port used the
// wrong way round, the end of the input read), as mipsx run tells it on
// standard error, each once.
void DebugAdapter::send_run_notes() {
  const session::Assembly* assembly = session_.assembly();
  if (assembly == nullptr) return;
  for (const session::RunNote& note : session_.take_run_notes())
    writer_.event("output", {{"category", "stderr"}, {"output", session::format_run_note(*assembly, note)}});
}

void DebugAdapter::report_stop(const StopInfo& stop) {
  send_output(false);
  send_run_notes();
  json body = {{"threadId", THREAD_ID}, {"allThreadsStopped", true}};
  switch (stop.reason) {
    case StopReason::slice:
    case StopReason::input:  // the page's console alone waits for input
      return;
    case StopReason::exited:
      end_program(0);
      return;
    case StopReason::fault:
    case StopReason::step_limit: {
      send_output(true);
      // As mipsx run reports it: at the source line of the instruction.
      const session::Assembly& assembly = *session_.assembly();
      const session::Diagnostic where = stop.reason == StopReason::fault
                                            ? session::fault_diagnostic(assembly, stop.fault)
                                            : session::step_limit_diagnostic(assembly, max_steps_, stop.pc);
      writer_.event("output", {{"category", "stderr"}, {"output", session::format_diagnostic(where, &assembly)}});
      // Without debugging the program ends there, as mipsx run ends it.
      if (no_debug_) return end_program(stop.exit_status);
      body["reason"] = "exception";
      body["description"] = stop.reason == StopReason::fault ? translate("Fault") : translate("Step limit");
      body["text"] = stop.fault_message;
      break;
    }
    case StopReason::pause:
      if (ending()) return;  // the request that ends the session is still to be taken
      body["reason"] = "pause";
      break;
    case StopReason::breakpoint: {
      bool by_instruction = false;
      for (int id : instruction_breakpoints_) by_instruction = by_instruction || id == stop.breakpoint_id;
      body["reason"] = by_instruction ? "instruction breakpoint" : "breakpoint";
      body["hitBreakpointIds"] = json::array({stop.breakpoint_id});
      if (std::find(regs_breakpoints_.begin(), regs_breakpoints_.end(), stop.breakpoint_id) != regs_breakpoints_.end())
        body["description"] = translate("Breakpoint at .regs");
      break;
    }
    case StopReason::entry:
      body["reason"] = "entry";
      break;
    case StopReason::step:
      body["reason"] = "step";
      if (stop.history_start) body["description"] = translate("No more reverse-execution history");
      break;
    case StopReason::watch:
      body["reason"] = "data breakpoint";
      body["hitBreakpointIds"] = json::array({stop.watch_id});
      body["description"] = translate("Data breakpoint");
      body["text"] =
          stop.watch_register < 0
              ? translate_format("the word at {0} changed from {1} to {2}",
                                 {memory_reference(stop.watch_address), word_text(stop.old_value),
                                  word_text(stop.new_value)})
              : translate_format("{0} changed from {1} to {2}", {session::register_name(stop.watch_register),
                                                                  word_text(stop.old_value), word_text(stop.new_value)});
      break;
  }
  writer_.event("stopped", std::move(body));
}

void DebugAdapter::end_program(int status) {
  send_output(true);
  terminal_.close(TERMINAL_CLOSE_MS);  // the relay ends: the program will not print again
  running_ = false;
  phase_ = Phase::ended;
  writer_.event("exited", {{"exitCode", status}});
  if (!terminated_sent_) writer_.event("terminated");
  terminated_sent_ = true;
}

// Sends what the program printed as one output event. Unless everything
// goes, a UTF-8 sequence cut at the end waits for its other bytes.
void DebugAdapter::send_output(bool everything) {
  std::size_t cut = output_.size();
  if (!everything) {
    for (std::size_t back = 1; back <= 3 && back <= output_.size(); ++back) {
      const auto byte = static_cast<unsigned char>(output_[output_.size() - back]);
      if ((byte & 0xc0) == 0x80) continue;  // a continuation byte: look further back
      if (utf8_length(byte) > back) cut = output_.size() - back;
      break;
    }
  }
  if (cut == 0) return;
  writer_.event("output", {{"category", "stdout"}, {"output", output_.substr(0, cut)}});
  output_.erase(0, cut);
}

bool DebugAdapter::take_response(const json& message) {
  const auto answered = message.find("request_seq");
  if (terminal_request_ == 0 || answered == message.end() || *answered != terminal_request_) return false;
  terminal_request_ = 0;
  if (phase_ == Phase::launching && message.value("success", json()) != true) {
    const json text = message.value("message", json());
    fail_launch(text.is_string() ? translate_format("the editor could not run the program's terminal: {0}",
                                                    {text.get<std::string>()})
                                 : std::string(translate("the editor could not run the program's terminal")));
  }
  return true;
}

void DebugAdapter::finish_launch() {
  launched_ = true;
  phase_ = Phase::configuring;
  writer_.response(launch_seq_, "launch");
  writer_.event("initialized");
}

void DebugAdapter::fail_launch(const std::string& why) {
  terminal_.close(0);
  writer_.error(launch_seq_, "launch", why);
  end_program(1);
}

void DebugAdapter::note_waiting_pause() {
  pauses_noted_ = pauses_arrived_.load();
  writer_.event("output", {{"category", "console"},
                           {"output", translate("The program is waiting for input in its terminal: it pauses once it has "
                                                "read what is typed there.\n")}});
}

json DebugAdapter::source_json() const { return {{"name", program_name_}, {"path", program_path_}}; }

// ---- Handlers ----

void DebugAdapter::initialize(const InitializeArguments& args, Reply& reply) {
  if (phase_ != Phase::fresh) return reply.fail(translate("initialize was already sent"));
  const auto& [lines_from_1, columns_from_1, runs_terminals, locale] = args;
  // The editor's language over the environment's, for the messages.
  if (locale) set_language(language_named(*locale).value_or(Language::english));
  client_runs_terminals_ = runs_terminals.value_or(false);
  line_base_ = lines_from_1.value_or(true) ? 1 : 0;
  column_base_ = columns_from_1.value_or(true) ? 1 : 0;
  phase_ = Phase::initialized;
  reply.body = {
      {"supportsConfigurationDoneRequest", true},
      {"supportsStepBack", true},
      {"supportsWriteMemoryRequest", true},
      {"supportsConditionalBreakpoints", true},
      {"supportsSetVariable", true},
      {"supportsReadMemoryRequest", true},
      {"supportsDisassembleRequest", true},
      {"supportsInstructionBreakpoints", true},
      {"supportsDataBreakpoints", true},
      {"supportsTerminateRequest", true},
      {"supportsEvaluateForHovers", true},
  };
}

void DebugAdapter::launch(const LaunchArguments& args, Reply& reply) {
  if (phase_ != Phase::initialized) return reply.fail(translate("a program was already launched"));
  auto [program, input, console, stop_on_entry, max_steps, no_debug] = args;
  if (!program || program->empty()) return reply.fail(translate("launch needs 'program', the path of the source"));
  if (input && input->empty()) input.reset();  // "stdin": "" is no input file, as leaving it out
  if (max_steps && *max_steps < 0) return reply.fail(translate("'maxSteps' must not be negative"));
  // Where the program's input and output go: the debug console (and the
  // stdin file), or a terminal that the editor runs.
  const std::string where = console.value_or("internalConsole");
  if (where != "internalConsole" && where != "integratedTerminal" && where != "externalTerminal")
    return reply.fail(translate("'console' must be \"internalConsole\", \"integratedTerminal\" or \"externalTerminal\""));
  use_terminal_ = where != "internalConsole";
  if (use_terminal_ && !client_runs_terminals_)
    return reply.fail(translate("this editor runs no terminal for the adapter (supportsRunInTerminalRequest): use "
                                "the console \"internalConsole\" and 'stdin'"));
  if (use_terminal_ && input)
    return reply.fail(translate("'stdin' and a terminal both give the program's input: leave out one of them"));

  session::SessionOptions options;
  options.output = [this](const char* data, std::size_t size) { output_.append(data, size); };
  // A limit beyond int64_t (2^63 steps and more) is one that no run reaches.
  options.max_steps = max_steps ? static_cast<int64_t>(std::min<Wide>(*max_steps, INT64_MAX)) : -1;
  max_steps_ = options.max_steps;
  // The client finds the source by its path: an absolute one, whatever
  // directory the adapter was started in.
  std::error_code absolute_error;
  const std::filesystem::path absolute = std::filesystem::absolute(*program, absolute_error);
  program_path_ = absolute_error ? *program : absolute.lexically_normal().string();
  program_name_ = std::filesystem::path(*program).filename().string();
  no_debug_ = no_debug.value_or(false);
  stop_on_entry_ = stop_on_entry.value_or(false) && !no_debug_;
  phase_ = Phase::ended;  // unless the load below succeeds
  after_ = After::failed_load;

  // The source and the input are read here, whole, by a read that cannot
  // wait (read_launch_file); the session assembles the text and the
  // program reads the input from memory.
  std::string source, why;
  if (!read_launch_file(*program, MAX_SOURCE_BYTES, source, why)) {
    const std::string text = *program + ": " + shown_text(MessageId::cannot_open_file) + ": " + why;
    writer_.event("output", {{"category", "stderr"}, {"output", *program + ":" + translate(" error: ") + text.substr(program->size() + 2) + "\n"}});
    return reply.fail(text);
  }
  input_bytes_.clear();
  input_at_ = 0;
  if (input && !read_launch_file(*input, MAX_INPUT_BYTES, input_bytes_, why))
    return reply.fail(translate_format("cannot read input file '{0}': {1}", {*input, why}));
  // none: the program's input is empty
  options.input = [this](char* buffer, std::size_t capacity) -> std::size_t {
    const std::size_t n = std::min(capacity, input_bytes_.size() - input_at_);
    std::memcpy(buffer, input_bytes_.data() + input_at_, n);
    input_at_ += n;
    return n;
  };
  if (use_terminal_) {
    options.output = [this](const char* data, std::size_t size) { terminal_.write(data, size); };
    options.input = [this](char* buffer, std::size_t capacity) -> std::size_t {
      out_flush();  // what the program printed is in the terminal before it waits there
      return terminal_.read(buffer, capacity);
    };
  }

  const bool loaded = session_.load_text(*program, source, options);
  const session::Assembly* assembly = session_.assembly();
  if (assembly != nullptr) {
    for (const session::Diagnostic& d : assembly->diagnostics())
      writer_.event("output", {{"category", "stderr"}, {"output", session::format_diagnostic(d, assembly)}});
  }
  if (!loaded) {
    why = session_.load_error();
    if (why.empty() && assembly != nullptr && !assembly->diagnostics().empty()) {
      // The first error found (warnings and later errors are in the output).
      const auto& all = assembly->diagnostics();
      const auto first = std::find_if(all.begin(), all.end(), [assembly](const session::Diagnostic& d) {
        return d.severity == session::Severity::error &&
               (!d.position || !assembly->first_error() || (d.position->line == assembly->first_error()->line &&
                                                            d.position->column == assembly->first_error()->column));
      });
      const session::Diagnostic& last = first == all.end() ? all.back() : *first;
      why = last.file + ":" +
            (last.position ? std::to_string(last.position->line) + ":" + std::to_string(last.position->column) + ": "
                           : std::string(" ")) +
            last.message;
    }
    return reply.fail(why.empty() ? translate_format("{0} could not be loaded", {*program}) : why);
  }
  // The program's .regs lines stop it, as in the tool's own debug console
  // (breakpoints of the adapter's, which setBreakpoints leaves alone).
  if (!no_debug_) regs_breakpoints_ = session_.add_regs_breakpoints();
  if (use_terminal_) {
    // The launch is answered once the relay in the terminal has connected
    // (serve waits for it); the editor runs it on this request.
    if (!terminal_.listen(why)) return reply.fail(why);
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string mipsx = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : "mipsx";
    terminal_request_ = writer_.request(
        "runInTerminal", {{"kind", where == "integratedTerminal" ? "integrated" : "external"},
                          {"title", "mips: " + program_name_},
                          {"cwd", std::filesystem::path(program_path_).parent_path().string()},
                          {"args", json::array({mipsx, "dap", "--terminal", terminal_.socket_path()})}});
    launch_seq_ = current_seq_;
    terminal_deadline_ = std::chrono::steady_clock::now() + TERMINAL_WAIT;
    phase_ = Phase::launching;
    after_ = After::nothing;
    reply.deferred = true;
    return;
  }
  launched_ = true;
  phase_ = Phase::configuring;
  after_ = After::initialized;
}

// The one path of every set...Breakpoints request: the request's
// "breakpoints" replace the ones the last request of its kind placed
// (their ids in ids). locate reads where one of them stops (or says why it
// cannot be placed); each may have a condition, but a data breakpoint
// none. In a run without debugging none is placed.
void DebugAdapter::replace_breakpoints(const BreakpointsArguments& args, std::vector<int>& ids, const Locate& locate,
                                       Reply& reply) {
  const json* wanted = &args.breakpoints;

  for (int id : ids) session_.remove_breakpoint(id);
  ids.clear();
  json placed = json::array();
  for (const json& b : *wanted) {
    json result = {{"verified", false}};
    std::optional<std::string> condition_text;
    std::optional<session::Condition> condition;
    std::string error;
    std::optional<Place> place;
    if (!read_arg(b, "condition", condition_text, error)) {
      result["message"] = error;
    } else if (condition_text && !trimmed(*condition_text).empty() &&
               !(condition = session::parse_condition(*condition_text, &error))) {
      result["message"] = translate_format("condition: {0}", {error});
    } else if (!(place = locate(b, error))) {
      result["message"] = error;
    } else if (condition && place->kind != Place::Kind::code) {
      result["message"] = translate("a data breakpoint takes no condition: it stops at every change");
    } else if (no_debug_) {
      result["message"] = translate("the program runs without debugging: breakpoints do not stop it");
    } else if (const std::string refusal = place->kind == Place::Kind::code ? session_.breakpoint_refusal(place->at) : "";
               !refusal.empty()) {
      result["message"] = refusal;
    } else {
      const int id = place->kind == Place::Kind::code     ? session_.add_breakpoint(place->at, condition)
                     : place->kind == Place::Kind::reg    ? session_.add_watch(static_cast<int>(place->at))
                                                          : session_.add_memory_watch(place->at);
      ids.push_back(id);
      result = {{"id", id}, {"verified", true}};
      // A condition that can never hold is placed all the same, with why.
      if (const std::string never = condition ? session::condition_never_holds(*condition) : ""; !never.empty())
        result["message"] = never;
      if (place->kind == Place::Kind::code) {
        result["instructionReference"] = memory_reference(place->at);
        if (const uint32_t line = session_.line_of(place->at); line != 0) {
          result["line"] = to_client_line(line);
          result["source"] = source_json();
        }
      }
    }
    placed.push_back(std::move(result));
  }
  reply.body = {{"breakpoints", std::move(placed)}};
}

void DebugAdapter::set_breakpoints(const BreakpointsArguments& args, Reply& reply) {
  if (!args.has_source) return reply.fail(translate("setBreakpoints needs 'source'"));
  const std::optional<std::string>& path = args.source_path;
  const bool ours = path && same_file(*path, program_path_);
  replace_breakpoints(
      args, source_breakpoints_,
      [&](const json& b, std::string& why) -> std::optional<Place> {
        std::optional<int64_t> line;
        if (!read_arg(b, "line", line, why)) return std::nullopt;
        if (!line) {
          why = translate("a breakpoint needs a 'line'");
          return std::nullopt;
        }
        if (!ours) {
          why = translate_format("not the program being debugged ({0})", {program_name_});
          return std::nullopt;
        }
        const int64_t source_line = bounded(*line) + 1 - line_base_;
        const std::optional<uint32_t> address = source_line >= 1 && source_line <= UINT32_MAX
                                                    ? session_.pc_of_line(static_cast<uint32_t>(source_line))
                                                    : std::nullopt;
        if (!address) {
          why = translate_format("no instruction on line {0} or after it", {std::to_string(*line)});
          return std::nullopt;
        }
        return Place{Place::Kind::code, *address};
      },
      reply);
}

void DebugAdapter::set_instruction_breakpoints(const BreakpointsArguments& args, Reply& reply) {
  replace_breakpoints(
      args, instruction_breakpoints_,
      [](const json& b, std::string& why) -> std::optional<Place> {
        std::optional<std::string> reference;
        std::optional<Wide> offset;
        if (!read_arg(b, "instructionReference", reference, why) || !read_arg(b, "offset", offset, why))
          return std::nullopt;
        if (!reference) {
          why = translate("a breakpoint needs an 'instructionReference'");
          return std::nullopt;
        }
        const std::optional<uint32_t> base = session::parse_number(*reference);
        if (!base) {
          why = translate_format("not an address: '{0}'", {*reference});
          return std::nullopt;
        }
        const Wide address = Wide{*base} + offset.value_or(0);
        if (address < 0 || address >= MEMORY_SIZE) {
          why = translate("outside memory");
          return std::nullopt;
        }
        return Place{Place::Kind::code, static_cast<uint32_t>(address)};
      },
      reply);
}

// A data breakpoint's dataId: "$R" for a register (from the Registers
// scope or an expression), "*0xADDR" for the word at an address; the
// write access is the only one watched: a change stops the program.
void DebugAdapter::data_breakpoint_info(const DataBreakpointInfoArguments& args, Reply& reply) {
  const auto& [name, reference, as_address, bytes] = args;
  if (!name) return reply.fail(translate("dataBreakpointInfo needs 'name'"));
  if (reference && *reference != REGISTERS_REFERENCE)
    return reply.fail(translate_format("no variables under reference {0}", {std::to_string(*reference)}));
  const std::string text = trimmed(*name);
  // A register from the Registers scope or as "$R"; a word of memory as
  // "*ADDR", "*LABEL", or an address with asAddress.
  const std::optional<int> reg = as_address.value_or(false) ? std::nullopt : session::parse_register(text);
  if (reg && *reg != session::REG_PC) {
    const std::string register_text = session::register_name(*reg);
    reply.body = {{"dataId", register_text},
                  {"description", translate_format("when {0} changes", {register_text})},
                  {"accessTypes", json::array({"write"})},
                  {"canPersist", true}};
    return;
  }
  std::string why;
  std::optional<uint32_t> address;
  if (reg)
    why = translate("$pc changes at every step: step instead");
  else if (reference)
    why = format_message(MessageId::not_a_register, {text});
  else if (!(address = session_.resolve_address(as_address.value_or(false) ? "*" + text : text, &why)))
    why = translate_format("not a register or a word of memory: {0}", {why});
  else if (!text.empty() && text[0] != '*' && !as_address.value_or(false))
    why = translate_format("'{0}' is an address: watch the word there with *{0}", {text});
  else if (*address > MEMORY_SIZE - 4)
    why = translate_format("no whole word at {0}: memory ends at 0xffff", {memory_reference(*address)});
  else if (bytes && (*bytes < 1 || *bytes > 4))
    why = translate("a data breakpoint watches one word: at most 4 bytes");
  if (!why.empty() || !address) {
    reply.body = {{"dataId", nullptr}, {"description", why}};
    return;
  }
  reply.body = {{"dataId", "*" + memory_reference(*address)},
                {"description", translate_format("when the word at {0} changes", {memory_reference(*address)})},
                {"accessTypes", json::array({"write"})},
                {"canPersist", true}};
}

void DebugAdapter::set_data_breakpoints(const BreakpointsArguments& args, Reply& reply) {
  replace_breakpoints(
      args, data_breakpoints_,
      [](const json& b, std::string& why) -> std::optional<Place> {
        std::optional<std::string> data_id, access;
        if (!read_arg(b, "dataId", data_id, why) || !read_arg(b, "accessType", access, why)) return std::nullopt;
        if (!data_id) {
          why = translate("a data breakpoint needs a 'dataId'");
          return std::nullopt;
        }
        if (access && *access != "write") {
          why = translate("only writes are watched (accessType \"write\")");
          return std::nullopt;
        }
        if (data_id->size() > 1 && (*data_id)[0] == '*') {
          const std::optional<uint32_t> address = session::parse_number(data_id->substr(1));
          if (address && *address <= MEMORY_SIZE - 4) return Place{Place::Kind::memory, *address};
        }
        const std::optional<int> reg = session::parse_register(*data_id);
        if (!reg || *reg == session::REG_PC) {
          why = translate_format("not a data breakpoint of this adapter: '{0}'", {*data_id});
          return std::nullopt;
        }
        return Place{Place::Kind::reg, static_cast<uint32_t>(*reg)};
      },
      reply);
}

// No exception filters are offered (a fault always stops the program), but
// some clients send the request anyway, with none.
void DebugAdapter::set_exception_breakpoints(const SetExceptionBreakpointsArguments& args, Reply& reply) {
  const json* filters = &args.filters;
  if (!filters->empty()) return reply.fail(translate("no exception filters are offered: a fault always stops the program"));
  reply.body = {{"breakpoints", json::array()}};
}

void DebugAdapter::configuration_done(const NoArguments&, Reply& reply) {
  if (phase_ != Phase::configuring) return reply.fail(translate("configurationDone was already sent"));
  phase_ = Phase::started;
  after_ = stop_on_entry_ ? After::entry_stop : After::resume;
}

void DebugAdapter::threads(const NoArguments&, Reply& reply) {
  reply.body = {{"threads", json::array({{{"id", THREAD_ID}, {"name", "main"}}})}};
}

// The calls that have not returned, innermost first: the frame where the
// program stands (after a fault, the instruction that faulted), then each
// call (jal, jalr, bgezal) that the frame above runs in. Each is named by
// the label of the function it runs in.
void DebugAdapter::stack_trace(const StackTraceArguments& args, Reply& reply) {
  const auto& [start, levels] = args;
  std::vector<session::BacktraceRow> rows = session_.backtrace();
  if (session_.ended()) {
    rows[0].pc = session_.last_stop().pc;
    rows[0].line = fetchable(rows[0].pc) ? session_.line_of(rows[0].pc) : 0;
  }
  json frames = json::array();
  const auto first = static_cast<std::size_t>(std::clamp<int64_t>(start.value_or(0), 0, static_cast<int64_t>(rows.size())));
  std::size_t last = rows.size();
  if (levels && *levels > 0 && static_cast<uint64_t>(*levels) < last - first) last = first + static_cast<std::size_t>(*levels);
  for (std::size_t i = first; i < last; ++i) {
    const session::BacktraceRow& row = rows[i];
    // The outermost frame runs in no call: it has the program's name; a
    // call to an address without a label, that address.
    std::string name = row.name;
    if (name.empty()) name = row.function == 0 && i + 1 == rows.size() ? program_name_ : memory_reference(row.function);
    json frame = {{"id", static_cast<int64_t>(i) + FRAME_ID},
                  {"name", name},
                  {"instructionPointerReference", memory_reference(row.pc)}};
    const StatementRecord* statement =
        row.pc < MEMORY_SIZE && session_.assembly() != nullptr ? session_.assembly()->statement_at(row.pc) : nullptr;
    if (row.line != 0 && statement != nullptr) {
      frame["source"] = source_json();
      frame["line"] = to_client_line(row.line);
      frame["column"] =
          static_cast<int>(session_.assembly()->position_of(statement->offset).column) - 1 + column_base_;
    } else {
      frame["line"] = 0;
      frame["column"] = 0;
    }
    frames.push_back(std::move(frame));
  }
  reply.body = {{"stackFrames", std::move(frames)}, {"totalFrames", rows.size()}};
}

void DebugAdapter::scopes(const NoArguments&, Reply& reply) {
  reply.body = {{"scopes", json::array({{{"name", translate("Registers")},
                                         {"presentationHint", "registers"},
                                         {"variablesReference", REGISTERS_REFERENCE},
                                         {"namedVariables", session::REGISTER_COUNT},
                                         {"expensive", false}}})}};
}

void DebugAdapter::variables(const VariablesArguments& args, Reply& reply) {
  const auto& [reference, start, count, filter] = args;
  if (reference != REGISTERS_REFERENCE)
    return reply.fail(reference ? translate_format("no variables under reference {0}", {std::to_string(*reference)})
                                : std::string(translate("no variables under reference (none)")));
  json list = json::array();
  const int64_t first = std::max<int64_t>(0, bounded(start.value_or(0)));
  const int64_t last = count && *count > 0 ? std::min<int64_t>(session::REGISTER_COUNT, first + bounded(*count))
                                           : session::REGISTER_COUNT;
  for (int64_t reg = first; reg < last && filter != "indexed"; ++reg) {
    const uint32_t value = session_.register_value(static_cast<int>(reg));
    const std::string name = session::register_name(static_cast<int>(reg));
    json variable = {{"name", name}, {"value", word_text(value)}, {"evaluateName", name}, {"variablesReference", 0}};
    if (value < MEMORY_SIZE) variable["memoryReference"] = memory_reference(value);
    list.push_back(std::move(variable));
  }
  reply.body = {{"variables", std::move(list)}};
}

void DebugAdapter::set_variable(const SetVariableArguments& args, Reply& reply) {
  const auto& [reference, name, value] = args;
  if (reference != REGISTERS_REFERENCE) return reply.fail(translate("only registers can be set"));
  const std::optional<int> reg = name ? session::parse_register(*name) : std::nullopt;
  if (!reg) return reply.fail(translate_format("no register named '{0}'", {name.value_or("")}));
  // The value as typed, or as shown ("10 (&0000000a)") with only its
  // first part changed.
  std::string text = trimmed(value.value_or(""));
  std::optional<uint32_t> number = session::parse_number(text);
  if (!number && text.find(" (") != std::string::npos) number = session::parse_number(text.substr(0, text.find(" (")));
  if (!number) return reply.fail(translate_format("not a number: '{0}' (decimal, &hex or 0xhex)", {text}));
  session_.set_register(*reg, *number);
  reply.body = {{"value", word_text(session_.register_value(*reg))}, {"variablesReference", 0}};
}

void DebugAdapter::continue_(const NoArguments&, Reply& reply) {
  if (!program_can_go_on(reply)) return;
  after_ = After::resume;
  reply.body = {{"allThreadsContinued", true}};
}

void DebugAdapter::next(const NoArguments&, Reply& reply) {
  if (program_can_go_on(reply)) after_ = After::next;
}

void DebugAdapter::step_in(const NoArguments&, Reply& reply) {
  if (program_can_go_on(reply)) after_ = After::step_in;
}

// Runs until the innermost call that has not returned comes back, with the
// rule that next uses.
void DebugAdapter::step_out(const NoArguments&, Reply& reply) {
  if (!program_can_go_on(reply)) return;
  if (session_.frames().empty())
    return reply.fail(translate("not inside a call: no jal, jalr or bgezal has a return still to come"));
  after_ = After::step_out;
}

// Back through the run's history: over a call as next goes over it, or to
// the last stop a forward run would have made (a breakpoint, or the
// instruction that last changed a data breakpoint's value).
void DebugAdapter::step_back(const NoArguments&, Reply& reply) {
  if (program_can_go_on(reply)) after_ = After::step_back;
}

void DebugAdapter::reverse_continue(const NoArguments&, Reply& reply) {
  if (program_can_go_on(reply)) after_ = After::reverse_continue;
}

void DebugAdapter::pause(const NoArguments&, Reply&) {
  pauses_noted_ = pauses_arrived_.load();  // taken: a later wait for input does not note it
  // The reading thread asked the session to pause when the request came.
  // A run still going on stops now; a stopped program stays as it is and
  // the request is dropped, so that it does not stop the next run.
  if (running_)
    after_ = After::pause_stop;
  else
    session_.clear_pause();
}

void DebugAdapter::read_memory(const ReadMemoryArguments& args, Reply& reply) {
  const auto& [count, where] = args;
  Wide start = 0;
  if (!memory_start(where, start, reply.error)) return reply.fail(reply.error);
  if (!count) return reply.fail(translate("readMemory needs 'memoryReference' and 'count'"));
  if (*count < 0) return reply.fail(translate("'count' must not be negative"));
  // Memory holds the bytes from 0 to MEMORY_SIZE - 1; no address lies
  // below 0. The bytes of the request below 0 are skipped: the answer
  // begins at 0 (its address says so) when the request reaches memory.
  // What lies past the end is unreadable, counted after the data. A
  // request that reaches no byte of memory is all unreadable.
  const Wide end = start + *count;
  const Wide first = std::max<Wide>(start, 0);
  const Wide last = std::min<Wide>(end, MEMORY_SIZE);
  if (first >= last) {
    reply.body = {{"address", wide_address(start < 0 ? 0 : start)}, {"unreadableBytes", wide_count(*count)}};
    return;
  }
  const auto at = static_cast<uint32_t>(first);
  const std::vector<uint8_t> bytes = session_.read_memory(at, static_cast<uint32_t>(last - first));
  reply.body = {{"address", memory_reference(at)}, {"data", base64(bytes)}};
  if (end > last) reply.body["unreadableBytes"] = wide_count(end - last);
}

void DebugAdapter::write_memory(const WriteMemoryArguments& args, Reply& reply) {
  const auto& [data, allow_partial, where] = args;
  Wide start = 0;
  if (!memory_start(where, start, reply.error)) return reply.fail(reply.error);
  if (!data) return reply.fail(translate("writeMemory needs 'memoryReference' and 'data'"));
  const std::optional<std::vector<uint8_t>> bytes = from_base64(*data);
  if (!bytes) return reply.fail(translate("'data' is not base64"));
  // Only the bytes that land in memory are written, and only when the
  // client allows a partial write; otherwise all of them or none.
  const Wide end = start + static_cast<Wide>(bytes->size());
  const Wide first = std::max<Wide>(start, 0);
  const Wide last = std::min<Wide>(end, MEMORY_SIZE);
  const bool whole = first == start && last == end;
  if (!whole && !allow_partial.value_or(false))
    return reply.fail(translate_format("the bytes from {0} to {1} are not all in memory (0x0000 to 0xffff)",
                                       {wide_address(start), wide_address(end - 1)}));
  if (first < last) {
    const auto skip = static_cast<std::ptrdiff_t>(first - start);
    const std::vector<uint8_t> written(bytes->begin() + skip, bytes->begin() + skip + static_cast<std::ptrdiff_t>(last - first));
    session_.write_memory(static_cast<uint32_t>(first), written);
  }
  const Wide count = first < last ? last - first : 0;
  reply.body = {{"bytesWritten", wide_count(count)}};
  if (first != start) reply.body["offset"] = static_cast<int64_t>(std::min<Wide>(first - start, INT64_MAX));
}

void DebugAdapter::disassemble(const DisassembleArguments& args, Reply& reply) {
  const auto& [instruction_offset, count, where] = args;
  Wide start = 0;
  if (!memory_start(where, start, reply.error)) return reply.fail(reply.error);
  if (!count) return reply.fail(translate("disassemble needs 'memoryReference' and 'instructionCount'"));
  // The response holds exactly the instructions asked for; a count that
  // no memory of 64 KiB could fill is refused rather than padded.
  if (*count < 0 || *count > MAX_DISASSEMBLE)
    return reply.fail(translate_format("'instructionCount' must be from 0 to {0}", {std::to_string(MAX_DISASSEMBLE)}));
  start += 4 * instruction_offset.value_or(0);
  json list = json::array();
  uint32_t last_line = 0;
  for (Wide i = 0; i < *count; ++i) {
    const Wide address = start + 4 * i;
    // Where memory holds no whole word: an invalid entry in its place.
    if (address < 0 || address > MEMORY_SIZE - 4) {
      list.push_back(
          {{"address", wide_address(address)}, {"instruction", "(outside memory)"}, {"presentationHint", "invalid"}});
      continue;
    }
    const auto at = static_cast<uint32_t>(address);
    const std::vector<uint8_t> bytes = session_.read_memory(at, 4);
    std::string raw;
    for (uint8_t b : bytes) {
      if (!raw.empty()) raw += ' ';
      raw += hex(b, 2);
    }
    json item = {
        {"address", memory_reference(at)}, {"instructionBytes", raw}, {"instruction", session_.disassemble_at(at)}};
    if (const std::string label = session_.label_at(at); !label.empty()) item["symbol"] = label;
    if (const uint32_t line = session_.line_of(at); line != 0) {
      if (line != last_line) item["location"] = source_json();
      item["line"] = to_client_line(line);
      last_line = line;
    }
    list.push_back(std::move(item));
  }
  reply.body = {{"instructions", std::move(list)}};
}

void DebugAdapter::evaluate(const EvaluateArguments& args, Reply& reply) {
  const auto& [expression_text] = args;
  const std::string expression = trimmed(expression_text.value_or(""));
  const auto answer = [&reply](uint32_t value, std::optional<uint32_t> address) {
    reply.body = {{"result", word_text(value)}, {"variablesReference", 0}};
    if (address) reply.body["memoryReference"] = memory_reference(*address);
  };
  if (!expression.empty() && expression[0] == '$') {
    const std::optional<int> reg = session::parse_register(expression);
    if (!reg) return reply.fail(translate_format("no register named '{0}'", {expression}));
    const uint32_t value = session_.register_value(*reg);
    return answer(value, value < MEMORY_SIZE ? std::optional<uint32_t>(value) : std::nullopt);
  }
  if (!expression.empty() && expression[0] == '*') {
    const std::string where = trimmed(std::string_view(expression).substr(1));
    std::optional<uint32_t> address = session_.label_address(where);
    if (!address) address = session::parse_number(where);
    if (!address) return reply.fail(translate_format("not an address or label: '{0}'", {where}));
    if (!fetchable(*address)) return reply.fail(translate_format("no whole word at {0}", {memory_reference(*address)}));
    const std::vector<uint8_t> bytes = session_.read_memory(*address, 4);
    const uint32_t word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                          static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return answer(word, address);
  }
  if (const std::optional<uint32_t> address = session_.label_address(expression)) return answer(*address, address);
  reply.fail(translate_format(
      "cannot evaluate '{0}': write $R (a register), a label, or *ADDR (the word at an address)", {expression}));
}

void DebugAdapter::disconnect(const NoArguments&, Reply&) { after_ = After::quit; }

void DebugAdapter::terminate(const NoArguments&, Reply&) {
  // A launch still waiting for its terminal is answered first.
  if (phase_ == Phase::launching) fail_launch(translate("the session was terminated before the program's terminal connected"));
  after_ = After::terminated;
}

int serve_dap() {
  // A client that goes away makes a write fail (and the adapter stop
  // writing) rather than end the process by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  DebugAdapter adapter;
  return adapter.serve();
}

}  // namespace mipsx::dap
