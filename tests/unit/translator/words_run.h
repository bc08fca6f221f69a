// A program of words run from pc 0 on the test machine, through the
// fastest engine or the interpreter alone, stopping at every marked pc it
// reaches (the stops kept), for the translator's tests that compare the
// two engines: what the run leaves, in one record.
#pragma once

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
