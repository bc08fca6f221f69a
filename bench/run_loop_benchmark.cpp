// The free run of each benchmark program, in process: the program is
// assembled once, and every iteration runs it from the state the assembly
// left its machine in. Items per second are executed instructions per
// second; the count of one run is taken with the step budget first. Each
// program runs through translated blocks, then ("_interpreter") through
// the interpreter alone, and the loop also ("_counted") through the
// interpreter's counting run that "mipsx run --stats" makes.
#include <benchmark/benchmark.h>

#include <string>

#include "assembler/assembler.h"
#include "assembler/assembly_pass.h"
#include "emulator/executor.h"
#include "io/console_io.h"
#include "isa/machine.h"
#include "runner/free_run.h"
#include "runner/run.h"

namespace {

constexpr int64_t COUNTING_BUDGET = int64_t{1} << 40;

// Assembles the program into a fresh machine; 0 when it does not assemble.
int assemble(const std::string& name, Machine& image) {
  io_use_memory(nullptr, 0);
  io_set_capture_limit(1 << 16);
  const std::string path = std::string(BENCH_PROGRAMS) + "/" + name + ".mips";
  Assembler as{};
  const int assembled = assemble_file(as, image, path.c_str());
  return assembled;
}

enum Engine { INTERPRETED = 0, TRANSLATED = 1, COUNTED = 2 };

void free_run(benchmark::State& state, const char* name, int engine) {
  const MachinePtr image = new_machine();
  if (!assemble(name, *image)) {
    state.SkipWithError("the program does not assemble");
    return;
  }
  const MachinePtr machine = new_machine();
  copy_state(*machine, *image);
  set_step_budget(*machine, COUNTING_BUDGET);
  if (!run_program(*machine)) {
    state.SkipWithError("the program does not run to its end");
    return;
  }
  const int64_t count = COUNTING_BUDGET - machine->step_budget;
  set_step_budget(*machine, -1);
  machine->interpret_only = engine != TRANSLATED;
  RunCounts counts;
  for (auto _ : state) {
    copy_state(*machine, *image);
    io_use_memory(nullptr, 0);
    io_set_capture_limit(1 << 16);
    if (engine == COUNTED) {
      machine->pc = 0;
      benchmark::DoNotOptimize(run_interpreted_counting(*machine, nullptr, counts));
    } else {
      benchmark::DoNotOptimize(run_program(*machine));
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetLabel(std::to_string(count) + " instructions");
  io_use_standard();
}

}  // namespace

BENCHMARK_CAPTURE(free_run, loop, "loop", TRANSLATED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(free_run, sieve, "sieve", TRANSLATED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(free_run, fib, "fib", TRANSLATED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(free_run, chars, "chars", TRANSLATED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(free_run, chars_nostore, "chars_nostore", TRANSLATED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(free_run, loop_interpreter, "loop", INTERPRETED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(free_run, loop_counted, "loop", COUNTED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(free_run, sieve_interpreter, "sieve", INTERPRETED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(free_run, fib_interpreter, "fib", INTERPRETED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(free_run, chars_interpreter, "chars", INTERPRETED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(free_run, chars_nostore_interpreter, "chars_nostore", INTERPRETED)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
