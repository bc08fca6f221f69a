// Carries out instructions on the machine, with the console ports: the
// effect of each row as its semantic columns in opcode_table describe it,
// the step (clear register 0, fetch, decode, execute) and the interpreter's
// run loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "isa/instruction_table.h"
#include "isa/machine.h"

enum ExecResult : int32_t {
  ER_FAULT = 0,     // refused; "Accesso fuori memoria" has been reported
  ER_CONTINUE = 1,  // done; fetch the next instruction at pc
  ER_EXIT = 2,      // the program touched IO_EXIT
  ER_BUDGET = 3,    // the step budget was spent before the step; no message, no step
  // Ctrl-C stopped the run (the debug console's runs, which look for it
  // between slices and where a breakpoint may fire; the engines never give it)
  ER_INTERRUPTED = 4,
  // A read from an input port found no input left while machine.input_waits
  // is set: the read is not made and pc stays at it, though the run counts
  // it as a step (the caller gives the step back). The translator never
  // gives it; a run that waits for input is interpreted.
  ER_INPUT_WANTED = 5,
};

// insn_index is the row decode_instruction gave for the same word.
ExecResult execute_instruction(Machine& m, int insn_index, uint32_t word);

// The fetch of the word at pc; 0 after reporting "Accesso fuori memoria"
// when the four bytes at pc do not all lie inside memory.
int fetch_instruction(Machine& m, uint32_t* word);

// The first three parts of the step at machine.pc: register 0 cleared, the
// word fetched and decoded (a word that matches no row gives the add row
// after the decoder's warning). 0 after the fault report when pc cannot be
// fetched. The console's "es" runs execute_instruction after it, and "dr"
// shows the registers after it, register 0 cleared as in a step.
int prepare_step(Machine& m, uint32_t* word, int* insn_index);

// Decides at a pc where a run may stop whether it stops there (1) or goes
// on (0): test, called with context. The empty test (nullptr) stops at
// every marked pc.
struct StopTest {
  int (*test)(void* context) = nullptr;
  void* context = nullptr;

  constexpr StopTest(std::nullptr_t = nullptr) {}
  constexpr StopTest(int (*t)(void*), void* c = nullptr) : test(t), context(c) {}
  bool operator==(std::nullptr_t) const { return test == nullptr; }
  int operator()() const { return test(context); }
};

// A test on registers simple enough for translated code to make itself:
// register a against register b (unsigned) or against the constant b
// (signed or not), holding when one of its relations does.
inline constexpr uint32_t REL_GREATER = 1, REL_LESS = 2, REL_EQUAL = 4, REL_NOT_EQUAL = 8;
struct RegisterCondition {
  uint32_t a;
  uint32_t b;
  bool b_register;
  bool is_signed;
  uint32_t relations;

  bool operator==(const RegisterCondition&) const = default;
};

// A marked pc where the run need only stop when the condition holds (with
// several for one pc, when one of them holds).
struct PcCondition {
  uint32_t pc;
  RegisterCondition condition;

  bool operator==(const PcCondition&) const = default;
};

// What a run watches besides its marks: conditions that can start to hold
// only where their registers are written, and marks that stop only on a
// condition.
struct Watchlist {
  const RegisterCondition* conditions = nullptr;
  std::size_t count = 0;
  const PcCondition* at = nullptr;
  std::size_t at_count = 0;
};

// The interpreter's run: steps from pc until a step does not continue,
// with stop_bits, a budget and stop_here as run_steps (runner/run.h) takes
// them.
ExecResult run_interpreted(Machine& m, const uint64_t* stop_bits, int64_t* budget, StopTest stop_here);

// The same run asking stop_here after every step, wherever pc is.
ExecResult run_interpreted_every_step(Machine& m, int64_t* budget, StopTest stop_here);

// How often each row ran, and the branches taken and not taken.
struct RunCounts {
  std::array<uint64_t, OPCODE_COUNT> executed{};
  uint64_t taken = 0;
  uint64_t not_taken = 0;
};

// The run without stops, counting what it executes (a faulting
// instruction counts; one that cannot be fetched does not).
ExecResult run_interpreted_counting(Machine& m, int64_t* budget, RunCounts& counts);

// One step at machine.pc, taking one from the budget unless it is nullptr;
// a spent budget gives ER_BUDGET with no message and no step.
ExecResult step_once(Machine& m, int64_t* budget);

// Steps from pc as run_interpreted does until a step ends the run, moves
// pc anywhere but to the next word, or reaches a marked pc or a multiple
// of align (a power of two), or stores into a byte whose guard is nonzero
// (guard holds MEMORY_SIZE + 4 bytes, read as little-endian words); stored
// tells whether one did. The budget, unless nullptr, loses one per step; a
// spent budget ends the run with ER_BUDGET, as step_once.
ExecResult run_interpreted_straight(Machine& m, const uint64_t* stop_bits, int64_t* budget, uint32_t align,
                                    const uint8_t* guard, bool* stored);

// The bytes of memory that a store would write now: count 0 when the word
// is no store, or its address is a port or lies (partly) outside memory.
struct ByteRange {
  uint32_t first;
  uint32_t count;
};
ByteRange store_bytes(const Machine& m, uint32_t word);

// The effect of a row that neither transfers control nor touches memory
// (the ALU, shift and hi/lo rows), on the machine's registers; nullptr for
// the other rows. Translated code calls these for rows it does not emit
// itself.
using RowEffect = void (*)(Machine& m, uint32_t word) noexcept;
RowEffect row_effect(int insn_index);

// The console ports for translated code: 1 after a load from IO_GET_CHAR
// or IO_GET_INT into register rt by the instruction at pc, or a store of
// value to IO_PUT_CHAR or IO_PUT_INT; 0, having done nothing, for any
// other address. Translated code calls them, and nothing may unwind
// through its frames.
int port_load(Machine& m, uint32_t address, uint32_t rt, uint32_t pc) noexcept;
int port_store(Machine& m, uint32_t address, uint32_t value) noexcept;

// Forgets the machine's predecoded instructions and its last fault, as a
// new machine has none.
void reset_executor(Machine& m);
