// The run loop over translated blocks: at each pc, the block there
// entered, or the interpreter for code still cold or left to the plain
// step, until the run ends or a mark stops it.
#include <cstdint>
#include <cstring>

#include "emulator/executor.h"
#include "isa/instruction_lookup.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"
#include "translator/block_cache.h"
#include "translator/block_emitter.h"
#include "translator/translation_cache.h"

namespace {

constexpr int64_t UNLIMITED = INT64_MAX / 2;  // r15 in a run without budget, whose blocks never look at it
constexpr int MAX_CODE_STORES = 256;          // per run; past that the interpreter goes on alone
// Cold code is interpreted in stretches that also end where pc is a
// multiple of this (the bytes of a longest block): straight code entered
// at many places then meets the same few pcs, which grow hot and are
// translated, where stretches that ran on to the next control transfer
// would each start at a pc of their own, none ever hot.
constexpr uint32_t COLD_RUN_ALIGN = 4 * translator::MAX_BLOCK_INSNS;

// Whether the word at pc is an instruction that transfers control, a block
// of its own.
bool lone_transfer(const Machine& m, uint32_t pc) {
  if (!fetchable(pc)) return false;
  const int index = lookup_instruction(read_word(m, pc));
  return index >= 0 && transfers_control(index);
}

using BlockEntry = uint32_t (*)(const uint8_t*, Machine*);

// Translated code carries no type signature for the sanitizers to check.
__attribute__((no_sanitize("undefined"))) uint32_t enter_block(const uint8_t* trampoline, const uint8_t* code,
                                                               Machine& target) {
  BlockEntry entry;
  std::memcpy(&entry, &trampoline, sizeof entry);
  return entry(code, &target);
}

// One run over blocks: the machine, its blocks, what the run stops at and
// the steps it may still make (steps is nullptr without a budget).
struct BlockRun {
  Machine& m;
  TranslationCache& cache;
  CacheTables& tables;
  const uint64_t* stop_bits;
  const Watchlist& watch;
  StopTest stop_here;
  int64_t* steps;
  bool watching;
  int code_stores;
  ExecResult result;
};

// The plain step, which may store into translated code: its blocks go.
ExecResult plain_step(BlockRun& r) {
  bool into_code = false;
  if (fetchable(r.m.pc)) {
    const ByteRange bytes = store_bytes(r.m, read_word(r.m, r.m.pc));
    for (uint32_t i = 0; i < bytes.count; ++i) into_code |= r.tables.code_bytes[bytes.first + i] != 0;
  }
  const ExecResult result = step_once(r.m, r.steps);
  if (into_code) {
    r.cache.flush();
    ++r.code_stores;
  }
  return result;
}

// Interprets from a pc whose block is still cold up to the next control
// transfer, marked pc or multiple of COLD_RUN_ALIGN; true when the run
// ends. A store into translated code drops its blocks, as in the plain
// step.
bool run_cold(BlockRun& r) {
  if (r.watching) {
    for (;;) {
      const uint32_t from = r.m.pc;
      r.result = plain_step(r);
      if (r.result != ER_CONTINUE || r.stop_here()) return true;
      if (r.m.pc != from + 4 || r.m.pc % COLD_RUN_ALIGN == 0 ||
          (r.stop_bits != nullptr && stop_marked(r.stop_bits, r.m.pc)))
        return false;
    }
  }
  bool stored = false;
  r.result = run_interpreted_straight(r.m, r.stop_bits, r.steps, COLD_RUN_ALIGN, r.tables.code_bytes.data(), &stored);
  if (stored) {
    r.cache.flush();
    ++r.code_stores;
  }
  return r.result != ER_CONTINUE;
}

// The rest of the run in the interpreter alone, from a pc the loop has
// tested.
void interpret_rest(BlockRun& r) {
  r.result = r.watching ? run_interpreted_every_step(r.m, r.steps, r.stop_here)
                        : run_interpreted(r.m, r.stop_bits, r.steps, r.stop_here);
}

// The block to enter at pc (translated now when there is none yet), or
// nullptr for the plain step; *gone is set when the code memory turned
// out to be unavailable, and the run goes on in the interpreter alone. A
// block may start at a mark the run loop has just tested; such a block is
// kept apart in block_at_mark, which only this loop enters (exit_indirect
// goes straight to what block_at holds).
uint8_t* block_for(BlockRun& r, uint32_t pc, const uint64_t* block_marks, bool* gone) {
  if (pc > MEMORY_LAST) return nullptr;
  const bool stop_mark = block_marks != nullptr && stop_marked(block_marks, pc);
  uint8_t* code = stop_mark ? r.tables.block_at_mark[pc] : r.tables.block_at[pc];
  if (code != nullptr) return code;
  code = r.cache.translate(r.m, pc);
  if (r.cache.state < 0) {
    *gone = true;
    return nullptr;
  }
  if (code != nullptr && stop_mark) {
    r.tables.block_at[pc] = nullptr;
    r.tables.block_at_mark[pc] = code;
  }
  return code;
}

// What the run loop does after a block has left with how: a link to the
// next block, the plain step, or a watched condition's test; true when
// the run ends.
bool after_block(BlockRun& r, uint32_t how, uint64_t built, const uint64_t* block_marks) {
  if (how == translator::BX_CHAIN) {
    uint8_t* site = r.cache.context.chain_site;
    const uint32_t target = r.m.pc;
    // A target without a block is left to the run loop, which translates
    // it once it is hot; the link is made at a later exit through site.
    uint8_t* next = target > MEMORY_LAST ? nullptr : r.tables.block_at[target];
    if (next != nullptr && r.cache.generation == built) r.cache.link(site, next);
  } else if (how == translator::BX_STEP || how == translator::BX_BUDGET || how == translator::BX_AT_MARK) {
    // The plain step of the instruction at pc; at a mark whose conditions
    // blocks test, the test first (a block that reached it from another
    // block, or from its own end, may not have made it).
    const bool code_mark = r.stop_bits != nullptr && stop_marked(r.stop_bits, r.m.pc) &&
                           !(block_marks != nullptr && stop_marked(block_marks, r.m.pc));
    if (code_mark && r.stop_here()) return true;
    r.result = plain_step(r);
    if (r.result != ER_CONTINUE || (r.watching && r.stop_here())) return true;
  } else if (how == translator::BX_WATCH && r.stop_here()) {
    return true;
  }
  return false;
}

// The run loop over blocks. Budgeted is fixed per call, and the blocks are
// built for it: without a budget they do not count their steps. With
// conditions, stop_here is also asked after the first step, when a block
// leaves with BX_WATCH and after every plain step; at the marks whose
// conditions the blocks test, when a block leaves with BX_AT_MARK (and
// where the run loop itself is at a mark, as at every mark).
template <bool Budgeted>
ExecResult run_blocks(Machine& m, const uint64_t* stop_bits, const Watchlist& watch, int64_t* budget,
                      StopTest stop_here) {
  TranslationCache& cache = cache_of(m);
  if (cache.output != m.output) {  // the blocks hold the old stream's buffer
    if (cache.state > 0) cache.flush();
    cache.output = m.output;
  }
  cache.set_up_for(m, stop_bits, watch, Budgeted);
  const uint64_t* block_marks = cache.marks();
  cache.context.budget = Budgeted ? *budget : UNLIMITED;
  BlockRun r{m,
             cache,
             *cache.tables,
             stop_bits,
             watch,
             stop_here,
             Budgeted ? &cache.context.budget : nullptr,
             watch.count > 0,
             0,
             ER_CONTINUE};
  bool first = true;  // the first step runs even on a marked pc
  // The first step runs outside blocks, which would test the conditions
  // of its pc before it.
  if (r.watching || !cache.code_at.empty()) {
    r.result = plain_step(r);
    if (r.result != ER_CONTINUE || (r.watching && stop_here())) {
      if constexpr (Budgeted) *budget = cache.context.budget;
      return r.result;
    }
    first = false;
  }
  for (;;) {
    const uint32_t pc = m.pc;
    const bool at_mark = stop_bits != nullptr && stop_marked(stop_bits, pc);
    if (!first && at_mark && (stop_here == nullptr || stop_here())) break;
    first = false;
    if (r.code_stores > MAX_CODE_STORES) {  // code rewritten all the time: translating does not pay
      interpret_rest(r);
      break;
    }
    // A pc still cold has no block (blocks start only where the heat has
    // reached hot_runs, or LONE_TRANSFER_RUNS), so its heat is looked at
    // first: code that never grows hot touches no entry of block_at.
    if (pc <= MEMORY_LAST &&
        (r.tables.heat[pc] < cache.hot_runs ||
         (cache.hot_runs != 0 && r.tables.heat[pc] < LONE_TRANSFER_RUNS && lone_transfer(m, pc)))) {
      ++r.tables.heat[pc];
      if (run_cold(r)) break;
      continue;
    }
    bool gone = false;
    uint8_t* code = block_for(r, pc, block_marks, &gone);
    if (gone) {  // no code memory after all
      interpret_rest(r);
      break;
    }
    if (code == nullptr || (Budgeted && cache.context.budget < r.tables.block_length[pc])) {
      r.result = plain_step(r);  // no block here, or the last steps one by one
      if (r.result != ER_CONTINUE || (r.watching && stop_here())) break;
      continue;
    }
    // Blocks read register 0 as 0 and write it back to 0 after any
    // instruction that sets it; only here can it hold a value from before.
    m.regs[0] = 0;
    const uint64_t built = cache.generation;
    const uint32_t how = enter_block(cache.trampoline.entry, code, m);
    if (after_block(r, how, built, block_marks)) break;
  }
  if constexpr (Budgeted) *budget = cache.context.budget;
  return r.result;
}

}  // namespace

ExecResult run_translated(Machine& m, const uint64_t* stop_bits, const Watchlist& watch, int64_t* budget,
                          StopTest stop_here) {
  const Watchlist used = stop_here == nullptr ? Watchlist{} : watch;
  if (budget != nullptr && *budget >= 0) return run_blocks<true>(m, stop_bits, used, budget, stop_here);
  return run_blocks<false>(m, stop_bits, used, budget, stop_here);
}
