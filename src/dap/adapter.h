// mipsx dap: a Debug Adapter Protocol server over standard input and
// output, for editors, over one debug session (session/debug_session.h).
//
// The session goes through phases, and each request is taken only in the
// phases where it means something (anything else gets an error response):
//
//   fresh        until initialize
//   initialized  until launch, which loads the program
//   launching    with a terminal for the program's input and output: until
//                the relay that the editor runs in it connects back (the
//                launch is answered then)
//   configuring  breakpoints are set; configurationDone starts the program
//   started      the program runs or is stopped; continue, next, stepIn,
//                pause and the state requests
//   ended        the program has ended (or was terminated): its state is
//                still readable
//
// disconnect (or the end of the input) ends the server. While the program
// runs (continue, or next over a call) the server runs it in slices and
// takes requests between them; a pause, terminate or disconnect also
// interrupts a slice at once, from the reading thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dap/protocol.h"
#include "dap/requests.h"
#include "dap/terminal_relay.h"
#include "session/debug_session.h"

namespace mipsx::dap {

class DebugAdapter {
 public:
  DebugAdapter();
  ~DebugAdapter();
  DebugAdapter(const DebugAdapter&) = delete;
  DebugAdapter& operator=(const DebugAdapter&) = delete;

  // Serves requests from standard input until disconnect or the end of the
  // input; the process status.
  int serve();

 private:
  enum class Phase { fresh, initialized, launching, configuring, started, ended };

  // What a request handler answers: a body, or why it failed.
  struct Reply {
    json body;
    std::string error;
    bool failed = false;
    bool deferred = false;  // answered later (a launch waiting for its terminal)
    void fail(std::string why) {
      failed = true;
      error = std::move(why);
    }
  };
  // What happens once the response has been sent.
  enum class After {
    nothing,
    initialized,
    entry_stop,
    resume,
    next,
    step_in,
    step_out,
    step_back,
    reverse_continue,
    pause_stop,
    failed_load,
    terminated,
    quit
  };

  // A handler takes its request's arguments as their record
  // (dap/requests.h), read before it runs.
  using Handler = void (*)(DebugAdapter& adapter, const json& args, Reply& reply);
  template <class Arguments>
  static void call(DebugAdapter& adapter, void (DebugAdapter::*handle)(const Arguments&, Reply&), const json& args,
                   Reply& reply) {
    Arguments read_in;
    if (!read_arguments(args, read_in, reply.error)) return reply.fail(reply.error);
    (adapter.*handle)(read_in, reply);
  }
  template <auto handle>
  static void typed(DebugAdapter& adapter, const json& args, Reply& reply) {
    call(adapter, handle, args, reply);
  }
  struct Route {
    const char* command;
    Handler handler;
    Phase earliest;      // the first phase in which the request is taken
    bool while_running;  // taken while the program runs
  };
  static const Route routes[];

  void take(const Incoming& in);
  void dispatch(const json& message);
  // A response to the adapter's own request (runInTerminal); false when it
  // answers none.
  bool take_response(const json& message);
  void finish_launch();
  void fail_launch(const std::string& why);
  void note_waiting_pause();
  // Answers one message; false when it got an error response.
  bool answer(const json& message, const std::string& command);
  void act_after(After after);

  // Handlers.
  void initialize(const InitializeArguments& args, Reply& reply);
  void launch(const LaunchArguments& args, Reply& reply);
  void set_breakpoints(const BreakpointsArguments& args, Reply& reply);
  void set_instruction_breakpoints(const BreakpointsArguments& args, Reply& reply);
  void set_exception_breakpoints(const SetExceptionBreakpointsArguments& args, Reply& reply);
  void data_breakpoint_info(const DataBreakpointInfoArguments& args, Reply& reply);
  void set_data_breakpoints(const BreakpointsArguments& args, Reply& reply);
  void configuration_done(const NoArguments& args, Reply& reply);
  void threads(const NoArguments& args, Reply& reply);
  void stack_trace(const StackTraceArguments& args, Reply& reply);
  void scopes(const NoArguments& args, Reply& reply);
  void variables(const VariablesArguments& args, Reply& reply);
  void set_variable(const SetVariableArguments& args, Reply& reply);
  void continue_(const NoArguments& args, Reply& reply);
  void next(const NoArguments& args, Reply& reply);
  void step_in(const NoArguments& args, Reply& reply);
  void step_out(const NoArguments& args, Reply& reply);
  void step_back(const NoArguments& args, Reply& reply);
  void reverse_continue(const NoArguments& args, Reply& reply);
  void pause(const NoArguments& args, Reply& reply);
  void read_memory(const ReadMemoryArguments& args, Reply& reply);
  void write_memory(const WriteMemoryArguments& args, Reply& reply);
  void disassemble(const DisassembleArguments& args, Reply& reply);
  void evaluate(const EvaluateArguments& args, Reply& reply);
  void disconnect(const NoArguments& args, Reply& reply);
  void terminate(const NoArguments& args, Reply& reply);

  // Where a breakpoint stops the program: at an instruction (at its
  // address), or when a register (at its number) or the word at an
  // address changes.
  struct Place {
    enum class Kind { code, reg, memory } kind;
    uint32_t at;
  };
  using Locate = std::function<std::optional<Place>(const json& breakpoint, std::string& why)>;
  void replace_breakpoints(const BreakpointsArguments& args, std::vector<int>& ids, const Locate& locate, Reply& reply);

  // The program.
  bool program_can_go_on(Reply& reply) const;
  void report_stop(const session::StopInfo& stop);
  void send_run_notes();
  void end_program(int status);
  void send_output(bool everything);
  json source_json() const;
  int to_client_line(uint32_t line) const { return static_cast<int>(line) - 1 + line_base_; }

  MessageWriter writer_{1};
  std::unique_ptr<MessageReader> reader_;
  Phase phase_ = Phase::fresh;
  bool running_ = false;  // continue or a next in slices was asked and no stop has come yet
  // The run stopped for a pause request that is not taken yet: nothing
  // runs until it is, and its stopped event follows its response.
  bool pause_unanswered_ = false;
  bool quit_ = false;
  bool stop_on_entry_ = false;
  bool no_debug_ = false;  // run without debugging: no breakpoint stops the program
  bool launched_ = false;  // the launch succeeded: there is a program
  int64_t current_seq_ = 0;  // of the request being answered
  // The program's terminal (console integratedTerminal or externalTerminal).
  bool client_runs_terminals_ = false;  // initialize said supportsRunInTerminalRequest
  bool use_terminal_ = false;
  TerminalLink terminal_;
  int64_t launch_seq_ = 0;       // the launch waiting for its terminal
  int64_t terminal_request_ = 0;  // the seq of runInTerminal
  std::chrono::steady_clock::time_point terminal_deadline_;
  // Written by the reading thread at each message (and at the end of the
  // input), to wake a wait for the terminal.
  int wake_[2] = {-1, -1};
  std::atomic<int> pauses_arrived_{0};
  int pauses_noted_ = 0;
  std::string input_bytes_;  // the program's input, read whole at the launch
  std::size_t input_at_ = 0;
  bool terminated_sent_ = false;
  int line_base_ = 1;  // the client counts lines from 1 (or 0)
  int column_base_ = 1;
  std::string program_path_;  // as launch gave it
  std::string program_name_;  // its last part
  std::vector<int> source_breakpoints_, instruction_breakpoints_, data_breakpoints_;
  std::vector<int> regs_breakpoints_;  // at the .regs lines, placed at the launch
  int64_t max_steps_ = -1;
  std::string output_;  // program output not yet sent
  After after_ = After::nothing;
  // Requests that end the session (terminate, disconnect, the end of the
  // input) counted as the reading thread sees them and as they are taken:
  // while some are still to be taken, the pause they caused is not
  // reported as a stop.
  std::atomic<int> endings_arrived_{0};
  int endings_taken_ = 0;
  bool ending() const { return endings_arrived_.load() > endings_taken_; }
  // Last, so that it goes first: its end flushes the program's output
  // through the callbacks into the members above.
  session::DebugSession session_;
};

// mipsx dap: serves one client on standard input and output; the process
// status.
int serve_dap();

}  // namespace mipsx::dap
