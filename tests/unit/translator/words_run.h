// A program of words run from pc 0 on the test machine, through the
// fastest engine or the interpreter alone, stopping at every marked pc it
// reaches (the stops kept), for the translator's tests that compare the
// two engines: what the run leaves, in one record, and the comparison of
// the two at every budget.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../test_machine.h"
#include "emulator/executor.h"
#include "io/console_io.h"
#include "isa/machine.h"
#include "runner/run.h"
#include "translator/block_cache.h"

struct WordsOutcome {
  std::vector<uint32_t> stops;
  int result;
  int64_t budget_left;
  std::string output;
  Machine machine;
};

inline int stop_at_every_mark(void*) { return 1; }

inline WordsOutcome run_words(const std::vector<uint32_t>& words, int64_t budget, const uint64_t* stop_bits,
                              bool translate) {
  reset_translator(machine);
  zero_machine();
  for (uint32_t i = 0; i < words.size(); ++i) write_word(machine, 4 * i, words[i]);
  io_use_memory(nullptr, 0);
  machine.interpret_only = !translate;
  WordsOutcome r;
  ExecResult result;
  while ((result = run_steps(machine, stop_bits, &budget, stop_at_every_mark)) == ER_CONTINUE)
    r.stops.push_back(machine.pc);
  r.result = result;
  r.budget_left = budget;
  r.output = io_captured_output();
  r.machine = machine;
  return r;
}

// The words run both ways with every budget from none up to last_budget,
// without and with a mark at head: the translated run must leave exactly
// what the interpreter leaves (stops, result, budget, output, pc, hi, lo,
// registers and memory).
inline void expect_same_runs(const std::vector<uint32_t>& words, uint32_t head, int64_t last_budget) {
  StopBits at_head{};
  mark_stop(at_head, head);
  for (const bool marked : {false, true}) {
    for (int64_t budget = -1; budget <= last_budget; ++budget) {
      SCOPED_TRACE(testing::Message() << "budget " << budget << (marked ? ", head marked" : ""));
      const uint64_t* stops = marked ? at_head.data() : nullptr;
      const WordsOutcome translated = run_words(words, budget, stops, true);
      const WordsOutcome plain = run_words(words, budget, stops, false);
      ASSERT_EQ(translated.stops, plain.stops);
      ASSERT_EQ(translated.result, plain.result);
      ASSERT_EQ(translated.budget_left, plain.budget_left);
      ASSERT_EQ(translated.output, plain.output);
      ASSERT_EQ(translated.machine.pc, plain.machine.pc);
      ASSERT_EQ(translated.machine.hi, plain.machine.hi);
      ASSERT_EQ(translated.machine.lo, plain.machine.lo);
      ASSERT_EQ(translated.machine.regs, plain.machine.regs);
      ASSERT_TRUE(translated.machine.memory == plain.machine.memory);
    }
  }
}
