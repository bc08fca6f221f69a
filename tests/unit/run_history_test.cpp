// The debug session's history: for random programs (loops, calls, stores,
// output, input) and random instants, going back to an instant gives the
// state a forward run has there, byte for byte (registers, memory, output
// so far), and going forward again writes the same output; reverse_continue
// finds the stops a forward run makes, last first; programs that fault and
// run into the step limit; the instruction that wrote a value; memory under
// its limit with the snapshots thinned.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "isa/machine.h"
#include "runner/run.h"
#include "session/debug_session.h"
#include "test_fixture.h"

namespace {

using session::DebugSession;
using session::SessionOptions;
using session::StopInfo;
using session::StopReason;

// The state compared: registers, hi, lo, pc, memory, the calls that have
// not returned, and the output so far.
struct State {
  std::array<uint32_t, 35> regs;
  std::vector<uint8_t> memory;
  std::vector<std::array<uint32_t, 4>> calls;
  std::string output;
  uint64_t steps;
  bool operator==(const State&) const = default;
};

class History : public ToolStateTest {
 protected:
  bool load(const std::string& text, SessionOptions options = {}) {
    options.output = [this](const char* data, std::size_t size) { output.append(data, size); };
    options.input = [this](char* buffer, std::size_t capacity) {
      // A few bytes at a time, so that runs take their input in pieces.
      const std::size_t n = std::min<std::size_t>({capacity, input.size() - input_at, 3});
      std::copy_n(input.data() + input_at, n, buffer);
      input_at += n;
      return n;
    };
    return s.load_text("prog.mips", text, std::move(options));
  }
  void restart() {
    input_at = 0;
    output.clear();
    s.restart();
  }
  State state() const {
    State st{};
    for (int r = 0; r < 35; ++r) st.regs[static_cast<std::size_t>(r)] = s.register_value(r);
    st.memory = s.read_memory(0, MEMORY_SIZE);
    for (const session::Frame& f : s.frames()) st.calls.push_back({f.call, f.return_address, f.target, f.stack});
    st.output = output.substr(0, static_cast<std::size_t>(s.output_position()));
    st.steps = s.steps();
    return st;
  }
  // To the end in slices (each one a run call of its own).
  StopInfo run_to_end() {
    StopInfo stop = s.last_stop();
    while (!stop.ended()) stop = s.resume(7777);
    return stop;
  }
  DebugSession s;
  std::string output, input;
  std::size_t input_at = 0;
};

// A random program that ends: an outer loop of a random body (ALU rows on
// $1..$12, loads and stores in a data block, output of numbers and
// characters, reads of numbers and characters), calls to a function with a
// body of its own, a loop inside the function.
std::string random_program(std::mt19937& random, int turns) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  auto reg = [&]() { return "$" + std::to_string(1 + pick(12)); };
  auto body = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      switch (pick(12)) {
        case 0: text += "        addu " + reg() + ", " + reg() + ", " + reg() + "\n"; break;
        case 1: text += "        subu " + reg() + ", " + reg() + ", " + reg() + "\n"; break;
        case 2: text += "        xor " + reg() + ", " + reg() + ", " + reg() + "\n"; break;
        case 3: text += "        addi " + reg() + ", " + reg() + ", " + std::to_string(pick(200) - 100) + "\n"; break;
        case 4: text += "        sll " + reg() + ", " + reg() + ", " + std::to_string(pick(31)) + "\n"; break;
        case 5: text += "        sw " + reg() + ", " + std::to_string(4 * pick(16)) + "($28)\n"; break;
        case 6: text += "        lw " + reg() + ", " + std::to_string(4 * pick(16)) + "($28)\n"; break;
        case 7: text += "        sb " + reg() + ", " + std::to_string(pick(64)) + "($28)\n"; break;
        case 8: text += "        mult " + reg() + ", " + reg() + "\n        mflo " + reg() + "\n"; break;
        case 9: text += pick(4) == 0 ? "        sw " + reg() + ", &fffb($0)\n" : "        ori $0, $0, 0\n"; break;
        case 10: text += pick(3) == 0 ? "        lw " + reg() + ", &fffc($0)\n" : "        lw " + reg() + ", &fffe($0)\n"; break;
        default: text += "        jal func\n"; break;
      }
    }
    return text;
  };
  std::string text = "        ori $29, $0, &f000\n        ori $28, $0, data\n        ori $20, $0, " +
                     std::to_string(turns) + "\nloop:\n" + body(8 + pick(12)) +
                     "        ori $13, $0, 65\n        sb $13, &fffd($0)\n"
                     "        addi $20, $20, -1\n        bne $20, $0, loop\n        lw $0, &ffff($0)\n"
                     "func:   ori $21, $0, " + std::to_string(1 + pick(5)) + "\ninner:\n";
  std::string inner = body(3 + pick(5));
  // No call inside the function.
  for (std::size_t at; (at = inner.find("jal func")) != std::string::npos;) inner.replace(at, 8, "or $0, $0, $0");
  text += inner + "        addi $21, $21, -1\n        bne $21, $0, inner\n        jr $31\ndata: .int 0\n";
  for (int i = 0; i < 20; ++i) text += "        .int 0\n";
  return text + "end\n";
}

TEST_F(History, ReverseStepGivesTheStateOfAForwardRunToTheEarlierStep) {
  for (const bool translated : {true, false}) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      std::mt19937 random(seed);
      input = "12 -7 x 300\nabc 42\n";
      input_at = 0;
      output.clear();
      const std::string program = random_program(random, 20 + static_cast<int>(random() % 200));
      SessionOptions options;
      options.interpret_only = !translated;
      ASSERT_TRUE(load(program, options)) << program;
      const StopInfo end = run_to_end();
      ASSERT_EQ(end.reason, StopReason::exited) << program;
      const uint64_t last = end.steps;
      const std::string whole = output;
      for (int k = 0; k < 5; ++k) {
        const uint64_t t = random() % (last + 1);
        SCOPED_TRACE("seed " + std::to_string(seed) + " instant " + std::to_string(t) + " of " +
                     std::to_string(last) + (translated ? "" : " (interpreter)"));
        restart();
        if (t > 0) s.resume(static_cast<int64_t>(t));
        ASSERT_EQ(s.steps(), t);
        const State forward = state();
        run_to_end();
        ASSERT_EQ(output, whole);
        const StopInfo back = s.reverse_step(static_cast<int64_t>(last - t));
        EXPECT_EQ(back.reason, StopReason::step);
        EXPECT_FALSE(back.ended());
        EXPECT_EQ(state(), forward);
        EXPECT_EQ(s.output_hidden(), whole.size() - forward.output.size());
        // Forward again: the rest of the output, the same end.
        const std::string before = output;
        const StopInfo again = run_to_end();
        EXPECT_EQ(again.steps, last);
        EXPECT_EQ(output.substr(before.size()), whole.substr(forward.output.size()));
        // And to the instant by go_to, from the end.
        s.go_to(t);
        EXPECT_EQ(state(), forward);
      }
    }
  }
}

// Stops of a forward run from the start, as instants: a breakpoint's is
// where it stands, a watch's the instruction's that changed the value.
std::vector<uint64_t> forward_stops(DebugSession& s) {
  std::vector<uint64_t> stops;
  for (StopInfo stop = s.resume(); !stop.ended(); stop = s.resume())
    stops.push_back(stop.reason == StopReason::watch ? stop.steps - 1 : stop.steps);
  return stops;
}

TEST_F(History, ReverseContinueFindsTheForwardRunsStopsLastFirst) {
  struct Case {
    const char* name;
    const char* breakpoint;  // a location, "" for none
    const char* condition;   // "" for none
    int watch_register;      // -1 for none
    bool watch_memory;       // the data block's first word
  };
  const Case cases[] = {
      {"a breakpoint", "loop", "", -1, false},
      {"a condition", "loop", "$20 < 5", -1, false},
      {"a register watch", "", "", 3, false},
      {"a memory watch", "", "", -1, true},
      {"a breakpoint and a watch", "func", "", 5, false},
  };
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed);
      input = "5 6 7 8 9\n";
      input_at = 0;
      ASSERT_TRUE(load(random_program(random, 30)));
      std::string error;
      if (*c.breakpoint != 0) {
        std::optional<session::Condition> condition;
        if (*c.condition != 0) condition = session::parse_condition(c.condition, &error);
        ASSERT_NE(s.add_breakpoint_at(c.breakpoint, condition, false, &error), 0) << error;
      }
      if (c.watch_register >= 0) s.add_watch(c.watch_register);
      if (c.watch_memory) s.add_memory_watch(*s.label_address("data"));
      restart();
      std::vector<uint64_t> forward = forward_stops(s);
      forward.erase(std::unique(forward.begin(), forward.end()), forward.end());
      std::vector<uint64_t> backward;
      for (StopInfo stop = s.reverse_continue(); !stop.history_start; stop = s.reverse_continue()) {
        backward.push_back(stop.steps);
        if (stop.reason == StopReason::watch) {
          // The value before and after the instruction at the stop.
          const uint32_t now = c.watch_memory ? *s.read_word(*s.label_address("data")) : s.register_value(stop.watch_register);
          EXPECT_EQ(now, stop.old_value);
        }
        ASSERT_LE(backward.size(), forward.size() + 1);
      }
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(backward, forward);
      EXPECT_EQ(s.steps(), 0u);
    }
  }
}

TEST_F(History, EndsComeBackTheSameWay) {
  struct Case {
    const char* name;
    const char* program;
    int64_t max_steps;
    StopReason end;
  };
  const Case cases[] = {
      {"a fault", "        ori $1, $0, 3\nagain: sw $1, &fffb($0)\n        addi $1, $1, -1\n        bne $1, $0, again\n"
                  "        lui $2, 1\n        lw $3, 0($2)\nend\n",
       -1, StopReason::fault},
      {"the step limit", "again: addi $1, $1, 1\n        sw $1, &fffb($0)\n        j again\nend\n", 100,
       StopReason::step_limit},
      {"the input", "again: lw $1, &fffe($0)\n        sb $1, &fffd($0)\n        addi $2, $1, 1\n        bne $2, $0, again\n"
                    "        lw $0, &ffff($0)\nend\n",
       -1, StopReason::exited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input = "hello";
    input_at = 0;
    output.clear();
    SessionOptions options;
    options.max_steps = c.max_steps;
    ASSERT_TRUE(load(c.program, options));
    const StopInfo end = run_to_end();
    ASSERT_EQ(end.reason, c.end);
    const std::string whole = output;
    s.reverse_step(3);
    EXPECT_FALSE(s.ended());
    EXPECT_EQ(s.steps(), end.steps - 3);
    const std::size_t shown = static_cast<std::size_t>(s.output_position());
    const StopInfo again = run_to_end();
    EXPECT_EQ(again.reason, end.reason);
    EXPECT_EQ(again.steps, end.steps);
    EXPECT_EQ(again.fault_message, end.fault_message);
    EXPECT_EQ(output, whole + whole.substr(shown));
  }
}

// At the page's console a read that finds no input waits (StopReason::input)
// until more is typed. Going back over reads gives them the input they took
// without waiting; a run on from there reads the rest of what was taken,
// then waits again where the live input has nothing more.
TEST_F(History, AReadThatWaitedIsReplayedWithTheInputGiven) {
  const char* program =
      "        lw $1, &fffc($0)\n"
      "        lw $2, &fffc($0)\n"
      "        addu $3, $1, $2\n"
      "        sw $3, &fffb($0)\n"
      "        lw $0, &ffff($0)\n"
      "end\n";
  input.clear();
  input_at = 0;
  output.clear();
  ASSERT_TRUE(load(program));
  s.set_input_waits(true);
  EXPECT_EQ(s.resume().reason, StopReason::input);
  input = "3 ";
  s.input_resumed();
  StopInfo stop = s.resume();
  EXPECT_EQ(stop.reason, StopReason::input);
  EXPECT_EQ(stop.steps, 1u);
  stop = s.reverse_step();
  EXPECT_EQ(stop.reason, StopReason::step);
  EXPECT_EQ(stop.steps, 0u);
  stop = s.resume();
  EXPECT_EQ(stop.reason, StopReason::input);
  EXPECT_EQ(stop.steps, 1u);
  EXPECT_EQ(s.register_value(1), 3u);
  input += "4\n";
  s.input_resumed();
  const StopInfo end = s.resume();
  ASSERT_EQ(end.reason, StopReason::exited);
  EXPECT_EQ(output, "7");
  // Back over both reads and forward again: no wait, the same sum.
  stop = s.go_to(1);
  EXPECT_EQ(stop.reason, StopReason::step);
  EXPECT_EQ(s.register_value(1), 3u);
  stop = s.reverse_continue();
  EXPECT_TRUE(stop.history_start);
  const StopInfo again = s.resume();
  EXPECT_EQ(again.reason, StopReason::exited);
  EXPECT_EQ(again.steps, end.steps);
  EXPECT_EQ(output, "77");
}

TEST_F(History, OriginNamesTheLastWriter) {
  const char* program =
      "        ori $5, $0, 7\n"      // 1 0x00
      "        ori $6, $0, 1\n"      // 2 0x04
      "again:  addu $5, $5, $6\n"    // 3 0x08
      "        sw $5, data($0)\n"    // 4 0x0c
      "        addi $6, $6, 1\n"     // 5 0x10
      "        slti $7, $6, 4\n"     // 6 0x14
      "        bne $7, $0, again\n"  // 7 0x18
      "        ori $8, $0, 0\n"      // 8 0x1c
      "        lw $0, &ffff($0)\n"   // 9 0x20
      "data:   .int 0\n"
      "end\n";
  ASSERT_TRUE(load(program));
  run_to_end();
  const uint64_t end = s.steps();
  // $5: 7, 8, 10, 13.
  std::optional<session::Origin> o = s.origin_of(5, 0, s.steps());
  ASSERT_TRUE(o);
  EXPECT_EQ(o->pc, 0x08u);
  EXPECT_EQ(o->line, 3u);
  EXPECT_EQ(o->old_value, 10u);
  EXPECT_EQ(o->new_value, 13u);
  o = s.origin_of(5, 0, o->step);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->old_value, 8u);
  EXPECT_EQ(o->new_value, 10u);
  o = s.origin_of(5, 0, o->step);
  o = s.origin_of(5, 0, o->step);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->pc, 0x00u);
  EXPECT_EQ(o->step, 0u);
  EXPECT_FALSE(s.origin_of(5, 0, o->step));
  // The word at data: each store of the loop, the last one writing 13.
  o = s.origin_of(-1, *s.label_address("data"), s.steps());
  ASSERT_TRUE(o);
  EXPECT_EQ(o->pc, 0x0cu);
  EXPECT_EQ(o->old_value, 10u);
  EXPECT_EQ(o->new_value, 13u);
  EXPECT_EQ(s.steps(), end);  // asking does not move
  EXPECT_FALSE(s.origin_of(9, 0, s.steps()));
}

TEST_F(History, ReverseNextAndFinishCountACallAsOne) {
  const char* program =
      "        ori $29, $0, &f000\n"  // 1 0x00
      "        ori $4, $0, 3\n"       // 2 0x04
      "        jal twice\n"           // 3 0x08
      "        ori $9, $0, 1\n"       // 4 0x0c
      "        lw $0, &ffff($0)\n"    // 5 0x10
      "twice:  addu $2, $4, $4\n"     // 6 0x14
      "        addi $2, $2, 1\n"      // 7 0x18
      "        jr $31\n"              // 8 0x1c
      "end\n";
  for (const bool tracked : {true, false}) {
    SCOPED_TRACE(tracked ? "with call tracking" : "without call tracking");
    SessionOptions options;
    options.track_calls = tracked;
    ASSERT_TRUE(load(program, options));
    s.run_to(0x0c);
    EXPECT_EQ(s.register_value(session::REG_PC), 0x0cu);
    StopInfo stop = s.reverse_next();
    EXPECT_EQ(stop.pc, 0x08u);  // back over the call, to it
    s.run_to(0x18);
    stop = s.reverse_finish();
    EXPECT_EQ(stop.pc, 0x08u);
    EXPECT_EQ(stop.steps, 2u);
    s.run_to(0x18);
    stop = s.reverse_next();
    EXPECT_EQ(stop.pc, 0x14u);
    stop = s.reverse_next();
    EXPECT_EQ(stop.pc, 0x08u);  // from a function's first instruction, its call
    if (tracked) {
      EXPECT_TRUE(s.frames().empty());
    }
    stop = s.reverse_next(5);
    EXPECT_TRUE(stop.history_start);
    EXPECT_EQ(stop.steps, 0u);
  }
}

TEST_F(History, AChangeAtAnEarlierInstantDropsTheHistoryAfterIt) {
  const char* program =
      "        ori $2, $0, 5\n"
      "again:  addi $1, $1, 1\n"
      "        sw $1, &fffb($0)\n"
      "        bne $1, $2, again\n"
      "        lw $0, &ffff($0)\n"
      "end\n";
  ASSERT_TRUE(load(program));
  ASSERT_EQ(run_to_end().reason, StopReason::exited);
  EXPECT_EQ(output, "12345");
  s.go_to(4);  // after the first turn: $1 is 1
  s.set_register(1, 3);
  EXPECT_EQ(s.history_end(), 4u);
  EXPECT_EQ(s.output_hidden(), 0u);
  output.clear();
  const StopInfo end = run_to_end();
  EXPECT_EQ(output, "45");
  // Back into the changed run: the instants after the change are its own.
  EXPECT_EQ(end.steps, 11u);
  s.reverse_step(3);
  EXPECT_EQ(s.register_value(1), 5u);
  s.go_to(5);
  EXPECT_EQ(s.register_value(1), 4u);
  EXPECT_EQ(s.output_position(), 1u);
  s.go_to(3);  // before the change: the first run's
  EXPECT_EQ(s.register_value(1), 1u);
  s.go_to(6);  // after it, by the history: the changed run's
  EXPECT_EQ(s.register_value(1), 4u);
  EXPECT_EQ(s.output_position(), 2u);
  // Running on from before the change makes a run without it: the
  // changed run's history goes.
  s.go_to(3);
  output.clear();
  EXPECT_EQ(run_to_end().steps, 17u);
  EXPECT_EQ(output, "2345");
  EXPECT_EQ(s.history_end(), 17u);
  s.go_to(6);
  EXPECT_EQ(s.register_value(1), 2u);
}

TEST_F(History, APauseGivesASearchBackUp) {
  const char* program =
      "        ori $29, $0, &f000\n"
      "        ori $2, $0, 50\n"
      "again:  addi $1, $1, 1\n"
      "        jal f\n"
      "        bne $1, $2, again\n"
      "        lw $0, &ffff($0)\n"
      "f:      jr $31\n"
      "end\n";
  ASSERT_TRUE(load(program));
  s.add_watch(2);
  run_to_end();
  const StopInfo inside = s.go_to(100);  // in the loop, inside no call
  const uint32_t counted = s.register_value(1);
  for (const bool next : {false, true}) {
    SCOPED_TRACE(next ? "reverse_next" : "reverse_continue");
    s.request_pause();
    const StopInfo stop = next ? s.reverse_next() : s.reverse_continue();
    EXPECT_EQ(stop.reason, StopReason::pause);
    EXPECT_EQ(s.steps(), inside.steps);
    EXPECT_EQ(s.register_value(1), counted);
  }
  EXPECT_EQ(s.reverse_continue().steps, 1u);  // the ori that set $2
  s.request_pause();
  EXPECT_FALSE(s.origin_of(29, 0, s.steps()));
  const std::optional<session::Origin> o = s.origin_of(29, 0, s.steps());
  ASSERT_TRUE(o);
  EXPECT_EQ(o->step, 0u);
}

TEST(RunHistoryThinning, KeepsTheLimitTheLoadsSnapshotAndTheNarrowestGaps) {
  struct Case {
    const char* name;
    std::size_t limit_snapshots;  // the limit, in snapshots' bytes
    double rate;                  // steps a second of the forward run
  };
  const Case cases[] = {
      {"room for the gaps", 64, 1e10},
      {"no room: the limit wins", 8, 1e8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session::RunHistory h;
    h.note_rate(c.rate);
    const std::size_t one = session::HistorySnapshot{}.bytes() + sizeof(MachineImage);
    h.set_limit(c.limit_snapshots * one);
    uint64_t steps = 0;
    std::size_t most = 0;
    for (int i = 0; i < 5000; ++i, steps += session::RunHistory::FIRST_SPACING) {
      if (!h.due(steps)) continue;
      h.add(steps);
      h.added();
      EXPECT_LE(h.memory(), h.limit());
      most = std::max(most, h.snapshots().size());
    }
    ASSERT_FALSE(h.snapshots().empty());
    EXPECT_EQ(h.snapshots().front().steps, 0u);
    EXPECT_GT(most, c.limit_snapshots / 2);
    uint64_t widest = 0;
    for (std::size_t i = 1; i < h.snapshots().size(); ++i) {
      ASSERT_LT(h.snapshots()[i - 1].steps, h.snapshots()[i].steps);
      widest = std::max(widest, h.snapshots()[i].steps - h.snapshots()[i - 1].steps);
    }
    const uint64_t last = h.snapshots().back().steps;
    if (c.limit_snapshots * h.widest_gap() >= 2 * last) {
      EXPECT_LE(widest, h.widest_gap());
    }
    EXPECT_GE(steps - last, 0u);
    EXPECT_EQ(h.index_at_or_before(last + 1), h.snapshots().size() - 1);
    EXPECT_EQ(h.index_at_or_before(0), 0u);
  }
}

TEST_F(History, StaysUnderItsLimitAndCanStillGoBack) {
  const char* program =
      "again:  addi $1, $1, 1\n"
      "        sw $1, data($0)\n"
      "        lui $2, 300\n"
      "        bne $1, $2, again\n"
      "        lw $0, &ffff($0)\n"
      "data:   .int 0\n"
      "end\n";
  SessionOptions options;
  options.history_limit = std::size_t{2} << 20;
  ASSERT_TRUE(load(program, options));
  const StopInfo end = s.resume();
  ASSERT_EQ(end.reason, StopReason::exited);
  EXPECT_LE(s.history().memory(), options.history_limit);
  EXPECT_GT(s.history().snapshots().size(), 4u);
  // Instant 4k + 1: k turns and the addi of the next one.
  const uint64_t k = end.steps / 12;
  s.go_to(4 * k + 1);
  EXPECT_EQ(s.register_value(1), k + 1);
  EXPECT_EQ(*s.read_word(*s.label_address("data")), k);
  const StopInfo back = s.reverse_step(8);
  EXPECT_EQ(back.steps, 4 * k - 7);
  EXPECT_EQ(s.register_value(1), k - 1);
}

}  // namespace
