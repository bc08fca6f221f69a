// What a machine's translator keeps: the code memory, the blocks in it
// and the tables of an entry per address that the blocks address. Shared
// by the block cache, which makes and drops blocks, and the run loop over
// them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/executor.h"
#include "isa/machine.h"
#include "translator/block_cache.h"
#include "translator/block_emitter.h"

using translator::BlockContext;
using translator::BlockEnvironment;

// Two views of one memory file: one to run (executable, not writable) and
// one to write, at a fixed distance from each other.
struct CodeMemory {
  uint8_t* run = nullptr;
  uint8_t* write = nullptr;
  std::size_t size = 0;

  std::ptrdiff_t write_offset() const { return write - run; }
};

// A machine's translation state. block_at maps a pc to its block;
// code_bytes marks the bytes of translated instructions, so that a store
// into them leaves the block for the plain step. The tables of an entry
// per address are zeros when made, on pages of the system's that stay
// untouched until used.
struct CacheTables {
  std::array<uint8_t*, MEMORY_SIZE> block_at;
  // Blocks that start at a marked pc, kept apart from block_at: only the
  // run loop enters them, after its test, never an indirect jump
  // (exit_indirect goes straight to what block_at holds).
  std::array<uint8_t*, MEMORY_SIZE> block_at_mark;
  std::array<uint8_t, MEMORY_SIZE> block_length;
  std::array<uint8_t, MEMORY_SIZE + 8> code_bytes;
  // The bytes blocks store into without testing code_bytes (see
  // BlockEnvironment); cleared with the blocks.
  std::array<uint8_t, MEMORY_SIZE + 8> unchecked_stores;
  // How often the run loop reached each pc with no block there: a block is
  // translated only when its start has been reached hot_runs times, and
  // interpreted before, so code that runs a few times costs no
  // translation.
  std::array<uint8_t, MEMORY_SIZE> heat;
};

// A byte for every address a store through a register can reach (any
// 32-bit address, plus the largest offset and width): STORE_GOES where a
// store may go straight to memory, 0 at the ports, past memory and on the
// bytes of translated instructions. Past memory the table is the system's
// zero pages, reserved and never written, so one compare (of all its
// bytes with all ones) tells a block's store everything it needs to know.
inline constexpr std::size_t STORE_CLEAR_SIZE = (std::size_t{1} << 32) + 0x20000;
inline constexpr uint8_t STORE_GOES = 0xff;

struct TranslationCache {
  // 0 not tried yet, 1 ready, -1 unavailable. The code memory is made
  // when the first block is translated, so a run whose code never grows
  // hot costs no system call.
  int state = 0;
  CodeMemory code;
  uint8_t* store_clear = nullptr;  // STORE_CLEAR_SIZE bytes, made with the code memory
  std::size_t code_size = DEFAULT_TRANSLATION_BUFFER;  // of the code memory to make
  uint8_t hot_runs = HOT_BLOCK_RUNS;
  std::size_t code_start = 0;  // past the trampoline
  std::size_t code_used = 0;
  translator::Trampoline trampoline{};
  uint64_t generation = 0;  // counts flushes
  uint64_t wraps = 0;       // counts returns to the start of the code memory
  BlockContext context{};
  CacheTables* tables = nullptr;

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

  // The stream the blocks write the character port's bytes into, whose
  // buffer's address they hold (the machine's output when they were made).
  OutputStream* output = nullptr;

  BlockEnvironment environment() {
    return BlockEnvironment{&context, tables->block_at.data(), tables->code_bytes.data(), store_clear,
                            tables->unchecked_stores.data(), out_buffer_view(output_or_standard(output))};
  }

  bool ready();
  void flush();
  uint8_t* translate(const Machine& m, uint32_t start);
  void link(uint8_t* site, const uint8_t* target);
  translator::Watch watch() const;
  const uint64_t* marks() const { return blocks_watched ? block_marks.data() : nullptr; }
  bool still_valid(const Machine& m, const uint64_t* stop_bits, const Watchlist& watch, bool budgeted) const;
  void set_up_for(const Machine& m, const uint64_t* stop_bits, const Watchlist& watch, bool budgeted);
};

// The machine's translation state, made at its first use with the
// machine's settings.
TranslationCache& cache_of(Machine& m);
