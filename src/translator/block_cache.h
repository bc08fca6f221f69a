// Runs programs through translated x86-64 blocks: each straight run of
// instructions is translated once (block_emitter) and then run directly,
// the blocks linked to one another. The cache maps pcs to blocks, drops
// blocks whose words change, and steps with the interpreter through
// whatever blocks leave to it, so a program sees exactly what the
// interpreter gives it. Each machine has blocks and code memory of its own
// (made at its first translated run, dropped with it), so machines in
// several threads translate and run independently.
#pragma once

#include <cstddef>
#include <cstdint>

#include "emulator/executor.h"

// 1 unless this host has been found unable to run translated code (the
// memory for the code, obtained when the first block is translated, was
// refused); 0 means the run keeps to the interpreter. A run that meets the
// refusal goes on in the interpreter; any failure to set the code memory
// up is never an error of the process.
int translator_available(const Machine& m);

// How many times the run reaches a pc with no block before it translates
// the block there (16 unless set, at most 255); until then it interprets
// from that pc to the next control transfer. Tests of the translated code
// itself set 0: every block is translated the first time it is reached.
void set_hot_block_runs(Machine& m, int runs);
inline constexpr int HOT_BLOCK_RUNS = 16;
// A block of one instruction that only branches or jumps waits for this
// many (unless the runs are set to 0): translated, it saves no dispatch,
// and a long chain of them, each block's code in a line of its own, runs
// slower than the interpreter runs it, so its translation would not pay.
inline constexpr int LONE_TRANSFER_RUNS = 255;

// run_steps_watching through translated blocks, with the same contract.
ExecResult run_translated(Machine& m, const uint64_t* stop_bits, const Watchlist& watch, int64_t* budget, StopTest stop_here);

// Drops every translated block of the machine, as when it was made (the
// code memory, once obtained, is kept, and new blocks still go after the
// old ones).
void reset_translator(Machine& m);

// The size of the code memory (16 MiB unless set): when it is used up, all
// blocks go and translation starts again at its beginning. A new size
// takes effect at the next translation; tests and fuzzing set a
// small one so that blocks wrap often. Sizes below 64 KiB count as 64 KiB.
void set_translation_buffer_size(Machine& m, std::size_t bytes);
inline constexpr std::size_t DEFAULT_TRANSLATION_BUFFER = std::size_t{16} << 20;

// How many times the machine's code memory was used up and translation
// started again at its beginning (tests check that they wrap).
uint64_t translation_buffer_wraps(const Machine& m);
