// continue in a debug session (session/debug_session.h) on the loop
// program, against its free run: with eight breakpoints that never fire,
// with a breakpoint whose condition never holds inside the loop, with a
// watch, and with both. Each iteration restarts the session and continues
// until the program ends; items per second are executed instructions per
// second. "free_run_interpreter" is the same free run through the
// interpreter alone, the mark for a run that tests every instruction.
#include <benchmark/benchmark.h>

#include <string>

#include "runner/run.h"
#include "session/debug_session.h"

namespace {

enum Setup { FREE, IDLE_BREAKPOINTS, CONDITION, WATCH, CONDITION_AND_WATCH, INTERPRETER };

void loop_continue(benchmark::State& state, Setup setup) {
  session::DebugSession s;
  session::SessionOptions options;
  options.output = [](const char*, std::size_t) {};
  options.interpret_only = setup == INTERPRETER;
  if (!s.load_file(std::string(BENCH_PROGRAMS) + "/loop.mips", options)) {
    state.SkipWithError("loop.mips does not load");
    return;
  }
  std::string error;
  if (setup == IDLE_BREAKPOINTS) {
    // Past the program's last instruction: never reached.
    for (uint32_t at = 0x100; at < 0x120; at += 4) s.add_breakpoint(at);
  }
  if (setup == CONDITION || setup == CONDITION_AND_WATCH) {
    // At the loop's head, tested each time round; $2 is 100,000,000 throughout.
    if (s.add_breakpoint_at("again", session::parse_condition("$2 == 0", &error), false, &error) == 0) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  if (setup == WATCH || setup == CONDITION_AND_WATCH) s.add_watch(4);  // set once, after the loop

  uint64_t steps = 0;
  for (auto _ : state) {
    s.restart();
    session::StopInfo stop = s.resume();
    while (!stop.ended()) stop = s.resume();  // the watch stops it once
    if (stop.reason != session::StopReason::exited) {
      state.SkipWithError("the program did not end at the exit port");
      break;
    }
    steps = stop.steps;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * steps));
  state.SetLabel(std::to_string(steps) + " instructions");
}

}  // namespace

BENCHMARK_CAPTURE(loop_continue, free_run, FREE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loop_continue, eight_idle_breakpoints, IDLE_BREAKPOINTS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loop_continue, idle_condition, CONDITION)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loop_continue, watch, WATCH)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loop_continue, idle_condition_and_watch, CONDITION_AND_WATCH)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loop_continue, free_run_interpreter, INTERPRETER)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
