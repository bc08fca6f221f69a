#include "translator/block_cache.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include "emulator/executor.h"
#include "isa/instruction_lookup.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"
#include "translator/block_emitter.h"
#include "translator/x86_encoder.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace {

using translator::BlockContext;
using translator::BlockEnvironment;
using translator::GuestInsn;
using translator::MAX_BLOCK_BYTES;
using translator::MAX_BLOCK_INSNS;

constexpr int64_t UNLIMITED = INT64_MAX / 2;  // r15 in a run without budget, whose blocks never look at it
constexpr int MAX_CODE_STORES = 256;          // per run; past that the interpreter goes on alone
constexpr std::size_t MIN_BUFFER = 64 * 1024;
// Cold code is interpreted in stretches that also end where pc is a
// multiple of this (the bytes of a longest block): straight code entered
// at many places then meets the same few pcs, which grow hot and are
// translated, where stretches that ran on to the next control transfer
// would each start at a pc of their own, none ever hot.
constexpr uint32_t COLD_RUN_ALIGN = 4 * MAX_BLOCK_INSNS;

// Whether the word at pc is an instruction that transfers control, a block
// of its own.
bool lone_transfer(uint32_t pc) {
  if (!fetchable(pc)) return false;
  const int index = lookup_instruction(read_word(pc));
  return index >= 0 && transfers_control(index);
}

// Tells valgrind, when the process runs under it, that code at these
// addresses changed: it was written through the other view, which
// valgrind does not watch, so its own translations of the old code would
// run on.
void code_changed([[maybe_unused]] const uint8_t* start, [[maybe_unused]] std::size_t length) {
#ifdef VALGRIND_DISCARD_TRANSLATIONS
  VALGRIND_DISCARD_TRANSLATIONS(start, length);
#endif
}

// Two views of one memory file: one to run (executable, not writable) and
// one to write, at a fixed distance from each other.
struct CodeMemory {
  uint8_t* run = nullptr;
  uint8_t* write = nullptr;
  std::size_t size = 0;

  std::ptrdiff_t write_offset() const { return write - run; }
};

// Sizes the memory file without the signal that a file size limit
// (ulimit -f) raises: past the limit the call just fails.
bool size_code_file(int fd, std::size_t size) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGXFSZ, &ignore, &previous) != 0) return false;
  const bool sized = ftruncate(fd, static_cast<off_t>(size)) == 0;
  sigaction(SIGXFSZ, &previous, nullptr);
  return sized;
}

// Both views, or none when the system refuses any part of them.
bool map_code(CodeMemory& code, std::size_t size) {
  const int fd = memfd_create("mips-blocks", MFD_CLOEXEC);
  if (fd < 0) return false;
  void* run = MAP_FAILED;
  void* write = MAP_FAILED;
  if (size_code_file(fd, size)) {
    run = mmap(nullptr, size, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
    write = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  close(fd);  // the views keep the memory
  if (run != MAP_FAILED && write != MAP_FAILED) {
    code = CodeMemory{static_cast<uint8_t*>(run), static_cast<uint8_t*>(write), size};
    return true;
  }
  if (run != MAP_FAILED) munmap(run, size);
  if (write != MAP_FAILED) munmap(write, size);
  return false;
}

void unmap_code(CodeMemory& code) {
  if (code.run != nullptr) munmap(code.run, code.size);
  if (code.write != nullptr) munmap(code.write, code.size);
  code = CodeMemory{};
}

// What the user chose: the size of the code memory and how often a block
// start is reached before it is translated. Kept out of BlockCache so that
// the cache holds nothing but zeros at process start and takes no room in
// the executable.
struct CacheSettings {
  std::size_t buffer_size = DEFAULT_TRANSLATION_BUFFER;
  uint8_t hot_runs = HOT_BLOCK_RUNS;
};
CacheSettings settings;

// Translation state. block_at maps a pc to its block; code_bytes marks the
// bytes of translated instructions, so that a store into them leaves the
// block for the plain step.
struct BlockCache {
  // 0 not tried yet, 1 ready, -1 unavailable. The code memory is made
  // when the first block is translated, so a run whose code never grows
  // hot costs no system call.
  int state = 0;
  CodeMemory code;
  std::size_t code_start = 0;  // past the trampoline
  std::size_t code_used = 0;
  translator::Trampoline trampoline{};
  uint64_t generation = 0;  // counts flushes
  uint64_t wraps = 0;       // counts returns to the start of the code memory
  BlockContext context{};

  std::array<uint8_t*, MEMORY_SIZE> block_at{};
  // Blocks that start at a marked pc, kept apart from block_at: only the
  // run loop enters them, after its test, never an indirect jump
  // (exit_indirect goes straight to what block_at holds).
  std::array<uint8_t*, MEMORY_SIZE> block_at_mark{};
  std::array<uint8_t, MEMORY_SIZE> block_length{};
  std::array<uint8_t, MEMORY_SIZE + 8> code_bytes{};
  // The bytes blocks store into without testing code_bytes (see
  // BlockEnvironment); cleared with the blocks.
  std::array<uint8_t, MEMORY_SIZE + 8> unchecked_stores{};
  // How often the run loop reached each pc with no block there: a block is
  // translated only when its start has been reached settings.hot_runs
  // times, and interpreted before, so code that runs a few times costs no
  // translation.
  std::array<uint8_t, MEMORY_SIZE> heat{};

  struct TranslatedWord {
    uint32_t pc;
    uint32_t word;
  };
  std::vector<uint32_t> block_starts;
  std::vector<TranslatedWord> translated_words;

  // The breakpoints the blocks were built for: blocks never run past a
  // marked pc, so other marks need other blocks. Blocks count their steps
  // only when built for a budgeted run.
  bool blocks_watched = false;
  bool blocks_budgeted = false;
  std::vector<RegisterCondition> blocks_conditions;
  std::vector<PcCondition> blocks_at;  // as given
  StopBits blocks_stop_bits{};
  // The blocks' own marks: the run's, but for the pcs whose conditions the
  // blocks test (those conditions in code_at).
  StopBits block_marks{};
  std::vector<PcCondition> code_at;

  BlockEnvironment environment() {
    return BlockEnvironment{&context, block_at.data(), code_bytes.data(), unchecked_stores.data(), out_buffer_view()};
  }

  bool ready();
  void flush();
  uint8_t* translate(uint32_t start);
  void link(uint8_t* site, const uint8_t* target);
  translator::Watch watch() const;
  const uint64_t* marks() const { return blocks_watched ? block_marks.data() : nullptr; }
  bool still_valid(const uint64_t* stop_bits, const Watchlist& watch, bool budgeted) const;
  void set_up_for(const uint64_t* stop_bits, const Watchlist& watch, bool budgeted);
};

BlockCache cache;

bool BlockCache::ready() {
  if (state == 0) {
    if (!map_code(code, settings.buffer_size)) {
      state = -1;
    } else {
      x86::Encoder w(code.run, code.write_offset());
      const BlockEnvironment env = environment();
      trampoline = translator::emit_trampoline(w, env);
      code_start = code_used = static_cast<std::size_t>(w.here() - code.run);
      code_changed(code.run, code_used);
      state = 1;
    }
  }
  return state > 0;
}

void BlockCache::flush() {
  for (uint32_t pc : block_starts) block_at[pc] = block_at_mark[pc] = nullptr;
  for (const TranslatedWord& t : translated_words) std::memset(&code_bytes[t.pc], 0, 4);
  block_starts.clear();
  translated_words.clear();
  unchecked_stores.fill(0);
  ++generation;
}

// The block that starts at pc, translated now; nullptr when its first
// instruction is left to the plain step.
// The conditions the blocks are built for, with the registers they read.
translator::Watch BlockCache::watch() const {
  translator::Watch w{blocks_conditions.data(), blocks_conditions.size(), 0, code_at.data(), code_at.size()};
  for (const RegisterCondition& c : blocks_conditions) {
    w.registers |= 1u << (c.a & 31);
    if (c.b_register) w.registers |= 1u << (c.b & 31);
  }
  return w;
}

uint8_t* BlockCache::translate(uint32_t start) {
  if (!ready()) return nullptr;
  std::array<GuestInsn, MAX_BLOCK_INSNS> insns;
  const translator::Watch conditions = watch();
  const uint32_t count = translator::collect_block(start, marks(), conditions, insns);
  if (count == 0) return nullptr;
  // Blocks that store into these words without a test would leave this
  // one stale: all go.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t stored;
    std::memcpy(&stored, &unchecked_stores[insns[i].pc], 4);
    if (stored != 0) {
      flush();
      break;
    }
  }
  // New code goes after the old, even after a flush, so that no address
  // runs different code until the buffer is used up and starts again.
  if (code_used + MAX_BLOCK_BYTES + 16 > code.size) {
    flush();
    code_used = code_start;
    ++wraps;
  }
  x86::Encoder w(code.run + code_used, code.write_offset());
  uint8_t* entry =
      translator::emit_block(w, insns.data(), count, marks(), conditions, blocks_budgeted, trampoline, environment());
  code_changed(entry, static_cast<std::size_t>(w.here() - entry));
  code_used = static_cast<std::size_t>(w.here() - code.run);

  for (uint32_t i = 0; i < count; ++i) {
    std::memset(&code_bytes[insns[i].pc], 1, 4);
    translated_words.push_back(TranslatedWord{insns[i].pc, insns[i].word});
  }
  block_at[start] = entry;
  block_length[start] = static_cast<uint8_t>(count);
  block_starts.push_back(start);
  return entry;
}

// Points the jump whose rel32 field is at site straight at a block.
void BlockCache::link(uint8_t* site, const uint8_t* target) {
  x86::Encoder(site, code.write_offset()).link(site, target);
  code_changed(site, 4);
}

// Blocks built for other breakpoints or watched registers, or over words
// that have changed since, must go.
bool BlockCache::still_valid(const uint64_t* stop_bits, const Watchlist& watch, bool budgeted) const {
  if ((stop_bits != nullptr) != blocks_watched || budgeted != blocks_budgeted ||
      watch.count != blocks_conditions.size() || watch.at_count != blocks_at.size())
    return false;
  for (std::size_t i = 0; i < watch.count; ++i)
    if (!(watch.conditions[i] == blocks_conditions[i])) return false;
  for (std::size_t i = 0; i < watch.at_count; ++i)
    if (!(watch.at[i] == blocks_at[i])) return false;
  if (stop_bits != nullptr && std::memcmp(stop_bits, blocks_stop_bits.data(), sizeof blocks_stop_bits) != 0)
    return false;
  for (const TranslatedWord& t : translated_words)
    if (read_word(t.pc) != t.word) return false;
  return true;
}

// The blocks test a marked pc's conditions themselves when it has at most
// MAX_CODE_CONDITIONS of them and none reads register 0 (which the step
// after a write to it clears).
void BlockCache::set_up_for(const uint64_t* stop_bits, const Watchlist& watch, bool budgeted) {
  if (still_valid(stop_bits, watch, budgeted)) return;
  flush();
  blocks_conditions.assign(watch.conditions, watch.conditions + watch.count);
  blocks_at.assign(watch.at, watch.at + watch.at_count);
  code_at.clear();
  if (stop_bits != nullptr) std::memcpy(block_marks.data(), stop_bits, sizeof block_marks);
  for (const PcCondition& p : blocks_at) {
    if (stop_bits == nullptr || p.pc > MEMORY_LAST || !stop_marked(stop_bits, p.pc)) continue;
    std::size_t here = 0;
    bool testable = true;
    for (const PcCondition& q : blocks_at)
      if (q.pc == p.pc) {
        ++here;
        testable &= q.condition.a != 0 && !(q.condition.b_register && q.condition.b == 0);
      }
    if (!testable || here > translator::MAX_CODE_CONDITIONS) continue;
    code_at.push_back(p);
    block_marks[p.pc / 64] &= ~(uint64_t{1} << (p.pc % 64));
  }
  blocks_watched = stop_bits != nullptr;
  blocks_budgeted = budgeted;
  if (stop_bits != nullptr) std::memcpy(blocks_stop_bits.data(), stop_bits, sizeof blocks_stop_bits);
}

using BlockEntry = uint32_t (*)(const uint8_t*, Machine*);

// Translated code carries no type signature for the sanitizers to check.
__attribute__((no_sanitize("undefined"))) uint32_t enter_block(const uint8_t* trampoline, const uint8_t* code,
                                                               Machine& target) {
  BlockEntry entry;
  std::memcpy(&entry, &trampoline, sizeof entry);
  return entry(code, &target);
}

// The run loop over blocks. Budgeted is fixed per call, and the blocks are
// built for it: without a budget they do not count their steps. With
// conditions, stop_here is also asked after the first step, when a block
// leaves with BX_WATCH and after every plain step; at the marks whose
// conditions the blocks test, when a block leaves with BX_AT_MARK (and
// where the run loop itself is at a mark, as at every mark).
template <bool Budgeted>
ExecResult run_blocks(const uint64_t* stop_bits, const Watchlist& watch, int64_t* budget, StopTest stop_here) {
  cache.set_up_for(stop_bits, watch, Budgeted);
  const uint64_t* block_marks = cache.marks();
  cache.context.budget = Budgeted ? *budget : UNLIMITED;
  int64_t* steps = Budgeted ? &cache.context.budget : nullptr;
  int code_stores = 0;

  // The plain step, which may store into translated code: its blocks go.
  auto plain_step = [&]() {
    bool into_code = false;
    if (fetchable(machine.pc)) {
      const ByteRange bytes = store_bytes(read_word(machine.pc));
      for (uint32_t i = 0; i < bytes.count; ++i) into_code |= cache.code_bytes[bytes.first + i] != 0;
    }
    const ExecResult result = step_once(steps);
    if (into_code) {
      cache.flush();
      ++code_stores;
    }
    return result;
  };

  ExecResult result = ER_CONTINUE;
  const bool watching = watch.count > 0;
  // Interprets from a pc whose block is still cold up to the next control
  // transfer, marked pc or multiple of COLD_RUN_ALIGN; true when the run
  // ends. A store into translated code drops its blocks, as in the plain
  // step.
  auto run_cold = [&]() {
    if (watching) {
      for (;;) {
        const uint32_t from = machine.pc;
        result = plain_step();
        if (result != ER_CONTINUE || stop_here()) return true;
        if (machine.pc != from + 4 || machine.pc % COLD_RUN_ALIGN == 0 ||
            (stop_bits != nullptr && stop_marked(stop_bits, machine.pc)))
          return false;
      }
    }
    bool stored = false;
    result = run_interpreted_straight(stop_bits, steps, COLD_RUN_ALIGN, cache.code_bytes.data(), &stored);
    if (stored) {
      cache.flush();
      ++code_stores;
    }
    return result != ER_CONTINUE;
  };
  // The rest of the run in the interpreter alone, from a pc the loop has
  // tested.
  auto interpret_rest = [&]() {
    result = watching ? run_interpreted_every_step(steps, stop_here) : run_interpreted(stop_bits, steps, stop_here);
  };
  bool first = true;  // the first step runs even on a marked pc
  // The first step runs outside blocks, which would test the conditions
  // of its pc before it.
  if (watching || !cache.code_at.empty()) {
    result = plain_step();
    if (result != ER_CONTINUE || (watching && stop_here())) {
      if constexpr (Budgeted) *budget = cache.context.budget;
      return result;
    }
    first = false;
  }
  for (;;) {
    const uint32_t pc = machine.pc;
    const bool at_mark = stop_bits != nullptr && stop_marked(stop_bits, pc);
    if (!first && at_mark && (stop_here == nullptr || stop_here())) break;
    first = false;
    if (code_stores > MAX_CODE_STORES) {  // code rewritten all the time: translating does not pay
      interpret_rest();
      break;
    }
    // A pc still cold has no block (blocks start only where the heat has
    // reached hot_runs, or LONE_TRANSFER_RUNS), so its heat is looked at
    // first: code that never grows hot touches no entry of block_at.
    if (pc <= MEMORY_LAST && (cache.heat[pc] < settings.hot_runs ||
                              (settings.hot_runs != 0 && cache.heat[pc] < LONE_TRANSFER_RUNS && lone_transfer(pc)))) {
      ++cache.heat[pc];
      if (run_cold()) break;
      continue;
    }
    // A block may start at a mark the run loop has just tested; such a
    // block is kept apart in block_at_mark, which only this loop enters
    // (exit_indirect goes straight to what block_at holds).
    const bool stop_mark = block_marks != nullptr && stop_marked(block_marks, pc);
    uint8_t* code = pc > MEMORY_LAST ? nullptr : stop_mark ? cache.block_at_mark[pc] : cache.block_at[pc];
    if (code == nullptr && pc <= MEMORY_LAST) {
      code = cache.translate(pc);
      if (cache.state < 0) {  // no code memory after all
        interpret_rest();
        break;
      }
      if (code != nullptr && stop_mark) {
        cache.block_at[pc] = nullptr;
        cache.block_at_mark[pc] = code;
      }
    }
    if (code == nullptr || (Budgeted && cache.context.budget < cache.block_length[pc])) {
      result = plain_step();  // no block here, or the last steps one by one
      if (result != ER_CONTINUE || (watching && stop_here())) break;
      continue;
    }
    // Blocks read register 0 as 0 and write it back to 0 after any
    // instruction that sets it; only here can it hold a value from before.
    machine.regs[0] = 0;
    const uint64_t built = cache.generation;
    const uint32_t how = enter_block(cache.trampoline.entry, code, machine);
    if (how == translator::BX_CHAIN) {
      uint8_t* site = cache.context.chain_site;
      const uint32_t target = machine.pc;
      // A target without a block is left to the run loop, which translates
      // it once it is hot; the link is made at a later exit through site.
      uint8_t* next = target > MEMORY_LAST ? nullptr : cache.block_at[target];
      if (next != nullptr && cache.generation == built) cache.link(site, next);
    } else if (how == translator::BX_STEP || how == translator::BX_BUDGET || how == translator::BX_AT_MARK) {
      // The plain step of the instruction at pc; at a mark whose conditions
      // blocks test, the test first (a block that reached it from another
      // block, or from its own end, may not have made it).
      const bool code_mark = stop_bits != nullptr && stop_marked(stop_bits, machine.pc) &&
                             !(block_marks != nullptr && stop_marked(block_marks, machine.pc));
      if (code_mark && stop_here()) break;
      result = plain_step();
      if (result != ER_CONTINUE || (watching && stop_here())) break;
    } else if (how == translator::BX_WATCH && stop_here()) {
      break;
    }
  }
  if constexpr (Budgeted) *budget = cache.context.budget;
  return result;
}

}  // namespace

int translator_available() { return cache.state >= 0 ? 1 : 0; }

ExecResult run_translated(const uint64_t* stop_bits, const Watchlist& watch, int64_t* budget, StopTest stop_here) {
  const Watchlist used = stop_here == nullptr ? Watchlist{} : watch;
  if (budget != nullptr && *budget >= 0) return run_blocks<true>(stop_bits, used, budget, stop_here);
  return run_blocks<false>(stop_bits, used, budget, stop_here);
}

uint64_t translation_buffer_wraps() { return cache.wraps; }

void reset_translator() {
  if (cache.state > 0) cache.flush();
  cache.heat.fill(0);
  cache.blocks_watched = false;
  cache.blocks_budgeted = false;
  cache.blocks_conditions.clear();
  cache.blocks_at.clear();
  cache.code_at.clear();
  cache.blocks_stop_bits.fill(0);
  cache.context = BlockContext{};
}

void set_hot_block_runs(int runs) { settings.hot_runs = static_cast<uint8_t>(runs < 0 ? 0 : runs > 255 ? 255 : runs); }

void set_translation_buffer_size(std::size_t bytes) {
  const std::size_t size = bytes < MIN_BUFFER ? MIN_BUFFER : bytes;
  if (size == settings.buffer_size) return;
  settings.buffer_size = size;
  if (cache.state > 0) {
    cache.flush();
    unmap_code(cache.code);
  }
  cache.state = 0;
}
