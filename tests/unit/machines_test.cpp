// Several machines in one process: different programs assembled and run
// on eight threads at once, each through its own assembly, machine and
// streams, give byte for byte what the same program gives run alone (a
// program run as mipsx run makes it, and a debug session that stops at
// breakpoints on its way). Run under ThreadSanitizer too, where any state
// the threads share unguarded shows as a race.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "io/console_io.h"
#include "isa/machine.h"
#include "session/assembly.h"
#include "session/debug_session.h"
#include "session/program_run.h"

namespace {

struct Program {
  std::string name;
  std::string source;
  std::string input;
  int64_t max_steps;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The examples that end by themselves (some read input), a fault, and an
// endless loop that the step limit ends.
std::vector<Program> programs() {
  const std::string examples = std::string(MIPS_SOURCE_DIR) + "/examples/";
  std::vector<Program> list;
  for (const char* name : {"bubble_sort", "factorial", "hello", "lookup", "primes", "strings", "sum"}) {
    const std::string input = name == std::string("factorial") || name == std::string("lookup")
                                  ? read_file(examples + name + ".input")
                                  : name == std::string("sum") ? "5 6 7 0\n" : "";
    list.push_back(Program{name, read_file(examples + name + ".mips"), input, -1});
  }
  list.push_back(Program{"fault",
                         "        addi $1, $0, 3\n"
                         "again:  addi $1, $1, -1\n"
                         "        sw $1, &fffb($0)\n"
                         "        bne $1, $0, again\n"
                         "        addi $3, $0, -4\n"
                         "        lw $2, &2($3)\n"  // past the end of memory
                         "end\n",
                         "", -1});
  list.push_back(Program{"endless",
                         "loop:   addi $1, $1, 1\n"
                         "        sb $1, &fffd($0)\n"
                         "        beq $0, $0, loop\n"
                         "end\n",
                         "", 3000000});
  return list;
}

// What a run gives: its status and what mipsx run reports, the output,
// the registers and the memory at the end; for a debug session, the pcs
// it stopped at too.
struct Outcome {
  bool assembled = false;
  int status = -1;
  std::string report;
  std::string output;
  std::array<uint32_t, 32> regs{};
  uint32_t hi = 0, lo = 0, pc = 0;
  std::array<uint8_t, MEMORY_SIZE> memory{};
  std::vector<uint32_t> stops;

  bool operator==(const Outcome&) const = default;
};

void keep_state(Outcome& out, const Machine& m) {
  out.regs = m.regs;
  out.hi = m.hi;
  out.lo = m.lo;
  out.pc = m.pc;
  out.memory = m.memory;
}

Outcome run_program(const Program& p) {
  Outcome out;
  const session::Assembly assembly(p.name + ".mips", p.source);
  out.assembled = assembly.ok();
  if (!assembly.ok()) return out;
  InputStream in;
  in_use_bytes(in, p.input.data(), p.input.size());
  OutputStream output;
  out_use_capture(output);
  session::ProgramRun run(assembly, p.max_steps, true);
  run.use_streams(&in, &output);
  while (run.advance(100000)) {
  }
  out_flush(output);
  out.status = run.status();
  out.report = run.report();
  out.output = out_captured(output);
  keep_state(out, run.machine_state());
  return out;
}

// A debug session with a breakpoint at every fourth word of the first 64
// bytes, continued to the end.
Outcome debug_program(const Program& p) {
  Outcome out;
  session::DebugSession s;
  session::SessionOptions options;
  std::size_t given = 0;
  options.input = [&](char* buffer, std::size_t capacity) {
    const std::size_t n = std::min(capacity, p.input.size() - given);
    std::copy_n(p.input.data() + given, n, buffer);
    given += n;
    return n;
  };
  options.output = [&](const char* data, std::size_t size) { out.output.append(data, size); };
  options.max_steps = p.max_steps;
  out.assembled = s.load_text(p.name + ".mips", p.source, options);
  if (!out.assembled) return out;
  for (uint32_t at = 0; at < 64; at += 16) s.add_breakpoint(at);
  session::StopInfo stop = s.resume();
  while (!stop.ended()) {
    out.stops.push_back(stop.pc);
    stop = s.resume();
  }
  out.status = stop.exit_status;
  out.report = stop.fault_message;
  keep_state(out, s.machine_state());
  return out;
}

Outcome outcome_of(const Program& p, bool debug) { return debug ? debug_program(p) : run_program(p); }

TEST(Machines, EightThreadsGiveWhatEachProgramGivesAlone) {
  const std::vector<Program> list = programs();
  std::vector<Outcome> alone[2];
  for (const bool debug : {false, true})
    for (const Program& p : list) {
      alone[debug].push_back(outcome_of(p, debug));
      ASSERT_TRUE(alone[debug].back().assembled) << p.name;
    }
  // The cases mean what they say: outputs, a fault, the step limit, stops.
  EXPECT_EQ(alone[0][2].output, "Ciao, mondo!\n");
  EXPECT_EQ(alone[0][list.size() - 2].status, 2);
  EXPECT_EQ(alone[0][list.size() - 1].status, 3);
  EXPECT_FALSE(alone[1][0].stops.empty());

  constexpr int THREADS = 8;
  constexpr int ROUNDS = 3;
  std::vector<std::vector<std::string>> wrong(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      // Each thread goes through every program, starting at its own, and
      // runs and debugs them in turn, so that different programs and
      // engines meet at every moment.
      for (int round = 0; round < ROUNDS; ++round)
        for (std::size_t k = 0; k < list.size(); ++k) {
          const std::size_t i = (static_cast<std::size_t>(t) + k) % list.size();
          const bool debug = (t + round + static_cast<int>(k)) % 2 == 1;
          if (!(outcome_of(list[i], debug) == alone[debug][i]))
            wrong[static_cast<std::size_t>(t)].push_back(list[i].name + (debug ? " debugged" : " run"));
        }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < THREADS; ++t)
    EXPECT_TRUE(wrong[static_cast<std::size_t>(t)].empty())
        << "thread " << t << ": " << wrong[static_cast<std::size_t>(t)].front();
}

}  // namespace
