// The one machine state: 64 KiB of memory shared by code and data, 32
// general registers, hi, lo and the program counter. pc is also the
// assembler's location counter.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

inline constexpr uint32_t MEMORY_SIZE = 65536;
inline constexpr uint32_t MEMORY_LAST = MEMORY_SIZE - 1;

// Console ports at the top of memory, selected by the effective address.
inline constexpr uint32_t IO_PUT_INT = 0xfffb;   // store: print the register in decimal
inline constexpr uint32_t IO_GET_INT = 0xfffc;   // load: read a decimal integer
inline constexpr uint32_t IO_PUT_CHAR = 0xfffd;  // store: print the low byte
inline constexpr uint32_t IO_GET_CHAR = 0xfffe;  // load: read one character
inline constexpr uint32_t IO_EXIT = 0xffff;      // load or store: end the run

// The last fault: what was refused, the address of the instruction that
// faulted, and the address it tried to reach (the pc itself for a fetch,
// the target for a jump, the effective address for a load or store).
enum FaultKind : uint8_t { FK_NONE, FK_FETCH, FK_LOAD, FK_STORE, FK_JUMP };
struct FaultRecord {
  FaultKind kind;
  uint32_t pc;
  uint32_t address;
};

// What a run does that has no useful effect, for a front end that explains
// it to the learner: a word that matches no row (it runs as add), a load
// from an output port (it reads memory), a store to an input port (it
// writes memory), a read of an input port after the input has ended (it
// answers 0 or -1). pc is the instruction's address, address the word's or
// the port's, value the word, the loaded value or the store's width. The
// machine's hook (called with its context) is nullptr, the default, for
// the tool itself; it is called from the slow paths only.
enum RunEventKind : uint8_t { RE_UNKNOWN_WORD, RE_LOAD_OUTPUT_PORT, RE_STORE_INPUT_PORT, RE_INPUT_ENDED };
using RunEventHook = void (*)(void* context, RunEventKind kind, uint32_t pc, uint32_t address, uint32_t value);

// A word of memory as the interpreter last decoded it: the word, its row
// and the interpreter's handler for it; all zeros until then.
struct DecodedSlot {
  uint32_t word;
  int8_t insn_index;
  uint16_t handler;
};

// What other layers keep of a machine, named here and defined there: the
// translator's blocks, the program's port streams, where a run's reports go.
struct TranslationCache;
struct InputStream;
struct OutputStream;
struct Reporter;

// The machine: its architectural state, then what the engines keep of it.
// Every member starts as zeros, and a machine of zeros is a fresh one, as
// at process start: reset is construction, and a machine at rest costs no
// written page (new_machine takes zeroed pages from the system).
struct Machine {
  std::array<uint8_t, MEMORY_SIZE> memory;
  std::array<uint32_t, 32> regs;
  uint32_t hi;
  uint32_t lo;
  uint32_t pc;

  FaultRecord last_fault;
  RunEventHook run_event_hook;
  void* run_event_context;
  // The free run's step budget: with step_budgeted, the steps it may still
  // make (fuzzing sets one so that endless programs stop); no limit
  // otherwise.
  bool step_budgeted;
  int64_t step_budget;
  // The engine: interpret_only keeps runs to the interpreter (tests and
  // fuzzing compare the engines). The translator's settings: the size of
  // its code memory (0 for the default) and how often a block start is
  // reached before it is translated (the default unless hot_runs_set).
  bool interpret_only;
  bool hot_runs_set;
  uint8_t hot_runs;
  std::size_t translation_buffer;
  // The translator's blocks, made at the first translated run and dropped
  // with the machine through drop_translation.
  TranslationCache* translation;
  void (*drop_translation)(Machine& m);
  // The program's port streams (nullptr: the process's standard input and
  // output) and where a run's reports go (a fault, a word of no row;
  // nullptr: the standard reporter, standard output with debug off).
  InputStream* input;
  OutputStream* output;
  const Reporter* reports;
  // The end of the input is not final (the page's console, given
  // more as the learner types): a read from an input port that finds
  // nothing left is not made, and the run stops at it with
  // ER_INPUT_WANTED. Never set for the tool itself.
  bool input_waits;
  // The step of a chain of the threaded run that ended it, how many it left
  // unmade; a straight run's guard bytes, and whether its last step stored
  // into one.
  uint32_t chain_left;
  const uint8_t* straight_guard;
  bool straight_stored;
  // The predecoded slot of each address, and for a slot with a pair's
  // handler the second word the pair was formed with.
  std::array<DecodedSlot, MEMORY_SIZE> decoded;
  std::array<uint32_t, MEMORY_SIZE> pair_words;
};

// A fresh machine of its own, on zeroed pages; what it made (translated
// blocks) goes with it.
struct MachineRelease {
  void operator()(Machine* m) const;
};
using MachinePtr = std::unique_ptr<Machine, MachineRelease>;
MachinePtr new_machine();

// The machine back to a fresh one, what it made dropped (tests and fuzzing
// that run many programs on one).
void reset_machine(Machine& m);

// The architectural state alone: what a debug session keeps of the
// machine right after the load, to start it again from there.
struct MachineImage {
  std::array<uint8_t, MEMORY_SIZE> memory;
  std::array<uint32_t, 32> regs;
  uint32_t hi;
  uint32_t lo;
  uint32_t pc;
};

// The architectural state (memory, registers, hi, lo, pc) of from given
// to to, between a machine and its image (member by member, with no large
// temporary).
template <typename To, typename From>
inline void copy_architecture(To& to, const From& from) {
  to.memory = from.memory;
  to.regs = from.regs;
  to.hi = from.hi;
  to.lo = from.lo;
  to.pc = from.pc;
}

inline void take_image(MachineImage& image, const Machine& from) { copy_architecture(image, from); }

// The machine back to the image, with no fault; what the interpreter keeps
// stays, as it checks every slot against memory.
inline void restore_image(Machine& to, const MachineImage& image) {
  copy_architecture(to, image);
  to.last_fault = FaultRecord{};
}

// The architectural state of from given to to (a run starting where an
// assembly left its machine), with no fault; what to's engines keep stays.
inline void copy_state(Machine& to, const Machine& from) {
  copy_architecture(to, from);
  to.last_fault = FaultRecord{};
}

// Little-endian word at an address that leaves four bytes inside memory.
// On a little-endian host this is one plain (unaligned) load or store.
inline uint32_t read_word(const Machine& m, uint32_t address) {
  const uint8_t* p = &m.memory[address];
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
  }
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void write_word(Machine& m, uint32_t address, uint32_t value) {
  uint8_t* p = &m.memory[address];
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &value, sizeof value);
    return;
  }
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// A pc whose four bytes all lie inside memory can be fetched.
constexpr bool fetchable(uint32_t pc) { return pc <= MEMORY_SIZE - 4; }

// One bit per address of memory, marking the pcs where a run stops to ask.
using StopBits = std::array<uint64_t, MEMORY_SIZE / 64>;

inline void mark_stop(StopBits& bits, uint32_t pc) { bits[pc / 64] |= uint64_t{1} << (pc % 64); }

// pc is inside memory and marked; one branch for the two tests.
inline bool stop_marked(const uint64_t* bits, uint32_t pc) {
  const uint32_t p = pc & MEMORY_LAST;
  return (((bits[p / 64] >> (p % 64)) & 1) != 0) & (pc <= MEMORY_LAST);
}
