#include "translator/block_cache.h"

#include "translator/translation_cache.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "emulator/executor.h"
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

constexpr std::size_t MIN_BUFFER = 64 * 1024;

// Tells valgrind, when the process runs under it, that code at these
// addresses changed: it was written through the other view, which
// valgrind does not watch, so its own translations of the old code would
// run on.
void code_changed([[maybe_unused]] const uint8_t* start, [[maybe_unused]] std::size_t length) {
#ifdef VALGRIND_DISCARD_TRANSLATIONS
  VALGRIND_DISCARD_TRANSLATIONS(start, length);
#endif
}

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

// The store table, with no translated code yet: reserved, and written
// only over memory below the ports.
uint8_t* map_store_clear() {
  void* table = mmap(nullptr, STORE_CLEAR_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
  if (table == MAP_FAILED) return nullptr;
  std::memset(table, STORE_GOES, IO_PUT_INT);
  return static_cast<uint8_t*>(table);
}

// The table's bytes of a word no longer translated, as they were.
void clear_for_stores(uint8_t* table, uint32_t pc) {
  for (uint32_t a = pc; a < pc + 4; ++a) table[a] = a < IO_PUT_INT ? STORE_GOES : 0;
}

}  // namespace

namespace {

void drop_translation(Machine& m) {
  TranslationCache* cache = m.translation;
  if (cache == nullptr) return;
  unmap_code(cache->code);
  if (cache->store_clear != nullptr) munmap(cache->store_clear, STORE_CLEAR_SIZE);
  std::free(cache->tables);
  delete cache;
  m.translation = nullptr;
  m.drop_translation = nullptr;
}

}  // namespace

TranslationCache& cache_of(Machine& m) {
  if (m.translation == nullptr) {
    auto* cache = new TranslationCache{};
    void* tables = std::calloc(1, sizeof(CacheTables));
    if (tables == nullptr) throw std::bad_alloc();
    cache->tables = static_cast<CacheTables*>(tables);
    if (m.translation_buffer != 0) cache->code_size = m.translation_buffer;
    if (m.hot_runs_set) cache->hot_runs = m.hot_runs;
    m.translation = cache;
    m.drop_translation = &drop_translation;
  }
  return *m.translation;
}

bool TranslationCache::ready() {
  if (state == 0) {
    // The store table after the code memory: where the two fall in the
    // address space moves the speed of some programs by a tenth.
    if (!map_code(code, code_size)) {
      state = -1;
    } else if (store_clear == nullptr && (store_clear = map_store_clear()) == nullptr) {
      unmap_code(code);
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

void TranslationCache::flush() {
  for (uint32_t pc : block_starts) tables->block_at[pc] = tables->block_at_mark[pc] = nullptr;
  for (const TranslatedWord& t : translated_words) {
    std::memset(&tables->code_bytes[t.pc], 0, 4);
    clear_for_stores(store_clear, t.pc);
  }
  block_starts.clear();
  translated_words.clear();
  tables->unchecked_stores.fill(0);
  ++generation;
}

// The block that starts at pc, translated now; nullptr when its first
// instruction is left to the plain step.
// The conditions the blocks are built for, with the registers they read.
translator::Watch TranslationCache::watch() const {
  translator::Watch w{blocks_conditions.data(), blocks_conditions.size(), 0, code_at.data(), code_at.size()};
  for (const RegisterCondition& c : blocks_conditions) {
    w.registers |= 1u << (c.a & 31);
    if (c.b_register) w.registers |= 1u << (c.b & 31);
  }
  return w;
}

uint8_t* TranslationCache::translate(const Machine& m, uint32_t start) {
  if (!ready()) return nullptr;
  std::array<GuestInsn, MAX_BLOCK_INSNS> insns;
  const translator::Watch conditions = watch();
  const uint32_t count = translator::collect_block(m, start, marks(), conditions, insns);
  if (count == 0) return nullptr;
  // Blocks that store into these words without a test would leave this
  // one stale: all go.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t stored;
    std::memcpy(&stored, &tables->unchecked_stores[insns[i].pc], 4);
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
    std::memset(&tables->code_bytes[insns[i].pc], 1, 4);
    std::memset(&store_clear[insns[i].pc], 0, 4);
    translated_words.push_back(TranslatedWord{insns[i].pc, insns[i].word});
  }
  tables->block_at[start] = entry;
  tables->block_length[start] = static_cast<uint8_t>(count);
  block_starts.push_back(start);
  return entry;
}

// Points the jump whose rel32 field is at site straight at a block.
void TranslationCache::link(uint8_t* site, const uint8_t* target) {
  x86::Encoder(site, code.write_offset()).link(site, target);
  code_changed(site, 4);
}

// Blocks built for other breakpoints or watched registers, or over words
// that have changed since, must go.
bool TranslationCache::still_valid(const Machine& m, const uint64_t* stop_bits, const Watchlist& watch,
                                   bool budgeted) const {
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
    if (read_word(m, t.pc) != t.word) return false;
  return true;
}

// The blocks test a marked pc's conditions themselves when it has at most
// MAX_CODE_CONDITIONS of them and none reads register 0 (which the step
// after a write to it clears).
void TranslationCache::set_up_for(const Machine& m, const uint64_t* stop_bits, const Watchlist& watch, bool budgeted) {
  if (still_valid(m, stop_bits, watch, budgeted)) return;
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

int translator_available(const Machine& m) { return m.translation == nullptr || m.translation->state >= 0 ? 1 : 0; }

uint64_t translation_buffer_wraps(const Machine& m) { return m.translation == nullptr ? 0 : m.translation->wraps; }

void reset_translator(Machine& m) {
  if (m.translation == nullptr) return;
  TranslationCache& cache = *m.translation;
  if (cache.state > 0) cache.flush();
  cache.tables->heat.fill(0);
  cache.blocks_watched = false;
  cache.blocks_budgeted = false;
  cache.blocks_conditions.clear();
  cache.blocks_at.clear();
  cache.code_at.clear();
  cache.blocks_stop_bits.fill(0);
  cache.context = BlockContext{};
}

void set_hot_block_runs(Machine& m, int runs) {
  m.hot_runs = static_cast<uint8_t>(runs < 0 ? 0 : runs > 255 ? 255 : runs);
  m.hot_runs_set = true;
  if (m.translation != nullptr) m.translation->hot_runs = m.hot_runs;
}

void set_translation_buffer_size(Machine& m, std::size_t bytes) {
  const std::size_t size = bytes < MIN_BUFFER ? MIN_BUFFER : bytes;
  m.translation_buffer = size;
  if (m.translation == nullptr || size == m.translation->code_size) return;
  TranslationCache& cache = *m.translation;
  cache.code_size = size;
  if (cache.state > 0) {
    cache.flush();
    unmap_code(cache.code);
  }
  cache.state = 0;
}
