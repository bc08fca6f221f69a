// Turns a block of guest instructions (a straight run, up to and including
// its branch or jump, perhaps past forward branches left by side exits)
// into x86-64 code, choosing the host code of each instruction from its
// semantic columns in opcode_table. A row whose operation it does not emit
// itself calls the interpreter's own effect for the row (none does now).
// Whatever a block does not cover (a fault, IO_EXIT, a store into
// translated code) leaves the block for the plain step. The registers a
// block uses most stay in host registers while it runs, and a block whose
// end goes back to its start loops without leaving.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "emulator/executor.h"
#include "io/console_io.h"
#include "translator/x86_encoder.h"

namespace translator {

// How a block hands control back to the block cache's run loop, in eax.
enum BlockExit : uint32_t {
  BX_DISPATCH = 0,  // go on at machine.pc
  BX_CHAIN = 1,     // go on at machine.pc; the jump at chain_site may be linked to its block
  BX_STEP = 2,      // the plain step runs the instruction at machine.pc
  BX_BUDGET = 3,    // the block at machine.pc needs more steps than are left
  BX_WATCH = 4,     // a watched condition may hold after the last instruction run; go on at machine.pc
  BX_AT_MARK = 5,   // a condition of the marked machine.pc holds
};

// What blocks reach through r13. The budget lives in r15 while blocks of a
// budgeted run run; blocks for runs without a budget do not count.
struct BlockContext {
  int64_t budget;
  uint8_t* chain_site;  // the rel32 field of the jump of the last BX_CHAIN exit
};

inline constexpr uint32_t MAX_BLOCK_INSNS = 64;
inline constexpr std::size_t MAX_BLOCK_BYTES = 16 * 1024;  // above the worst case of 64 instructions

// The block cache's tables, which the code of every block addresses.
struct BlockEnvironment {
  BlockContext* context;
  uint8_t* const* block_at;   // pc -> its block's code, or nullptr
  const uint8_t* code_bytes;   // nonzero for each byte of a translated instruction
  const uint8_t* store_clear;  // all ones where a store may go straight to memory (see TranslationCache)
  // Set by the emitter for each byte that a block stores into without
  // testing code_bytes: a constant address that held no translated code,
  // nor the block's own, when the block was made. Code translated over
  // such a byte later must first drop every block.
  uint8_t* unchecked_stores;
  OutputBufferView output;
};

// The trampoline: uint32_t (*)(const uint8_t* block, Machine* machine) at
// entry. It keeps the callee-saved registers it uses, takes the bases of
// the registers and memory from the machine it is given, loads the others
// and the budget, and jumps to the block; blocks come back to exit_point
// with a BlockExit.
struct Trampoline {
  uint8_t* entry;
  uint8_t* exit_point;
};
Trampoline emit_trampoline(x86::Encoder& code, const BlockEnvironment& environment);

struct GuestInsn {
  uint32_t pc;
  uint32_t word;
  int index;
};

// The conditions of a run (see run_steps_watching). Blocks test up to
// MAX_CODE_CONDITIONS of them themselves, right after each instruction
// that may write one of their registers, and leave with BX_WATCH when one
// holds; blocks for more end with such an instruction and always leave
// with BX_WATCH. A transfer that may write one leaves with BX_WATCH too.
// Blocks also run through the pcs of at (which are not marked for them),
// testing their conditions before the instruction there and leaving with
// BX_AT_MARK when one holds (at most MAX_CODE_CONDITIONS for one pc).
inline constexpr std::size_t MAX_CODE_CONDITIONS = 4;
struct Watch {
  const RegisterCondition* conditions = nullptr;
  std::size_t count = 0;
  uint32_t registers = 0;  // those the conditions read, one bit each
  const PcCondition* at = nullptr;
  std::size_t at_count = 0;

  bool in_code() const { return count > 0 && count <= MAX_CODE_CONDITIONS; }
  bool tests() const { return in_code() || at_count > 0; }
};

// The instructions of the block that starts at pc, read from memory: up to
// and including one that transfers control (but for up to three forward
// branches that neither link nor always hold, which a block whose end goes
// back to its start goes on past when no conditions are watched, leaving
// when one is taken, or jumping to its target when the block holds it: a
// superblock), at most MAX_BLOCK_INSNS (half
// as many when the blocks test conditions, whose tests take room), never
// past a marked pc (but for the first), a word that matches no row or a
// direct jump out of memory (those two are left to the plain step), and
// with watched conditions that the blocks do not test, ending with the
// first that may write one of their registers. Returns their count, 0 when
// the first is left to the plain step.
uint32_t collect_block(const Machine& m, uint32_t start, const uint64_t* stop_bits, const Watch& watch,
                       std::array<GuestInsn, MAX_BLOCK_INSNS>& insns);

// Emits the block of count instructions at code (aligned there first) and
// returns its entry; at most MAX_BLOCK_BYTES are written. Blocks emitted
// with budgeted take their steps from the budget in r15 (BX_BUDGET when it
// does not cover them); the others never look at it.
uint8_t* emit_block(x86::Encoder& code, const GuestInsn* insns, uint32_t count, const uint64_t* stop_bits,
                    const Watch& watch, bool budgeted, const Trampoline& trampoline,
                    const BlockEnvironment& environment);

}  // namespace translator
