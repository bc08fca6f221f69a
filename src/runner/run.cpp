#include "runner/run.h"

#ifdef MIPS_TRANSLATOR
#include "translator/block_cache.h"
#endif

ExecResult run_steps(Machine& m, const uint64_t* stop_bits, int64_t* budget, StopTest stop_here) {
#ifdef MIPS_TRANSLATOR
  if (!m.interpret_only && translator_available(m)) return run_translated(m, stop_bits, Watchlist{}, budget, stop_here);
#endif
  return run_interpreted(m, stop_bits, budget, stop_here);
}

// The interpreter has no cheaper way to find the steps that write a
// register than to ask after every step.
ExecResult run_steps_watching(Machine& m, const uint64_t* stop_bits, const Watchlist& watch, int64_t* budget,
                              StopTest stop_here) {
#ifdef MIPS_TRANSLATOR
  if (!m.interpret_only && translator_available(m)) return run_translated(m, stop_bits, watch, budget, stop_here);
#endif
  if (watch.count == 0) return run_interpreted(m, stop_bits, budget, stop_here);
  return run_interpreted_every_step(m, budget, stop_here);
}

// Translated blocks never stop inside, so a test after every step is the
// interpreter's.
ExecResult run_steps_every(Machine& m, int64_t* budget, StopTest stop_here) {
  return run_interpreted_every_step(m, budget, stop_here);
}

void reset_run(Machine& m) {
  m.interpret_only = false;
#ifdef MIPS_TRANSLATOR
  reset_translator(m);
#endif
}
