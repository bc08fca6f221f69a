// mipsx test's runs against the emulation they are made of: for a class of
// submissions of the sum exercise on cases of growing input, the wall
// clock of grading::run_jobs with one job, beside the sum of the time the
// same runs spend in the emulation itself (ProgramRun::advance). The
// counter overhead is how much more the grading takes, in percent, and
// falls as the cases grow. Run build/<preset>/bench/grading_benchmark.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "grading/grading.h"
#include "io/console_io.h"
#include "session/assembly.h"
#include "session/program_run.h"

namespace {

constexpr int SUBMISSIONS = 200;

// A case input of count numbers and its final 0, in a file of its own.
std::string write_input(int count) {
  const std::string path = "/tmp/mips_grading_benchmark_" + std::to_string(count) + ".input";
  std::mt19937 random(static_cast<unsigned>(count));
  std::ofstream out(path);
  for (int i = 0; i < count; ++i) out << random() % 1000 + 1 << ' ';
  out << "0\n";
  return path;
}

void grading_overhead(benchmark::State& state) {
  const int numbers = static_cast<int>(state.range(0));
  grading::CaseSettings settings;
  settings.name = "sum";
  settings.input_path = write_input(numbers);
  const std::string source = std::string(BENCH_EXAMPLES) + "/sum.mips";
  std::vector<grading::RunJob> jobs(SUBMISSIONS, grading::RunJob{source, &settings, -1, false});
  std::ifstream in(settings.input_path, std::ios::binary);
  const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  double graded = 0, emulated = 0;
  for (auto _ : state) {
    // The emulation alone: each run's advance, its assembly made before.
    const session::Assembly assembly(source);
    for (int i = 0; i < SUBMISSIONS; ++i) {
      InputStream input_stream;
      in_use_bytes(input_stream, input.data(), input.size());
      OutputStream output;
      out_use_capture(output);
      session::ProgramRun run(assembly, int64_t{1} << 62, true);
      run.use_streams(&input_stream, &output);
      const auto start = std::chrono::steady_clock::now();
      run.advance(-1);
      emulated += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The grading's runs: assembly, input, output, counts and all.
    const auto start = std::chrono::steady_clock::now();
    std::size_t ended = 0;
    grading::run_jobs(jobs, 1, [&](std::size_t, grading::RunOutcome&& outcome) {
      ended += outcome.end == grading::RunOutcome::exit ? 1 : 0;
    });
    graded += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ended != jobs.size()) state.SkipWithError("a run did not end at the exit port");
  }
  state.counters["emulation_ms"] = 1000 * emulated / static_cast<double>(state.iterations());
  state.counters["grading_ms"] = 1000 * graded / static_cast<double>(state.iterations());
  state.counters["overhead_pct"] = 100 * (graded - emulated) / emulated;
  std::remove(settings.input_path.c_str());
}

}  // namespace

BENCHMARK(grading_overhead)->Arg(200)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
