#include "emulator/threaded_run.h"

#include "emulator/decode_cache.h"

namespace executor_detail {

namespace {

// The free run threaded: each row's handler (one per row of opcode_table)
// runs its row, fetches the next slot and calls that row's handler as its
// last act, so every handler ends in a dispatch of its own, which the host
// predicts far better than one shared dispatch. After CHAIN_LENGTH more
// steps a handler returns ER_CHAIN to run_threaded instead, so the stack
// stays bounded where the compiler does not turn these calls into jumps,
// and a budget is spent a chain at a time. left is the count of steps the
// chain may still make after the current one; the handler that ends a
// chain leaves in m.chain_left how many of them it did not make.
constexpr ExecResult ER_CHAIN = static_cast<ExecResult>(ER_INPUT_WANTED + 1);
constexpr uint32_t CHAIN_LENGTH = 256;

using ThreadedHandler = ExecResult (*)(Machine& m, uint32_t pc, uint32_t word, uint32_t left);

// Every handler ends in a call in tail position, to another handler or to
// a function of the same type. clang is told so, and then makes each of
// them a jump in every build, WebAssembly included, where it would
// otherwise leave calls that nest; g++ makes them jumps when it optimizes.
// An attribute on a statement, which no function can stand for.
#if defined(__clang__)
#define MIPS_TAIL_CALL [[clang::musttail]]
#else
#define MIPS_TAIL_CALL
#endif

// The handlers come in two sets. The free run's go on through every step.
// The straight handlers (Straight true) run a stretch of cold code for the
// translator's run loop, as run_interpreted_straight does: the stretch
// also ends after a step that moves pc anywhere but to the next word, and
// after a store into a guarded byte (m.straight_stored then says so); the
// count of steps ends it at a multiple of the alignment. Code that runs a
// few times gains little from pairs, so the straight set runs a pair's
// first row alone, and its second through its own slot: the set stays
// small.
template <std::size_t Row, bool Plain, bool Straight>
ExecResult threaded_row(Machine& m, uint32_t pc, uint32_t word, uint32_t left);
template <std::size_t First, std::size_t Second>
ExecResult threaded_pair(Machine& m, uint32_t pc, uint32_t word, uint32_t left);
template <std::size_t Compare, std::size_t Branch>
ExecResult threaded_compare_branch(Machine& m, uint32_t pc, uint32_t word, uint32_t left);

template <bool Straight>
ExecResult threaded_decode(Machine& m, uint32_t pc, uint32_t word, uint32_t left);

// Handler number i: the decoding of a slot that holds no row yet, row
// i - ROWS_FROM alone, the same in a plain slot below PAIRS_FROM, a pair
// above (none for a first row that transfers control, whose slots never
// name a pair), and a compare and its branch from COMPARE_BRANCHES_FROM on.
template <std::size_t I, bool Straight>
constexpr ThreadedHandler threaded_handler() {
  if constexpr (I == UNDECODED) {
    return &threaded_decode<Straight>;
  } else if constexpr (I < ROWS_FROM + OPCODE_COUNT) {
    return &threaded_row<I - ROWS_FROM, false, Straight>;
  } else if constexpr (I < PAIRS_FROM) {
    return &threaded_row<I - ROWS_FROM - OPCODE_COUNT, true, Straight>;
  } else if constexpr (I >= COMPARE_BRANCHES_FROM) {
    constexpr std::size_t compare = compare_row(static_cast<int>(I - COMPARE_BRANCHES_FROM) / 2);
    constexpr std::size_t branch = (I - COMPARE_BRANCHES_FROM) % 2 == 0 ? IR_BEQ : IR_BNE;
    if constexpr (Straight)
      return &threaded_row<compare, false, true>;
    else
      return &threaded_compare_branch<compare, branch>;
  } else {
    constexpr std::size_t first = (I - PAIRS_FROM) / PAIR_SECONDS.size();
    constexpr std::size_t second = PAIR_SECONDS[(I - PAIRS_FROM) % PAIR_SECONDS.size()];
    if constexpr (transfers_control(first))
      return nullptr;
    else if constexpr (Straight)
      return &threaded_row<first, false, true>;
    else
      return &threaded_pair<first, second>;
  }
}

template <bool Straight, std::size_t... I>
constexpr std::array<ThreadedHandler, HANDLER_COUNT> build_threaded(std::index_sequence<I...>) {
  return {{threaded_handler<I, Straight>()...}};
}

template <bool Straight>
constexpr std::array<ThreadedHandler, HANDLER_COUNT> threaded_handlers =
    build_threaded<Straight>(std::make_index_sequence<HANDLER_COUNT>{});

// The fetch fault, m.pc left at the word that cannot be fetched (the
// second parameter, unused, gives it a handler's type). The rare paths are
// calls out of the handlers, so the common path needs no stack frame.
[[gnu::noinline, gnu::cold]] ExecResult threaded_fetch_fault(Machine& m, uint32_t pc, uint32_t, uint32_t left) {
  m.chain_left = left;
  m.pc = pc;
  return fault(m, FK_FETCH, pc, pc);
}

// The functions below that end in such a call keep nothing in memory
// (no local whose address is taken, no record returned through memory):
// WebAssembly keeps those on a stack of its own in memory, which a call in
// tail position would leave unrestored, a little more at every call.

// decode_into's handler, as a scalar.
[[gnu::noinline]] uint16_t decode_handler(Machine& m, uint32_t pc, uint32_t word) {
  return decode_into(m, pc, word).handler;
}

// A slot whose word differs from memory: decoded again, then run.
template <bool Straight>
[[gnu::noinline]] ExecResult threaded_decode(Machine& m, uint32_t pc, uint32_t word, uint32_t left) {
  MIPS_TAIL_CALL return threaded_handlers<Straight>[decode_handler(m, pc, word)](m, pc, word, left);
}

// The word fetched at pc run as its slot says, decoded again when the
// slot holds another word.
template <bool Straight>
[[gnu::always_inline]] inline ExecResult dispatch_fetched(Machine& m, uint32_t pc, uint32_t word, uint32_t left) {
  const DecodedSlot& slot = m.decoded[pc];
  if (slot.word != word) [[unlikely]]
    MIPS_TAIL_CALL return threaded_decode<Straight>(m, pc, word, left);
  MIPS_TAIL_CALL return threaded_handlers<Straight>[slot.handler](m, pc, word, left);
}

// The word at pc when it is not the second of the pair that expected it.
[[gnu::noinline]] ExecResult threaded_dispatch(Machine& m, uint32_t pc, uint32_t word, uint32_t left) {
  MIPS_TAIL_CALL return dispatch_fetched<false>(m, pc, word, left);
}

// A chain's end: its result, left steps not made, pc where the run goes
// on (the result in the word's place gives it a handler's type).
[[gnu::noinline]] ExecResult threaded_end(Machine& m, uint32_t pc, uint32_t result, uint32_t left) {
  m.chain_left = left;
  m.pc = pc;
  return static_cast<ExecResult>(result);
}

// The step after a row: the chain's end, or the fetch of the word at pc
// (fetch_decoded's, the word and row passed on as scalars: copying the
// slot record between handlers stalls the host's loads) and a call of its
// row's handler as the last act. Plain says whether the row's slot is
// plain: then register 0 is cleared and the fetch tested. Elsewhere
// register 0 is still 0, and pc + 4 can be fetched, as can a jump's target
// (quick_row leaves the others to slow_row), so only a taken branch needs
// the test. The second parameter is unused: with it, this has a handler's
// type, which a call in tail position that clang must make a jump requires.
template <bool Plain, bool Taken, bool Straight>
[[gnu::always_inline]] inline ExecResult threaded_step(Machine& m, uint32_t pc, uint32_t, uint32_t left) {
  if (left == 0) [[unlikely]]
    MIPS_TAIL_CALL return threaded_end(m, pc, ER_CHAIN, 0);
  if constexpr (Plain) m.regs[0] = 0;
  if constexpr (Plain || Taken) {
    if (!fetchable(pc)) [[unlikely]]
      MIPS_TAIL_CALL return threaded_fetch_fault(m, pc, 0, left - 1);  // the failed fetch is a step
  }
  MIPS_TAIL_CALL return dispatch_fetched<Straight>(m, pc, read_word(m, pc), left - 1);
}

// The step after a row that transfers control, from the word at from to
// pc: a straight run ends unless pc is the next word (and then tests the
// fetch, as after a taken branch).
template <bool Plain, bool Taken, bool Straight>
[[gnu::always_inline]] inline ExecResult threaded_after_transfer(Machine& m, uint32_t pc, uint32_t from,
                                                                 uint32_t left) {
  if constexpr (Straight) {
    if (pc != from + 4) MIPS_TAIL_CALL return threaded_end(m, pc, ER_CONTINUE, left);
    MIPS_TAIL_CALL return threaded_step<Plain, true, true>(m, pc, 0, left);
  } else {
    MIPS_TAIL_CALL return threaded_step<Plain, Taken, false>(m, pc, 0, left);
  }
}

// slow_row with its result and the pc it leaves in one scalar (the pc in
// the high half), so that threaded_slow keeps nothing in memory.
template <std::size_t Row>
[[gnu::noinline]] uint64_t slow_step(Machine& m, uint32_t pc, uint32_t word) {
  const ExecResult result = slow_row<Row>(m, word, register_fields(word), pc);
  return uint64_t{pc} << 32 | static_cast<uint32_t>(result);
}

// A row that quick_row left to slow_row, then the steps after it.
template <std::size_t Row, bool Straight>
[[gnu::noinline]] ExecResult threaded_slow(Machine& m, uint32_t pc, uint32_t word, uint32_t left) {
  const uint64_t step = slow_step<Row>(m, pc, word);
  const auto result = static_cast<ExecResult>(static_cast<int32_t>(step & 0xffffffffu));
  const uint32_t next = static_cast<uint32_t>(step >> 32);
  if (result != ER_CONTINUE) MIPS_TAIL_CALL return threaded_end(m, next, result, left);
  if constexpr (transfers_control(Row))
    MIPS_TAIL_CALL return threaded_after_transfer<true, false, Straight>(m, next, pc, left);
  MIPS_TAIL_CALL return threaded_step<true, false, Straight>(m, next, 0, left);
}

// A store of a straight run into a guarded byte: the store, then the end
// of the run.
template <std::size_t Row>
[[gnu::noinline]] ExecResult straight_guarded_store(Machine& m, uint32_t pc, uint32_t word, uint32_t left) {
  const uint64_t step = slow_step<Row>(m, pc, word);
  m.straight_stored = true;
  MIPS_TAIL_CALL return threaded_end(m, static_cast<uint32_t>(step >> 32), static_cast<uint32_t>(step), left);
}

// Whether a row is a branch that is taken or not as its registers say.
template <std::size_t Row>
constexpr bool conditional_branch() {
  constexpr OpcodeEntry e = opcode_table[Row];
  return e.kind == Kind::branch && e.condition != Condition::always && e.condition != Condition::never;
}

// The way taken of the branch Row at pc, to target.
template <std::size_t Row, bool Straight>
[[gnu::always_inline]] inline ExecResult threaded_taken(Machine& m, uint32_t target, uint32_t pc, uint32_t left) {
  if constexpr (opcode_table[Row].link == Link::if_taken) m.regs[31] = pc + 4;
  MIPS_TAIL_CALL return threaded_after_transfer<false, true, Straight>(m, target, pc, left);
}

// A conditional branch in a slot that is not plain, then the step after
// it. Each way has a dispatch of its own, which the host predicts better
// than one whose target depends on the branch, and the way not taken
// (pc + 4, which can be fetched) needs no fetch test.
template <std::size_t Row, bool Straight>
[[gnu::always_inline]] inline ExecResult threaded_branch(Machine& m, uint32_t pc, uint32_t word, uint32_t left) {
  const RegisterFields fields = register_fields(word);
  if (branch_taken(opcode_table[Row].condition, m.regs[fields.rs], m.regs[fields.rt]))
    MIPS_TAIL_CALL return threaded_taken<Row, Straight>(m, pc + 4 + (field_simm(word) << 2), pc, left);
  MIPS_TAIL_CALL return threaded_step<false, false, Straight>(m, pc + 4, 0, left);
}

// The row at pc, its word already fetched, then the steps after it. Every
// rare path is a call in tail position, so the common one needs no stack
// frame.
template <std::size_t Row, bool Plain, bool Straight>
[[gnu::always_inline]] inline ExecResult threaded_body(Machine& m, uint32_t pc, uint32_t word, uint32_t left) {
  if constexpr (!Plain && conditional_branch<Row>()) {
    MIPS_TAIL_CALL return threaded_branch<Row, Straight>(m, pc, word, left);
  }
  if constexpr (Straight && opcode_table[Row].kind == Kind::store) {
    if (may_store_into(m, Row, word, m.straight_guard)) [[unlikely]]
      MIPS_TAIL_CALL return straight_guarded_store<Row>(m, pc, word, left);
  }
  const uint32_t from = pc;
  if (!quick_row<Row>(m, word, register_fields(word), pc)) [[unlikely]]
    MIPS_TAIL_CALL return threaded_slow<Row, Straight>(m, from, word, left);
  if constexpr (transfers_control(Row))
    MIPS_TAIL_CALL return threaded_after_transfer<Plain, opcode_table[Row].kind == Kind::branch, Straight>(m, pc, from,
                                                                                                           left);
  else if constexpr (Plain)
    MIPS_TAIL_CALL return threaded_step<true, false, Straight>(m, pc, 0, left);
  else
    MIPS_TAIL_CALL return threaded_step<false, false, Straight>(m, pc, 0, left);
}

template <std::size_t Row, bool Plain, bool Straight>
ExecResult threaded_row(Machine& m, uint32_t pc, uint32_t word, uint32_t left) {
  MIPS_TAIL_CALL return threaded_body<Row, Plain, Straight>(m, pc, word, left);
}

// A row that goes on to pc + 4 and the row after it, with no dispatch
// between them. Both are words whose slots would not be plain, so
// register 0 stays 0 throughout and pc + 4 and pc + 8 can be fetched. The
// second word is fetched and compared with the one the pair was formed
// with, and when it has changed the run goes on as its own slot says. A
// first row left to slow_row goes on from there alone.
template <std::size_t First, std::size_t Second>
ExecResult threaded_pair(Machine& m, uint32_t pc, uint32_t word, uint32_t left) {
  const uint32_t expected = m.pair_words[pc];
  if (!quick_row<First>(m, word, register_fields(word), pc)) [[unlikely]]
    MIPS_TAIL_CALL return threaded_slow<First, false>(m, pc, word, left);
  if (left == 0) [[unlikely]]
    MIPS_TAIL_CALL return threaded_end(m, pc, ER_CHAIN, 0);
  const uint32_t next = read_word(m, pc);
  if (next != expected) [[unlikely]]
    MIPS_TAIL_CALL return threaded_dispatch(m, pc, next, left - 1);
  MIPS_TAIL_CALL return threaded_body<Second, false, false>(m, pc, next, left - 1);
}

// A compare (a row of Operation::less) and a beq or bne after it that tests
// the compare's result against register 0, as a pair whose branch takes
// the result as computed instead of reading it back from its register, so
// that the host resolves the branch sooner. The pair was formed so only
// for a second word of that form, which the comparison with expected
// keeps true.
template <std::size_t Compare, std::size_t Branch>
ExecResult threaded_compare_branch(Machine& m, uint32_t pc, uint32_t word, uint32_t left) {
  const uint32_t expected = m.pair_words[pc];
  straight_effect<Compare>(m, word, register_fields(word));
  const uint32_t result = m.regs[static_cast<uint32_t>(destination_register(Compare, word))];
  pc += 4;
  if (left == 0) [[unlikely]]
    MIPS_TAIL_CALL return threaded_end(m, pc, ER_CHAIN, 0);
  const uint32_t next = read_word(m, pc);
  if (next != expected) [[unlikely]]
    MIPS_TAIL_CALL return threaded_dispatch(m, pc, next, left - 1);
  if (branch_taken(opcode_table[Branch].condition, result, 0))
    MIPS_TAIL_CALL return threaded_taken<Branch, false>(m, pc + 4 + (field_simm(next) << 2), pc, left - 1);
  MIPS_TAIL_CALL return threaded_step<false, false, false>(m, pc + 4, 0, left - 1);
}

// One chain from m.pc through the handlers of a set: at most chain
// steps, fewer when the budget (unless nullptr) has fewer left, to which
// chain is then cut; the steps made are taken from the budget.
template <bool Straight>
ExecResult run_chain(Machine& m, uint32_t& chain, int64_t* budget) {
  if (budget != nullptr) {
    if (*budget <= 0) return ER_BUDGET;
    if (*budget < chain) chain = static_cast<uint32_t>(*budget);
  }
  const uint32_t pc = m.pc;
  const DecodedSlot slot = fetch_decoded(m, pc);
  if (slot.insn_index == NOT_FETCHED) [[unlikely]] {
    if (budget != nullptr) --*budget;
    return ER_FAULT;
  }
  const ExecResult result = threaded_handlers<Straight>[slot.handler](m, pc, slot.word, chain - 1);
  if (budget != nullptr) *budget -= chain - m.chain_left;
  return result;
}

}  // namespace

// The run without marks through the threaded handlers, taking each step
// from the budget unless it is nullptr, as run_decoded does.
ExecResult run_threaded(Machine& m, int64_t* budget) {
  for (;;) {
    uint32_t chain = CHAIN_LENGTH;
    const ExecResult result = run_chain<false>(m, chain, budget);
    if (result != ER_CHAIN) return result;
  }
}

ExecResult run_straight_threaded(Machine& m, int64_t* budget, uint32_t align, const uint8_t* guard, bool* stored) {
  const uint32_t to_boundary = (align - (m.pc & (align - 1))) / 4;
  uint32_t chain = to_boundary;
  m.straight_guard = guard;
  m.straight_stored = false;
  ExecResult result = run_chain<true>(m, chain, budget);
  *stored = m.straight_stored;
  // The chain's end: at the boundary, or where the budget ran out before it.
  if (result == ER_CHAIN) result = chain < to_boundary ? ER_BUDGET : ER_CONTINUE;
  return result;
}

}  // namespace executor_detail
