#include "mipsx/dap_adapter.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "assembler/source_map.h"
#include "isa/machine.h"
#include "mipsx/commands.h"

namespace mipsx::dap {

namespace {

using session::StopInfo;
using session::StopReason;

// There is one thread and one stack frame, so their ids are constants. The registers' reference
// must not be 0, because a variablesReference of 0 tells the client that a value has nothing to
// expand.
constexpr int THREAD_ID = 1;
constexpr int FRAME_ID = 1;
constexpr int REGISTERS_REFERENCE = 1;
// Instructions run between two looks at the requests while the program
// runs freely: about a millisecond of translated code.
constexpr int64_t RUN_SLICE = 1'000'000;
// The most instructions one disassemble request may ask for.
constexpr int64_t MAX_DISASSEMBLE = 65536;

// digits is a minimum width: shorter values are padded with zeros and longer ones are not cut, so
// 0x12345 with four digits gives "12345". The buffer holds the 16 digits of the largest 64-bit
// value and the terminator.
std::string hex(uint64_t value, int digits) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%0*llx", digits, static_cast<unsigned long long>(value));
  return buffer;
}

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

std::string base64(const std::vector<uint8_t>& bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Each started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Missing bytes of the last group count as zero and their characters become '='. The single
    // byte 0x4d gives the group 0x4d0000, whose first two digits are 19 and 16, so the text is
    // "TQ==".
    const uint32_t group =
        static_cast<uint32_t>(bytes[i]) << 16 | (left > 1 ? bytes[i + 1] << 8 : 0) | (left > 2 ? bytes[i + 2] : 0);
    text += digits[group >> 18 & 63];
    text += digits[group >> 12 & 63];
    text += left > 1 ? digits[group >> 6 & 63] : '=';
    text += left > 2 ? digits[group & 63] : '=';
  }
  return text;
}

// Removes spaces only; tabs and line ends stay. A text of nothing but spaces becomes empty, which
// the breakpoint handlers take as no condition.
std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// ---- Reading the arguments ----

// An optional member of the arguments: absent (or null) leaves out as it
// is; present with another type fails the reply.
bool read_arg(const json& args, const char* name, std::optional<std::string>& out, std::string& error) {
  // The error is set only when the result is false, and out is written only for a value of the
  // right type. Callers chain these calls with || and so report the first wrong member.
  const auto found = args.find(name);
  if (found == args.end() || found->is_null()) return true;
  if (!found->is_string()) {
    error = std::string("'") + name + "' must be a string";
    return false;
  }
  out = found->get<std::string>();
  return true;
}

bool read_arg(const json& args, const char* name, std::optional<int64_t>& out, std::string& error) {
  const auto found = args.find(name);
  if (found == args.end() || found->is_null()) return true;
  // A number written with a fraction, such as 3.0, is a floating-point value to the JSON library
  // and is refused.
  if (!found->is_number_integer()) {
    error = std::string("'") + name + "' must be a whole number";
    return false;
  }
  out = found->get<int64_t>();
  return true;
}

bool read_arg(const json& args, const char* name, std::optional<bool>& out, std::string& error) {
  const auto found = args.find(name);
  if (found == args.end() || found->is_null()) return true;
  if (!found->is_boolean()) {
    error = std::string("'") + name + "' must be true or false";
    return false;
  }
  out = found->get<bool>();
  return true;
}

// An array member; nullptr (and error set) when it is there but no array.
const json* array_arg(const json& args, const char* name, std::string& error) {
  // Static, so that the pointer returned for an absent array stays valid after the call. The other
  // pointer leads into args and lives as long as the message does.
  static const json empty = json::array();
  const auto found = args.find(name);
  if (found == args.end() || found->is_null()) return &empty;
  if (!found->is_array()) {
    error = std::string("'") + name + "' must be an array";
    return nullptr;
  }
  return &*found;
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code error_a, error_b;
  // Resolves links and dot segments as far as the path exists, so two spellings of one file
  // compare equal. If either path cannot be resolved, the texts are compared as given.
  const std::filesystem::path pa = std::filesystem::weakly_canonical(a, error_a);
  const std::filesystem::path pb = std::filesystem::weakly_canonical(b, error_b);
  if (error_a || error_b) return a == b;
  return pa == pb;
}

// The length of a UTF-8 sequence from its first byte (1 for anything that
// cannot start one).
std::size_t utf8_length(unsigned char lead) {
  // Bytes from 0xf8 up fail this test and get 1 from the next line. Continuation bytes, 0x80 to
  // 0xbf, also get 1 and so never make send_output wait.
  if (lead >= 0xf0 && lead < 0xf8) return 4;
  if (lead >= 0xe0) return lead < 0xf0 ? 3 : 1;
  if (lead >= 0xc0) return 2;
  return 1;
}

}  // namespace

// ---- Requests ----

const DebugAdapter::Route DebugAdapter::routes[] = {
    {"initialize", &DebugAdapter::initialize, Phase::fresh, false},
    {"launch", &DebugAdapter::launch, Phase::initialized, false},
    {"setBreakpoints", &DebugAdapter::set_breakpoints, Phase::configuring, true},
    {"setInstructionBreakpoints", &DebugAdapter::set_instruction_breakpoints, Phase::configuring, true},
    {"setExceptionBreakpoints", &DebugAdapter::set_exception_breakpoints, Phase::configuring, true},
    {"configurationDone", &DebugAdapter::configuration_done, Phase::configuring, false},
    {"threads", &DebugAdapter::threads, Phase::initialized, true},
    {"stackTrace", &DebugAdapter::stack_trace, Phase::started, false},
    {"scopes", &DebugAdapter::scopes, Phase::started, false},
    {"variables", &DebugAdapter::variables, Phase::started, false},
    {"setVariable", &DebugAdapter::set_variable, Phase::started, false},
    {"continue", &DebugAdapter::continue_, Phase::started, false},
    {"next", &DebugAdapter::next, Phase::started, false},
    {"stepIn", &DebugAdapter::step_in, Phase::started, false},
    {"pause", &DebugAdapter::pause, Phase::started, true},
    {"readMemory", &DebugAdapter::read_memory, Phase::started, false},
    {"disassemble", &DebugAdapter::disassemble, Phase::started, false},
    {"evaluate", &DebugAdapter::evaluate, Phase::started, false},
    {"disconnect", &DebugAdapter::disconnect, Phase::fresh, true},
    {"terminate", &DebugAdapter::terminate, Phase::initialized, true},
};

DebugAdapter::DebugAdapter() {
  // A pause, terminate or disconnect (or the end of the input) stops a run
  // in progress at once, even one that the main thread is not slicing.
  reader_ = std::make_unique<MessageReader>(STDIN_FILENO, [this](const json& message) {
    // A null message stands for the end of the input. The count is raised before the pause is
    // requested, so a run that stops for this pause already finds the ending counted.
    if (message.is_null()) {
      ++endings_arrived_;
      session_.request_pause();
      return;
    }
    // Malformed messages are passed over here, since this callback only looks for requests that
    // must interrupt a run. answer gives the error response for them later.
    if (!message.is_object()) return;
    const auto command = message.find("command");
    if (command == message.end() || !command->is_string()) return;
    const std::string& name = command->get_ref<const std::string&>();
    if (name == "terminate" || name == "disconnect") ++endings_arrived_;
    if (name == "pause" || name == "terminate" || name == "disconnect") session_.request_pause();
  });
}

// The reader is destroyed before the other members, because its callback uses the session and the
// count of endings.
DebugAdapter::~DebugAdapter() { reader_.reset(); }

// Alternates between two states. While the program runs it executes one slice, sends the output or
// the stop, and then takes the messages already waiting without blocking. While it is stopped, or
// a pause request is still to be taken, it blocks for one message. The loop ends only through
// quit_, set at the end of the input or by disconnect.
int DebugAdapter::serve() {
  while (!quit_) {
    // With nothing running there is no run left for a pause to interrupt, so a leftover mark must
    // not hold back the next one.
    if (!running_) pause_unanswered_ = false;
    // While a pause request is still to be taken, nothing runs: the next
    // message is that request, or one that came before it.
    if (running_ && !pause_unanswered_) {
      // The slice bounds how long a request can wait. When it is used up the stop reason is slice,
      // which is not reported to the client.
      const StopInfo stop = session_.resume(RUN_SLICE);
      if (stop.reason == StopReason::pause && !ending()) {
        // Stopped by a pause request that is still to be taken: its
        // response goes first, then the stopped event (After::pause_stop).
        pause_unanswered_ = true;
        continue;
      }
      // A pause caused by an ending request also comes here. The run is over, but report_stop
      // sends no stopped event for it, because the request itself is still to be taken.
      if (stop.reason != StopReason::slice) {
        running_ = false;
        report_stop(stop);
      } else {
        // Output is sent after each slice, so a long run shows its text as it goes. A character
        // cut at the slice's end is held back for the next one.
        send_output(false);
      }
      // Empties the queue before the next slice. A request taken here may clear running_ or set
      // quit_, and quit_ is tested again before each poll.
      while (!quit_) {
        std::optional<Incoming> in = reader_->poll();
        if (!in) break;
        take(*in);
      }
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
      // No request could be read from the frame, so there is no sequence number or command to
      // answer to; 0 and an empty name take their place.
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
  const bool ends = command == "terminate" || command == "disconnect";
  // Counted before the answer, so that the code which answers this request no longer sees it as
  // one still to come. It balances the count raised when the request arrived.
  if (ends) ++endings_taken_;
  // A refused terminate leaves nothing to interrupt: the pause it asked
  // for must not stop the next run.
  if (!answer(message, command) && ends && !ending()) session_.clear_pause();
}

// Checks the envelope first, then the command, the phase and the running state, and stops at the
// first failure with one error response. Only then does the handler run. The result is true when
// the request succeeded; dispatch needs it to tell a refused terminate from an accepted one.
bool DebugAdapter::answer(const json& message, const std::string& command) {
  if (!message.is_object()) {
    writer_.error(0, "", "a message must be a JSON object");
    return false;
  }
  const auto command_member = message.find("command");
  const auto seq_member = message.find("seq");
  // Without a sequence number the client cannot match the response to its request, so the error
  // goes out with 0 in its place.
  if (seq_member == message.end() || !seq_member->is_number_integer()) {
    writer_.error(0, command, "the message has no whole number 'seq'");
    return false;
  }
  const int64_t seq = seq_member->get<int64_t>();
  const auto type = message.find("type");
  if (type == message.end() || !type->is_string() || *type != "request") {
    writer_.error(seq, command, "only requests are taken here (\"type\": \"request\")");
    return false;
  }
  if (command_member == message.end() || !command_member->is_string()) {
    writer_.error(seq, command, "the request has no 'command'");
    return false;
  }
  // Static and always empty. It gives handlers an object to search when the request has no
  // arguments, so they need no test of their own.
  static const json no_arguments = json::object();
  const auto arguments = message.find("arguments");
  const bool has_arguments = arguments != message.end() && !arguments->is_null();
  if (has_arguments && !arguments->is_object()) {
    writer_.error(seq, command, "'arguments' must be an object");
    return false;
  }
  const json& args = has_arguments ? *arguments : no_arguments;

  const Route* route = nullptr;
  for (const Route& r : routes)
    if (command == r.command) route = &r;
  if (route == nullptr) {
    writer_.error(seq, command, "unknown request '" + command + "'");
    return false;
  }
  // Relies on the phases being declared in the order a session passes through them. A phase later
  // than the earliest one is accepted, so handlers that may run only once, such as launch, test
  // the exact phase themselves.
  if (phase_ < route->earliest) {
    const char* why = phase_ == Phase::fresh         ? "the session is not initialized yet (initialize first)"
                      : phase_ == Phase::initialized ? "no program has been launched yet"
                                                     : "the program has not started yet (configurationDone first)";
    writer_.error(seq, command, std::string(why));
    return false;
  }
  // Handlers that read or change registers or memory are kept out while a run is in progress, even
  // though they are called between slices. The client must pause first.
  if (running_ && !route->while_running) {
    writer_.error(seq, command, "the program is running (pause it first)");
    return false;
  }

  // A handler fills this and may set after_; it does not write the response itself. An exception
  // from the JSON library becomes a failed reply, so one bad value does not end the adapter.
  Reply reply;
  try {
    (this->*route->handler)(args, reply);
  } catch (const json::exception& e) {  // nlohmann::json's own, for a value of an unexpected type
    reply.fail(std::string("bad arguments: ") + e.what());
  }
  // Taken and cleared before it is acted on, so that it cannot carry over to the next request. It
  // counts for a failed reply too: a launch that cannot load fails and still ends the program
  // through failed_load.
  const After after = after_;
  after_ = After::nothing;
  if (reply.failed)
    writer_.error(seq, command, reply.error);
  else
    writer_.response(seq, command, std::move(reply.body));
  // Must come after the response. A continue, for example, is answered first, and only then can
  // the stopped event of its run follow.
  act_after(after);
  return !reply.failed;
}

// Carries out what a handler decided, once the client has its response. Cases that run the program
// either report the stop at once or set running_ and leave the rest to serve.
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
      // After a fault or the step limit the client got a stopped event and can still look at the
      // state, so the phase stays at started. Asking to go on from there is what sends the exited
      // event, with the status of the last stop.
      if (session_.ended())
        end_program(session_.last_stop().exit_status);
      else
        running_ = true;
      return;
    case After::next:
    case After::step_in: {
      // The same rule as for a resume: a session that has ended is closed with its exit status and
      // not stepped again.
      if (session_.ended()) {
        end_program(session_.last_stop().exit_status);
        return;
      }
      // A next over a call runs in slices as continue does (serve takes
      // it up), so that requests, a pause among them, are taken meanwhile.
      const StopInfo stop = after == After::next ? session_.next(1, RUN_SLICE) : session_.step();
      if (stop.reason == StopReason::slice)
        running_ = true;
      else if (stop.reason == StopReason::pause && !ending())
        running_ = pause_unanswered_ = true;  // reported once the pause request is answered
      else
        report_stop(stop);
      return;
    }
    case After::pause_stop:
      // Between two slices: the pause stops the run (and an unfinished
      // next) where it is.
      session_.request_pause();
      // Cleared before the stop is reported, so serve waits for the client's next request and
      // starts no further slice.
      running_ = false;
      report_stop(session_.resume(0));
      return;
    case After::failed_load:
      // Nothing ran, so the exit status is fixed at 1. The client gets the exited and terminated
      // events after the failed launch response.
      end_program(1);
      return;
    case After::terminated:
      // end_program sends the same event, and a client may send terminate after the program has
      // exited. The flag keeps the event from going out twice.
      if (!terminated_sent_) {
        send_output(true);
        writer_.event("terminated");
        terminated_sent_ = true;
      }
      // The adapter goes on serving after a terminate; only disconnect or the end of the input
      // makes it leave the loop.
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
    reply.fail("the program has ended");
    return false;
  }
  return true;
}

// Turns one stop into events. Program output goes first, then warnings, then the stopped event, so
// the client has the text before it shows the stop. An exit has no stopped event and goes to
// end_program, and a slice sends nothing beyond the output and warnings.
void DebugAdapter::report_stop(const StopInfo& stop) {
  send_output(false);
  for (const std::string& warning : session_.take_warnings())
    writer_.event("output", {{"category", "stderr"}, {"output", program_name_ + ": warning: " + warning + "\n"}});
  json body = {{"threadId", THREAD_ID}, {"allThreadsStopped", true}};
  switch (stop.reason) {
    case StopReason::slice:
      return;
    case StopReason::exited:
      end_program(0);
      return;
    case StopReason::fault:
    case StopReason::step_limit: {
      // Sends a partial character as well: the program will not run on to complete it.
      send_output(true);
      // A fault in an assembled program is shown as a diagnostic built from last_fault, which is
      // shared state and not part of the stop. A step limit keeps the stop's own message, with the
      // program's name in front.
      std::string text = stop.fault_message;
      if (stop.reason == StopReason::fault && session_.assembly() != nullptr)
        text = session::format_diagnostic(session::fault_diagnostic(*session_.assembly(), last_fault), nullptr);
      else
        text = program_name_ + ": error: " + text + "\n";
      writer_.event("output", {{"category", "stderr"}, {"output", text}});
      body["reason"] = "exception";
      body["description"] = stop.reason == StopReason::fault ? "Fault" : "Step limit";
      body["text"] = stop.fault_message;
      break;
    }
    case StopReason::pause:
      if (ending()) return;  // the request that ends the session is still to be taken
      body["reason"] = "pause";
      break;
    case StopReason::breakpoint: {
      // Line breakpoints and instruction breakpoints share one id space in the session. The id of
      // the stop is looked up in the instruction list to tell the client which of the two was hit.
      bool by_instruction = false;
      for (int id : instruction_breakpoints_) by_instruction = by_instruction || id == stop.breakpoint_id;
      body["reason"] = by_instruction ? "instruction breakpoint" : "breakpoint";
      body["hitBreakpointIds"] = json::array({stop.breakpoint_id});
      break;
    }
    case StopReason::entry:
      body["reason"] = "entry";
      break;
    case StopReason::step:
      body["reason"] = "step";
      break;
    case StopReason::watch:
      body["reason"] = "data breakpoint";
      break;
  }
  writer_.event("stopped", std::move(body));
}

// The last output goes before the exited event, and terminated comes last. Setting the phase to
// ended makes later requests to continue or step fail, while registers and memory can still be
// read.
void DebugAdapter::end_program(int status) {
  send_output(true);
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
    // A sequence has at most four bytes, so an unfinished one has at most three. With output
    // ending in 0xe2 0x82, the first look finds a continuation byte and the second finds a lead of
    // length 3 with only 2 bytes there, so those two are held back.
    for (std::size_t back = 1; back <= 3 && back <= output_.size(); ++back) {
      const auto byte = static_cast<unsigned char>(output_[output_.size() - back]);
      if ((byte & 0xc0) == 0x80) continue;  // a continuation byte: look further back
      if (utf8_length(byte) > back) cut = output_.size() - back;
      break;
    }
  }
  // Covers both no output at all and output that is only the start of one character; neither sends
  // an event.
  if (cut == 0) return;
  writer_.event("output", {{"category", "stdout"}, {"output", output_.substr(0, cut)}});
  // The held-back bytes move to the front, where the program's next output completes them.
  output_.erase(0, cut);
}

json DebugAdapter::source_json() const { return {{"name", program_name_}, {"path", program_path_}}; }

// ---- Handlers ----

void DebugAdapter::initialize(const json& args, Reply& reply) {
  // The route accepts initialize in every phase, so a repeat has to be refused here; otherwise it
  // would set the phase back.
  if (phase_ != Phase::fresh) return reply.fail("initialize was already sent");
  std::optional<bool> lines_from_1, columns_from_1;
  if (!read_arg(args, "linesStartAt1", lines_from_1, reply.error) ||
      !read_arg(args, "columnsStartAt1", columns_from_1, reply.error))
    return reply.fail(reply.error);
  // The client may count lines and columns from 0 or from 1, and from 1 if it does not say. The
  // bases are kept for converting positions in both directions.
  line_base_ = lines_from_1.value_or(true) ? 1 : 0;
  column_base_ = columns_from_1.value_or(true) ? 1 : 0;
  phase_ = Phase::initialized;
  reply.body = {
      {"supportsConfigurationDoneRequest", true},
      {"supportsConditionalBreakpoints", true},
      {"supportsSetVariable", true},
      {"supportsReadMemoryRequest", true},
      {"supportsDisassembleRequest", true},
      {"supportsInstructionBreakpoints", true},
      {"supportsTerminateRequest", true},
      {"supportsEvaluateForHovers", true},
  };
}

void DebugAdapter::launch(const json& args, Reply& reply) {
  if (phase_ != Phase::initialized) return reply.fail("a program was already launched");
  std::optional<std::string> program, input;
  std::optional<bool> stop_on_entry;
  std::optional<int64_t> max_steps;
  if (!read_arg(args, "program", program, reply.error) || !read_arg(args, "stdin", input, reply.error) ||
      !read_arg(args, "stopOnEntry", stop_on_entry, reply.error) || !read_arg(args, "maxSteps", max_steps, reply.error))
    return reply.fail(reply.error);
  if (!program || program->empty()) return reply.fail("launch needs 'program', the path of the source");
  if (max_steps && *max_steps < 0) return reply.fail("'maxSteps' must not be negative");

  session::SessionOptions options;
  if (input) options.input_file = *input;  // none: the program's input is empty
  options.output = [this](const char* data, std::size_t size) { output_.append(data, size); };
  options.max_steps = max_steps.value_or(-1);
  // The client finds the source by its path: an absolute one, whatever
  // directory the adapter was started in.
  std::error_code absolute_error;
  const std::filesystem::path absolute = std::filesystem::absolute(*program, absolute_error);
  program_path_ = absolute_error ? *program : absolute.lexically_normal().string();
  program_name_ = std::filesystem::path(*program).filename().string();
  stop_on_entry_ = stop_on_entry.value_or(false);

  const bool loaded = session_.load_file(*program, options);
  const session::Assembly* assembly = session_.assembly();
  if (assembly != nullptr) {
    for (const session::Diagnostic& d : assembly->diagnostics())
      writer_.event("output", {{"category", "stderr"}, {"output", session::format_diagnostic(d, assembly)}});
  }
  if (!loaded) {
    std::string why = session_.load_error();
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
    phase_ = Phase::ended;
    after_ = After::failed_load;
    return reply.fail(why.empty() ? *program + " could not be loaded" : why);
  }
  phase_ = Phase::configuring;
  after_ = After::initialized;
}

void DebugAdapter::set_breakpoints(const json& args, Reply& reply) {
  const auto source = args.find("source");
  if (source == args.end() || !source->is_object()) return reply.fail("setBreakpoints needs 'source'");
  std::optional<std::string> path;
  if (!read_arg(*source, "path", path, reply.error)) return reply.fail(reply.error);
  const json* wanted = array_arg(args, "breakpoints", reply.error);
  if (wanted == nullptr) return reply.fail(reply.error);
  // The whole list is checked before the old breakpoints are removed, so a malformed request
  // leaves them in place.
  for (const json& b : *wanted)
    if (!b.is_object()) return reply.fail("each breakpoint must be an object");

  for (int id : source_breakpoints_) session_.remove_breakpoint(id);
  source_breakpoints_.clear();
  const bool ours = path && same_file(*path, program_path_);
  // The response has one entry for each breakpoint asked for, in the same order, because the
  // client matches them by position. One that cannot be placed is unverified with a message and
  // does not fail the request.
  json placed = json::array();
  for (const json& b : *wanted) {
    json result = {{"verified", false}};
    std::optional<int64_t> line;
    std::optional<std::string> condition_text;
    std::string error;
    std::optional<session::Condition> condition;
    // A wrong type leaves a text in error. If error is still empty at this point, the line was
    // simply missing.
    if (!read_arg(b, "line", line, error) || !read_arg(b, "condition", condition_text, error) || !line) {
      result["message"] = error.empty() ? "a breakpoint needs a 'line'" : error;
    } else if (!ours) {
      result["message"] = "not the program being debugged (" + program_name_ + ")";
    } else if (condition_text && !trimmed(*condition_text).empty() &&
               !(condition = session::parse_condition(*condition_text, &error))) {
      result["message"] = "condition: " + error;
    } else {
      const int64_t source_line = bounded(*line) + 1 - line_base_;
      const std::optional<uint32_t> address = source_line >= 1 && source_line <= UINT32_MAX
                                                  ? session_.pc_of_line(static_cast<uint32_t>(source_line))
                                                  : std::nullopt;
      if (!address) {
        result["message"] = "no instruction on line " + std::to_string(*line) + " or after it";
      } else {
        const int id = session_.add_breakpoint(*address, condition);
        source_breakpoints_.push_back(id);
        // The line reported is that of the instruction found, which can lie after the one asked
        // for; the client moves its marker there.
        result = {{"id", id},
                  {"verified", true},
                  {"line", to_client_line(session_.line_of(*address))},
                  {"source", source_json()},
                  {"instructionReference", memory_reference(*address)}};
      }
    }
    placed.push_back(std::move(result));
  }
  reply.body = {{"breakpoints", std::move(placed)}};
}

void DebugAdapter::set_instruction_breakpoints(const json& args, Reply& reply) {
  const json* wanted = array_arg(args, "breakpoints", reply.error);
  if (wanted == nullptr) return reply.fail(reply.error);
  // As for line breakpoints, the check comes before the old set is removed, so a failed request
  // changes nothing.
  for (const json& b : *wanted)
    if (!b.is_object()) return reply.fail("each breakpoint must be an object");

  for (int id : instruction_breakpoints_) session_.remove_breakpoint(id);
  instruction_breakpoints_.clear();
  json placed = json::array();
  for (const json& b : *wanted) {
    json result = {{"verified", false}};
    std::optional<std::string> reference, condition_text;
    std::optional<int64_t> offset;
    std::optional<session::Condition> condition;
    std::string error;
    std::optional<uint32_t> base;
    if (!read_arg(b, "instructionReference", reference, error) || !read_arg(b, "offset", offset, error) ||
        !read_arg(b, "condition", condition_text, error) || !reference) {
      result["message"] = error.empty() ? "a breakpoint needs an 'instructionReference'" : error;
    } else if (!(base = session::parse_number(*reference))) {
      result["message"] = "not an address: '" + *reference + "'";
    } else if (condition_text && !trimmed(*condition_text).empty() &&
               !(condition = session::parse_condition(*condition_text, &error))) {
      result["message"] = "condition: " + error;
    } else {
      // Added in 64 bits with the offset bounded, so a large or negative offset cannot wrap round
      // to an address inside memory. Base 0x100 with offset -0x200 is -256 and is refused.
      const int64_t address = static_cast<int64_t>(*base) + bounded(offset.value_or(0));
      if (address < 0 || address >= MEMORY_SIZE) {
        result["message"] = "outside memory";
      } else {
        const auto at = static_cast<uint32_t>(address);
        const int id = session_.add_breakpoint(at, condition);
        instruction_breakpoints_.push_back(id);
        result = {{"id", id}, {"verified", true}, {"instructionReference", memory_reference(at)}};
        // An address with no source line is still a valid breakpoint. It then goes out without a
        // line and source.
        if (const uint32_t line = session_.line_of(at); line != 0) {
          result["line"] = to_client_line(line);
          result["source"] = source_json();
        }
      }
    }
    placed.push_back(std::move(result));
  }
  reply.body = {{"breakpoints", std::move(placed)}};
}

// No exception filters are offered (a fault always stops the program), but
// some clients send the request anyway, with none.
void DebugAdapter::set_exception_breakpoints(const json& args, Reply& reply) {
  // An absent list counts as empty and is accepted, with an empty list of breakpoints in return.
  const json* filters = array_arg(args, "filters", reply.error);
  if (filters == nullptr) return reply.fail(reply.error);
  if (!filters->empty()) return reply.fail("no exception filters are offered: a fault always stops the program");
  reply.body = {{"breakpoints", json::array()}};
}

void DebugAdapter::configuration_done(const json&, Reply& reply) {
  if (phase_ != Phase::configuring) return reply.fail("configurationDone was already sent");
  phase_ = Phase::started;
  // Nothing runs yet in either case. entry_stop reports the stop the session already holds, and
  // resume lets serve begin slicing after the response.
  after_ = stop_on_entry_ ? After::entry_stop : After::resume;
}

void DebugAdapter::threads(const json&, Reply& reply) {
  reply.body = {{"threads", json::array({{{"id", THREAD_ID}, {"name", "main"}}})}};
}

void DebugAdapter::stack_trace(const json&, Reply& reply) {
  // After a fault the frame shows the instruction that faulted.
  const uint32_t pc = session_.ended() ? session_.last_stop().pc : session_.register_value(session::REG_PC);
  std::string name;
  uint32_t best = 0;
  // Finds the label with the highest address not above pc; of several at the same address the last
  // in the list wins. With labels at 0x100 and 0x120 and pc at 0x128, the frame is named after the
  // second one, followed by "+8".
  for (const LabelRecord& label : source_map.labels) {
    if (label.address <= pc && (name.empty() || label.address >= best)) {
      name = label.name;
      best = label.address;
    }
  }
  if (name.empty()) {
    name = program_name_;
  } else if (best != pc) {
    const std::string past = std::to_string(pc - best);
    name.append(1, '+').append(past);
  }
  json frame = {{"id", FRAME_ID}, {"name", name}, {"instructionPointerReference", memory_reference(pc)}};
  // pc can lie outside memory after a bad jump, so it is checked before the line and the statement
  // are looked up. 0 means that there is no line.
  const uint32_t line = pc < MEMORY_SIZE ? session_.line_of(pc) : 0;
  const StatementRecord* statement =
      pc < MEMORY_SIZE && session_.assembly() != nullptr ? session_.assembly()->statement_at(pc) : nullptr;
  if (line != 0 && statement != nullptr) {
    frame["source"] = source_json();
    frame["line"] = to_client_line(line);
    // The column found counts from 1. Taking 1 off and adding the client's base gives 4 for column
    // 5 when the client counts from 0.
    frame["column"] = static_cast<int>(position_of(statement->offset).column) - 1 + column_base_;
  } else {
    // Without a source the line and column must still be present, and are 0. The client can use
    // the instruction reference to show the place in a disassembly.
    frame["line"] = 0;
    frame["column"] = 0;
  }
  reply.body = {{"stackFrames", json::array({std::move(frame)})}, {"totalFrames", 1}};
}

void DebugAdapter::scopes(const json&, Reply& reply) {
  reply.body = {{"scopes", json::array({{{"name", "Registers"},
                                         {"presentationHint", "registers"},
                                         {"variablesReference", REGISTERS_REFERENCE},
                                         {"namedVariables", session::REGISTER_COUNT},
                                         {"expensive", false}}})}};
}

void DebugAdapter::variables(const json& args, Reply& reply) {
  std::optional<int64_t> reference, start, count;
  std::optional<std::string> filter;
  if (!read_arg(args, "variablesReference", reference, reply.error) || !read_arg(args, "start", start, reply.error) ||
      !read_arg(args, "count", count, reply.error) || !read_arg(args, "filter", filter, reply.error))
    return reply.fail(reply.error);
  // Comparing the optional directly also refuses a missing reference, since an empty optional is
  // not equal to 1.
  if (reference != REGISTERS_REFERENCE)
    return reply.fail("no variables under reference " + (reference ? std::to_string(*reference) : "(none)"));
  json list = json::array();
  // A negative start counts as 0, and a count that is missing or not positive means all registers
  // from there on. Start 8 with count 4 gives registers 8 to 11; a start past the last register
  // gives an empty list.
  const int64_t first = std::max<int64_t>(0, bounded(start.value_or(0)));
  const int64_t last = count && *count > 0 ? std::min<int64_t>(session::REGISTER_COUNT, first + bounded(*count))
                                           : session::REGISTER_COUNT;
  // Registers are named variables, so a request for indexed ones alone gets an empty list and not
  // an error.
  for (int64_t reg = first; reg < last && filter != "indexed"; ++reg) {
    const uint32_t value = session_.register_value(static_cast<int>(reg));
    const std::string name = session::register_name(static_cast<int>(reg));
    json variable = {{"name", name}, {"value", word_text(value)}, {"evaluateName", name}, {"variablesReference", 0}};
    // A value that is also an address inside memory gets a reference, which lets the client open
    // the memory view there.
    if (value < MEMORY_SIZE) variable["memoryReference"] = memory_reference(value);
    list.push_back(std::move(variable));
  }
  reply.body = {{"variables", std::move(list)}};
}

void DebugAdapter::set_variable(const json& args, Reply& reply) {
  std::optional<int64_t> reference;
  std::optional<std::string> name, value;
  if (!read_arg(args, "variablesReference", reference, reply.error) || !read_arg(args, "name", name, reply.error) ||
      !read_arg(args, "value", value, reply.error))
    return reply.fail(reply.error);
  if (reference != REGISTERS_REFERENCE) return reply.fail("only registers can be set");
  const std::optional<int> reg = name ? session::parse_register(*name) : std::nullopt;
  if (!reg) return reply.fail("no register named '" + name.value_or("") + "'");
  // The value as typed, or as shown ("10 (&0000000a)") with only its
  // first part changed.
  std::string text = trimmed(value.value_or(""));
  // The whole text is tried first. For "12 (&0000000a)" that fails, and the part before " (" gives
  // 12; the old hex part is ignored.
  std::optional<uint32_t> number = session::parse_number(text);
  if (!number && text.find(" (") != std::string::npos) number = session::parse_number(text.substr(0, text.find(" (")));
  if (!number) return reply.fail("not a number: '" + text + "' (decimal, &hex or 0xhex)");
  session_.set_register(*reg, *number);
  // The value is read back from the session, so the client shows what the register now holds and
  // not merely what was typed.
  reply.body = {{"value", word_text(session_.register_value(*reg))}, {"variablesReference", 0}};
}

void DebugAdapter::continue_(const json&, Reply& reply) {
  if (!program_can_go_on(reply)) return;
  // The program does not start here; serve takes it up once the response has gone out.
  after_ = After::resume;
  reply.body = {{"allThreadsContinued", true}};
}

void DebugAdapter::next(const json&, Reply& reply) {
  if (program_can_go_on(reply)) after_ = After::next;
}

void DebugAdapter::step_in(const json&, Reply& reply) {
  if (program_can_go_on(reply)) after_ = After::step_in;
}

void DebugAdapter::pause(const json&, Reply&) {
  // The reading thread asked the session to pause when the request came.
  // A run still going on stops now; a stopped program stays as it is and
  // the request is dropped, so that it does not stop the next run.
  if (running_)
    after_ = After::pause_stop;
  else
    session_.clear_pause();
}

void DebugAdapter::read_memory(const json& args, Reply& reply) {
  std::optional<std::string> reference;
  std::optional<int64_t> offset, count;
  if (!read_arg(args, "memoryReference", reference, reply.error) || !read_arg(args, "offset", offset, reply.error) ||
      !read_arg(args, "count", count, reply.error))
    return reply.fail(reply.error);
  if (!reference || !count) return reply.fail("readMemory needs 'memoryReference' and 'count'");
  if (*count < 0) return reply.fail("'count' must not be negative");
  const std::optional<uint32_t> base = session::parse_number(*reference);
  if (!base) return reply.fail("not a memory reference: '" + *reference + "'");
  // Exact below the base (a base and a negative offset cannot overflow),
  // bounded above it.
  const int64_t shift = offset.value_or(0);
  const int64_t start = static_cast<int64_t>(*base) + (shift < 0 ? shift : bounded(shift));
  // With start at -4, a count of 10 reports 4 unreadable bytes and a count of 3 reports 3. start
  // is negated only when the range reaches past 0, so the most negative 64-bit value is never
  // negated.
  if (start < 0) {
    // Only the bytes below 0 are unreadable: the response counts them, with
    // no data, and the client reads on from 0 once it has skipped them. The
    // address is where they begin, in decimal (it has no hex word).
    reply.body = {{"address", std::to_string(start)}, {"unreadableBytes", start + *count <= 0 ? *count : -start}};
    return;
  }
  // The range begins at or after the end of memory, so the whole count is unreadable. The address
  // is still given in hex and may have more than four digits.
  if (start >= MEMORY_SIZE) {
    reply.body = {{"address", "0x" + hex(static_cast<uint64_t>(start), 4)}, {"unreadableBytes", *count}};
    return;
  }
  // The count is cut to what is left of memory before it is narrowed. From 0xfff0, a request for
  // 32 bytes reads 16 and reports the other 16 as unreadable.
  const auto wanted = static_cast<uint32_t>(std::min<int64_t>(*count, MEMORY_SIZE - start));
  const std::vector<uint8_t> bytes = session_.read_memory(static_cast<uint32_t>(start), wanted);
  reply.body = {{"address", memory_reference(static_cast<uint32_t>(start))}, {"data", base64(bytes)}};
  if (static_cast<int64_t>(bytes.size()) < *count)
    reply.body["unreadableBytes"] = *count - static_cast<int64_t>(bytes.size());
}

void DebugAdapter::disassemble(const json& args, Reply& reply) {
  std::optional<std::string> reference;
  std::optional<int64_t> offset, instruction_offset, count;
  if (!read_arg(args, "memoryReference", reference, reply.error) || !read_arg(args, "offset", offset, reply.error) ||
      !read_arg(args, "instructionOffset", instruction_offset, reply.error) ||
      !read_arg(args, "instructionCount", count, reply.error))
    return reply.fail(reply.error);
  if (!reference || !count) return reply.fail("disassemble needs 'memoryReference' and 'instructionCount'");
  // The response has an entry for each instruction asked for, even outside memory, so the count
  // needs a limit of its own.
  if (*count < 0 || *count > MAX_DISASSEMBLE)
    return reply.fail("'instructionCount' must be from 0 to " + std::to_string(MAX_DISASSEMBLE));
  const std::optional<uint32_t> base = session::parse_number(*reference);
  if (!base) return reply.fail("not a memory reference: '" + *reference + "'");
  // These limits also keep the sum below from overflowing: each offset is at most 65536 either
  // way, and the base fits in 32 bits.
  if (instruction_offset && (*instruction_offset < -int64_t{MEMORY_SIZE} || *instruction_offset > int64_t{MEMORY_SIZE}))
    return reply.fail("'instructionOffset' reaches beyond memory");
  if (offset && (*offset < -int64_t{MEMORY_SIZE} || *offset > int64_t{MEMORY_SIZE}))
    return reply.fail("'offset' reaches beyond memory");
  // Offsets in instructions count four bytes each: base 0x100 with an instruction offset of -2
  // starts at 0xf8.
  const int64_t start = static_cast<int64_t>(*base) + offset.value_or(0) + 4 * instruction_offset.value_or(0);
  json list = json::array();
  uint32_t last_line = 0;
  for (int64_t i = 0; i < *count; ++i) {
    const int64_t address = start + 4 * i;
    // fetchable sees only the low 32 bits, so the last test is needed as well: 0x100000000 would
    // otherwise pass as address 0. Entries outside memory are filled with a placeholder, because
    // the client expects exactly the count it asked for.
    if (address < 0 || !fetchable(static_cast<uint32_t>(address)) || address > MEMORY_SIZE) {
      list.push_back({{"address", "0x" + hex(static_cast<uint64_t>(address < 0 ? 0 : address), 4)},
                      {"instruction", "(outside memory)"},
                      {"presentationHint", "invalid"}});
      continue;
    }
    const auto at = static_cast<uint32_t>(address);
    const std::vector<uint8_t> bytes = session_.read_memory(at, 4);
    std::string raw;
    // The bytes are shown in memory order, lowest address first, so the word 0x12345678 appears as
    // "78 56 34 12".
    for (uint8_t b : bytes) {
      if (!raw.empty()) raw += ' ';
      raw += hex(b, 2);
    }
    json item = {
        {"address", memory_reference(at)}, {"instructionBytes", raw}, {"instruction", session_.disassemble_at(at)}};
    if (const std::string label = session_.label_at(at); !label.empty()) item["symbol"] = label;
    if (const uint32_t line = session_.line_of(at); line != 0) {
      // The source is given only when the line differs from that of the last entry that had one.
      // Lines start above 0, so the first entry with a line always carries it.
      if (line != last_line) item["location"] = source_json();
      item["line"] = to_client_line(line);
      last_line = line;
    }
    list.push_back(std::move(item));
  }
  reply.body = {{"instructions", std::move(list)}};
}

void DebugAdapter::evaluate(const json& args, Reply& reply) {
  std::optional<std::string> expression_text;
  if (!read_arg(args, "expression", expression_text, reply.error)) return reply.fail(reply.error);
  const std::string expression = trimmed(expression_text.value_or(""));
  // Shared by the three kinds of expression. The memory reference is added only when an address is
  // given, so the client offers the memory view only where it has a place to open.
  const auto answer = [&reply](uint32_t value, std::optional<uint32_t> address) {
    reply.body = {{"result", word_text(value)}, {"variablesReference", 0}};
    if (address) reply.body["memoryReference"] = memory_reference(*address);
  };
  if (!expression.empty() && expression[0] == '$') {
    const std::optional<int> reg = session::parse_register(expression);
    if (!reg) return reply.fail("no register named '" + expression + "'");
    const uint32_t value = session_.register_value(*reg);
    // A register's value is offered as an address only when it lies inside memory.
    return answer(value, value < MEMORY_SIZE ? std::optional<uint32_t>(value) : std::nullopt);
  }
  if (!expression.empty() && expression[0] == '*') {
    const std::string where = trimmed(std::string_view(expression).substr(1));
    // Labels are tried before numbers, so a label whose name also reads as a number means the
    // label.
    std::optional<uint32_t> address = session_.label_address(where);
    if (!address) address = session::parse_number(where);
    if (!address) return reply.fail("not an address or label: '" + where + "'");
    // All four bytes must lie inside memory: 0xfffc is the last address accepted. The bytes are
    // indexed below without a further test.
    if (!fetchable(*address)) return reply.fail("no whole word at " + memory_reference(*address));
    const std::vector<uint8_t> bytes = session_.read_memory(*address, 4);
    // Puts the lowest address in the low byte, the same order as read_word, so the result matches
    // what a load of that word gives.
    const uint32_t word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                          static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return answer(word, address);
  }
  // A bare label evaluates to its address, not to the word stored there; that needs the '*'. A
  // bare number is not accepted.
  if (const std::optional<uint32_t> address = session_.label_address(expression)) return answer(*address, address);
  reply.fail("cannot evaluate '" + expression + "': write $R (a register), a label, or *ADDR (the word at an address)");
}

// Ends the serving loop after the response, in any phase and without exited or terminated events.
void DebugAdapter::disconnect(const json&, Reply&) { after_ = After::quit; }

// Accepted even while the program runs. The run is dropped after the response, when the remaining
// output and the terminated event are sent.
void DebugAdapter::terminate(const json&, Reply&) { after_ = After::terminated; }

int dap_command(const std::vector<std::string>& args) {
  // The client talks over standard input and output and passes its settings in the launch request,
  // so an argument here is an error.
  if (!args.empty()) return usage_error("dap takes no arguments");
  // A client that goes away makes a write fail (and the adapter stop
  // writing) rather than end the process by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  DebugAdapter adapter;
  return adapter.serve();
}

}  // namespace mipsx::dap
