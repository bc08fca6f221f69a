// The debug session's history on bench/programs/loop.mips (300,000,006
// instructions): the forward run without a history and with one (what
// recording costs), reverse_step from the end, reverse_continue from the
// end back to a watch hit near the start (the ori that sets $2, at step
// 1), and the history's memory against its limit. Each time is the best of
// a few runs; the ratios are to the forward run without a history.
// Prints the figures; run build/<preset>/bench/history_benchmark.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdint>
#include <string>

#include "session/debug_session.h"

namespace {

double seconds(const std::function<void()>& run, int times) {
  double best = 1e30;
  for (int i = 0; i < times; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

bool load(session::DebugSession& s, bool history) {
  session::SessionOptions options;
  options.output = [](const char*, std::size_t) {};
  options.history = history;
  return s.load_file(std::string(BENCH_PROGRAMS) + "/loop.mips", options);
}

}  // namespace

int main() {
  constexpr int TIMES = 5;
  session::DebugSession s;
  if (!load(s, false)) {
    std::fprintf(stderr, "history_benchmark: loop.mips does not load\n");
    return 1;
  }
  uint64_t steps = 0;
  const double plain = seconds(
      [&] {
        s.restart();
        steps = s.resume().steps;
      },
      TIMES);
  if (!load(s, true)) return 1;
  const double recorded = seconds(
      [&] {
        s.restart();
        s.resume();
      },
      TIMES);
  const std::size_t memory = s.history().memory();
  const std::size_t snapshots = s.history().snapshots().size();
  // From the end each time: back, then to the end again (not timed).
  auto back_from_end = [&](int64_t count) {
    double best = 1e30;
    for (int i = 0; i < TIMES; ++i) {
      const auto start = std::chrono::steady_clock::now();
      s.reverse_step(count);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      s.resume();
    }
    return best;
  };
  const double reverse_step = back_from_end(1);
  const double reverse_step_far = back_from_end(200000000);
  // The state there is the loop's after that many turns: $1 counts them.
  s.reverse_step(200000000);
  const uint64_t at = s.steps(), turns = (at - 2) / 3;
  const bool state_right = s.register_value(1) == static_cast<uint32_t>(turns + ((at - 2) % 3 >= 1 ? 1 : 0));
  s.resume();
  s.add_watch(2);
  double reverse_continue = 1e30;
  uint64_t landed = 0;
  for (int i = 0; i < TIMES; ++i) {
    s.go_to(s.history_end());
    const auto start = std::chrono::steady_clock::now();
    const session::StopInfo stop = s.reverse_continue();
    reverse_continue =
        std::min(reverse_continue, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    landed = stop.steps;
  }
  std::printf("loop.mips, %llu instructions, best of %d\n", static_cast<unsigned long long>(steps), TIMES);
  std::printf("  forward run, no history      %8.3f ms\n", plain * 1e3);
  std::printf("  forward run, with history    %8.3f ms   recording costs %+.1f%%\n", recorded * 1e3,
              (recorded / plain - 1) * 100);
  std::printf("  reverse-step from the end    %8.3f ms   %.3fx the forward run\n", reverse_step * 1e3,
              reverse_step / plain);
  std::printf("  reverse-step 200000000       %8.3f ms   %.3fx the forward run\n", reverse_step_far * 1e3,
              reverse_step_far / plain);
  std::printf("  reverse-continue to step %llu  %8.3f ms   %.2fx the forward run (watch $2)\n",
              static_cast<unsigned long long>(landed), reverse_continue * 1e3, reverse_continue / plain);
  std::printf("  the state 200000000 steps back: %s\n", state_right ? "as the forward run's" : "WRONG");
  std::printf("  history: %zu snapshots, %.1f MiB of a limit of %zu MiB\n", snapshots,
              static_cast<double>(memory) / (1 << 20), s.history().limit() >> 20);
  return 0;
}
