#include "translator/block_emitter.h"

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "emulator/executor.h"
#include "isa/instruction_lookup.h"
#include "isa/instruction_table.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"

namespace translator {

namespace {

using namespace x86;

// Host registers while blocks run: rbp points into the machine, so that
// every register, hi, lo and pc lies within a one-byte displacement of it
// and the memory (before them) within a 32-bit one; r12 holds store_clear,
// r13 the context, r14 block_at and r15 the budget. eax, ecx and edx are
// scratch. The guest registers a block uses most, hi and lo among them,
// live in the seven registers of CACHE while the block runs: loaded at
// its entry, stored back at each of its exits and around every call it
// makes (the calls may change any of them, and the registers stored back
// are what any observer of the machine reads).
constexpr Reg REGS = RBP, STORE_CLEAR = R12, CONTEXT = R13, BLOCK_AT = R14, BUDGET = R15;
constexpr std::array<Reg, 7> CACHE{RSI, RDI, R8, R9, R10, R11, RBX};

constexpr uint32_t REGS_ANCHOR = 16;
constexpr int32_t anchor_at(std::size_t offset) {
  return static_cast<int32_t>(offset) - static_cast<int32_t>(offsetof(Machine, regs) + 4 * REGS_ANCHOR);
}
constexpr int8_t reg_at(uint32_t number) {
  return static_cast<int8_t>(anchor_at(offsetof(Machine, regs) + 4 * number));
}
constexpr int8_t PC_AT = static_cast<int8_t>(anchor_at(offsetof(Machine, pc)));
static_assert(anchor_at(offsetof(Machine, regs)) >= -128 && anchor_at(offsetof(Machine, pc)) <= 127);
// hi and lo follow the registers, and blocks treat them as two more: the
// cache, the masks and reg_at take them by these numbers.
constexpr uint32_t HI = 32, LO = 33, TRACKED = 34;
static_assert(offsetof(Machine, hi) == offsetof(Machine, regs) + 4 * HI &&
              offsetof(Machine, lo) == offsetof(Machine, regs) + 4 * LO);
constexpr uint64_t bit(uint32_t r) { return uint64_t{1} << r; }
// memory[address + disp] lies at REGS plus this and disp.
constexpr int32_t MEMORY_AT = anchor_at(offsetof(Machine, memory));
constexpr uint32_t memory_disp(uint32_t disp) { return static_cast<uint32_t>(MEMORY_AT) + disp; }

constexpr int8_t BUDGET_AT = offsetof(BlockContext, budget);
constexpr int8_t CHAIN_SITE_AT = offsetof(BlockContext, chain_site);

constexpr Alu alu_for(Operation operation) {
  switch (operation) {
    case Operation::add:
      return ALU_ADD;
    case Operation::subtract:
      return ALU_SUB;
    case Operation::bit_and:
      return ALU_AND;
    case Operation::bit_or:
      return ALU_OR;
    default:
      return ALU_XOR;
  }
}

constexpr bool has_alu(Operation operation) {
  return operation == Operation::add || operation == Operation::subtract || operation == Operation::bit_and ||
         operation == Operation::bit_or || operation == Operation::bit_xor;
}

constexpr Shift shift_for(Operation operation) { return operation == Operation::shift_left ? SHIFT_LEFT : SHIFT_RIGHT; }

// The condition that holds exactly when cc does not (the pairs differ in
// their lowest bit).
constexpr Cond inverse(Cond cc) { return static_cast<Cond>(cc ^ 1); }

// How often an instruction names each register, hi and lo (reads and
// writes), and which of them it may write, 31 for the links included.
struct RegisterUse {
  std::array<uint8_t, TRACKED> count{};
  uint64_t written = 0;
};

// The registers an instruction may write, hi and lo included.
uint64_t registers_changed(const GuestInsn& g) {
  return registers_written(g.index, g.word) | (writes_hi_lo(g.index) ? bit(HI) | bit(LO) : 0);
}

void note_use(RegisterUse& use, const GuestInsn& g) {
  const OpcodeEntry& e = instruction(g.index);
  const uint32_t rs = field_rs(g.word), rt = field_rt(g.word), rd = field_rd(g.word);
  switch (e.kind) {
    case Kind::register_alu:
    case Kind::shift_register:
      ++use.count[rs], ++use.count[rt], ++use.count[rd];
      break;
    case Kind::immediate_alu:
    case Kind::load:
      ++use.count[rs], ++use.count[rt];
      break;
    case Kind::shift_constant:
      ++use.count[rt], ++use.count[rd];
      break;
    case Kind::hi_lo:
      if (e.operation == Operation::from_hi || e.operation == Operation::from_lo)
        ++use.count[rd], ++use.count[e.operation == Operation::from_hi ? HI : LO];
      else
        ++use.count[rs], ++use.count[rt], ++use.count[HI], ++use.count[LO];
      break;
    case Kind::store:
    case Kind::branch:
      ++use.count[rs], ++use.count[rt];
      break;
    case Kind::jump_register:
      ++use.count[rs];
      break;
    default:
      break;
  }
  const uint64_t changed = registers_changed(g);
  use.written |= changed;
  if (e.link != Link::none) ++use.count[31];
  // A write counts twice: left in memory it costs a store, which the host
  // makes fewer of in a cycle than loads.
  for (uint32_t r = 1; r < TRACKED; ++r)
    if ((changed >> r & 1) != 0) ++use.count[r];
}

// The registers an instruction reads (lui reads the rt whose low half it
// keeps; a division keeps hi and lo when it divides by 0), one bit each.
uint64_t registers_read(const GuestInsn& g) {
  const OpcodeEntry& e = instruction(g.index);
  const uint64_t rs = bit(field_rs(g.word)), rt = bit(field_rt(g.word));
  switch (e.kind) {
    case Kind::register_alu:
    case Kind::shift_register:
    case Kind::store:
    case Kind::branch:
      return rs | rt;
    case Kind::hi_lo:
      if (e.operation == Operation::from_hi) return bit(HI);
      if (e.operation == Operation::from_lo) return bit(LO);
      return e.operation == Operation::divide ? rs | rt | bit(HI) | bit(LO) : rs | rt;
    case Kind::immediate_alu:
      return e.operation == Operation::load_upper ? rt : rs;
    case Kind::load:
    case Kind::jump_register:
      return rs;
    case Kind::shift_constant:
      return rt;
    default:
      return 0;
  }
}

// The registers an instruction that runs to its end surely writes (a link
// that never happens left out, and a division's hi and lo, which division
// by 0 keeps).
uint64_t registers_set(const GuestInsn& g) {
  const OpcodeEntry& e = instruction(g.index);
  uint64_t set = registers_changed(g);
  if (e.link == Link::if_taken && e.condition == Condition::never) set &= ~bit(31);
  if (e.kind == Kind::hi_lo && e.operation == Operation::divide) set &= ~(bit(HI) | bit(LO));
  return set;
}

// A path emitted after the block's straight line, reached by a jump.
enum ColdKind : uint8_t {
  CK_STEP,
  CK_PORT_LOAD,
  CK_PORT_STORE,
  CK_PUT_CHAR,
  CK_LINE_FEED,  // a byte of the character port up to the line feed, in the register address
  CK_WATCH,
  CK_AT_MARK,
  CK_SIDE_EXIT,
  CK_SKIP,
};
struct ColdPath {
  ColdKind kind;
  uint8_t* from;    // rel32 field of the jump that leads here
  uint8_t* resume;  // where a port access goes on: right after the instruction
  uint32_t pc;      // the instruction's address (for a side exit or a skip, the branch's target)
  uint32_t refund;  // steps taken on entry that did not run: this one and the rest (for a skip, those it skips)
  uint32_t rt;
  Reg address;     // the register that holds a port access's address
  uint64_t valid;  // the cached registers that hold their values there
};

// The emission of one block.
class BlockEmitter {
 public:
  BlockEmitter(Encoder& code, const uint64_t* stop_bits, bool budgeted, const Trampoline& trampoline,
               const BlockEnvironment& environment)
      : w_(code), stop_bits_(stop_bits), budgeted_(budgeted), trampoline_(trampoline), environment_(environment) {
    host_of_.fill(-1);
  }

  uint8_t* emit(const GuestInsn* insns, uint32_t count);
  void watch(const Watch& watch) { watch_ = watch; }
  void watch_at_end(bool watch) { watch_exit_ = watch; }

 private:
  void choose_cached(const GuestInsn* insns, uint32_t count, bool loops);
  bool cached(uint32_t r) const { return host_of_[r] >= 0; }
  Reg host(uint32_t r) const { return CACHE[static_cast<std::size_t>(host_of_[r])]; }
  void store_back();
  void load_cached();

  Reg operand(uint32_t r, Reg scratch);
  void read_reg(Reg host, uint32_t r);
  void write_reg(uint32_t r, Reg host);
  void set_reg(uint32_t r, uint32_t value);
  void write_hi_lo(uint32_t r, Reg src);
  void result_in_eax(uint32_t d);
  void write_condition(uint32_t r, Cond condition);
  void leave_block(BlockExit how);
  void add_cold(ColdKind kind, uint8_t* from, uint32_t pc, uint32_t refund, uint32_t rt);

  void alu_with(Alu op, Reg dst, uint32_t r);
  void flags_tell_zero(uint32_t d);
  void binary(int held, Alu op, uint32_t d, uint32_t a, uint32_t b);
  void with_constant(int held, Alu op, uint32_t t, uint32_t s, uint32_t k);
  void group_accesses(const GuestInsn* insns, uint32_t count);
  uint8_t* effective_address(const GuestInsn& g, Reg& address, uint32_t& disp, bool& to_step, bool test_ports = true);
  bool reaches_no_code(uint32_t address, uint32_t width) const;
  void call_effect(const GuestInsn& g);
  void emit_load(const GuestInsn& g, const OpcodeEntry& e, uint32_t refund);
  void emit_put_char(const GuestInsn& g);
  uint8_t* buffer_byte(Reg byte);
  void emit_store(const GuestInsn& g, const OpcodeEntry& e, uint32_t refund);
  void emit_straight(const GuestInsn& g, uint32_t refund);
  void exit_to(uint32_t target);
  void exit_indirect();
  void loop_back();
  void test_conditions(const RegisterCondition* conditions, std::size_t count, ColdKind kind, uint32_t next,
                       uint32_t refund);
  void test_at(uint32_t pc, uint32_t refund);
  Cond compare_for_branch(const GuestInsn& g, int held, int flags);
  void emit_transfer(const GuestInsn& g);
  void emit_side_exit(const GuestInsn& g, uint32_t refund);
  void call_port(const ColdPath& c);
  // The machine, the first argument of every call out, in rdi: REGS less
  // its distance from the machine's start.
  void machine_argument() {
    w_.mov64(RDI, REGS);
    w_.alu64_imm(ALU_SUB, RDI, static_cast<uint32_t>(offsetof(Machine, regs) + 4 * REGS_ANCHOR));
  }
  void emit_cold(const ColdPath& c);

  bool marked(uint32_t pc) const { return stop_bits_ != nullptr && stop_marked(stop_bits_, pc); }

  Encoder& w_;
  const uint64_t* stop_bits_;
  bool budgeted_;  // blocks for runs with a budget count their steps in r15
  Watch watch_{};
  // Set when the block does not test the conditions after its last
  // instruction, which may write one of their registers: every exit goes
  // back to the run loop, which tests whether to stop.
  bool watch_exit_ = false;
  // Further jumps to a cold path (its index) than the one it holds.
  std::vector<std::pair<std::size_t, uint8_t*>> extra_from_;
  const Trampoline& trampoline_;
  const BlockEnvironment& environment_;
  // The first cold_count_ are set: at most two for each instruction, and
  // one more for each in blocks that test conditions (half as long).
  std::array<ColdPath, 2 * MAX_BLOCK_INSNS + 2> cold_;
  std::size_t cold_count_ = 0;
  // For each guest register, its slot in CACHE, or -1 when it stays in
  // memory (register 0 always does). cached_ and written_ are masks of the
  // cached registers and of those that the block may write.
  std::array<int8_t, TRACKED> host_of_;
  uint64_t cached_ = 0;
  uint64_t written_ = 0;
  // The cached registers loaded at the block's entry: all of them in a
  // block that loops or tests conditions, else those that the block reads
  // before it writes them. valid_ holds those whose host register holds
  // their value at the point being emitted (the loaded ones and those
  // written so far), the only ones an exit may store back.
  uint64_t loaded_ = 0;
  uint64_t valid_ = 0;
  // Loads and stores through one base register that nothing in between
  // writes: the first (the leader) tests that the base plus the largest
  // offset of them all lies below the ports, so that the others (members)
  // need no test. By the instruction's place in the block.
  enum AccessRole : uint8_t { AR_ALONE, AR_LEADER, AR_MEMBER };
  std::array<AccessRole, MAX_BLOCK_INSNS> role_{};
  std::array<uint32_t, MAX_BLOCK_INSNS> reach_{};  // a leader's largest offset
  // A block whose last instruction can go back to its first one loops
  // inside itself, the registers kept where they are: start_ is its pc,
  // loop_head_ where the loop goes on, steps_ its length in instructions.
  uint32_t start_ = 0;
  uint32_t end_ = 0;  // past the block's last instruction
  uint32_t steps_ = 0;
  uint8_t* loop_head_ = nullptr;
  // Set when the instruction being emitted writes register 0: the next one
  // must find it 0 again.
  bool zero_written_ = false;
  // The register whose value eax still holds from the instruction just
  // emitted, or -1: the next instruction can use it without a load.
  // Register 0 is never held, since every step reads it as 0.
  int eax_holds_ = -1;
  // The register whose being nonzero the flags still tell after the
  // instruction just emitted (flags_condition_ holds when it is nonzero):
  // one set to 1 or 0 from the flags, or the result of an add, sub, and,
  // or or xor. -1 for none: a branch on it needs no compare.
  int flags_hold_ = -1;
  Cond flags_condition_ = CC_E;
  // Set when eax still holds lo from the mult or div just emitted: an
  // mflo right after it needs no load.
  bool lo_held_ = false;
  // The instruction after the one being emitted in this block, or nullptr.
  const GuestInsn* next_ = nullptr;
  // Set when the mult just emitted wrote its product into the register of
  // the mflo after it, which then emits nothing.
  bool lo_taken_ = false;
  // In a block that loops, the instructions (by place, one bit each) that
  // a forward branch of the block reaches inside it: the branch jumps there
  // instead of leaving, and what the code before them knew of eax and the
  // flags holds no more. joins_ are the jumps, by their target's place,
  // linked once every target's code (join_code_) is emitted.
  uint64_t join_at_ = 0;
  std::vector<std::pair<uint32_t, uint8_t*>> joins_;
  std::array<uint8_t*, MAX_BLOCK_INSNS> join_code_{};
  bool joins(uint32_t place) const { return (join_at_ >> place & 1) != 0; }
  // Whether the next instruction is an mflo into a cached register that
  // runs right after this one on every path (no conditions are tested in
  // between, which could see its register early).
  bool takes_lo_next() const {
    if (next_ == nullptr || watch_.tests() || joins((next_->pc - start_) / 4)) return false;
    const OpcodeEntry& n = instruction(next_->index);
    const uint32_t d = field_rd(next_->word);
    return n.kind == Kind::hi_lo && n.operation == Operation::from_lo && d != 0 && cached(d);
  }
};

// The registers named most often (at least twice, or once in a block that
// loops) get the host registers.
void BlockEmitter::choose_cached(const GuestInsn* insns, uint32_t count, bool loops) {
  RegisterUse use;
  for (uint32_t i = 0; i < count; ++i) note_use(use, insns[i]);
  use.count[0] = 0;
  const uint8_t least = loops ? 1 : 2;
  for (std::size_t slot = 0; slot < CACHE.size(); ++slot) {
    uint32_t best = 0;
    for (uint32_t r = 1; r < TRACKED; ++r)
      if (use.count[r] > use.count[best]) best = r;
    if (best == 0 || use.count[best] < least) break;
    host_of_[best] = static_cast<int8_t>(slot);
    cached_ |= bit(best);
    use.count[best] = 0;
  }
  written_ = use.written & cached_;
  loaded_ = cached_;
  if (loops || watch_.count > 0 || watch_.at_count > 0) return;
  for (uint32_t r = 1; r < TRACKED; ++r) {
    if ((cached_ >> r & 1) == 0) continue;
    for (uint32_t i = 0; i < count; ++i) {
      if ((registers_read(insns[i]) >> r & 1) != 0) break;
      if ((registers_set(insns[i]) >> r & 1) != 0) {
        loaded_ &= ~bit(r);  // written before it is read: its value on entry is never used
        break;
      }
    }
  }
}

// The cached registers that the block may have changed, back to memory:
// those that hold their values at this point.
void BlockEmitter::store_back() {
  const uint64_t changed = written_ & valid_;
  for (uint32_t r = 1; r < TRACKED; ++r)
    if ((changed >> r & 1) != 0) w_.store(REGS, reg_at(r), host(r));
}

// Every cached register from memory: after a call, which may change any
// of them (one not written yet then holds its value early, which does no
// harm).
void BlockEmitter::load_cached() {
  for (uint32_t r = 1; r < TRACKED; ++r)
    if ((cached_ >> r & 1) != 0) w_.load(host(r), REGS, reg_at(r));
}

// The host register that holds register r for reading: its cache
// register, or scratch loaded with it (cleared for register 0, which every
// step reads as 0 whatever was written to it in the step before).
Reg BlockEmitter::operand(uint32_t r, Reg scratch) {
  if (r == 0) {
    w_.clear(scratch);
    return scratch;
  }
  if (cached(r)) return host(r);
  w_.load(scratch, REGS, reg_at(r));
  return scratch;
}

void BlockEmitter::read_reg(Reg dst, uint32_t r) {
  const Reg from = operand(r, dst);
  if (from != dst) w_.mov(dst, from);
}

void BlockEmitter::write_reg(uint32_t r, Reg src) {
  if (r != 0 && cached(r)) {
    if (host(r) != src) w_.mov(host(r), src);
  } else {
    w_.store(REGS, reg_at(r), src);
  }
  zero_written_ |= r == 0;
}

// hi or lo (r) = src.
void BlockEmitter::write_hi_lo(uint32_t r, Reg src) {
  if (!cached(r))
    w_.store(REGS, reg_at(r), src);
  else if (host(r) != src)
    w_.mov(host(r), src);
}

void BlockEmitter::set_reg(uint32_t r, uint32_t value) {
  if (cached(r)) {
    w_.mov_imm(host(r), value);
    valid_ |= bit(r);
  } else {
    w_.store_imm(REGS, reg_at(r), value);
  }
}

void BlockEmitter::result_in_eax(uint32_t d) {
  write_reg(d, RAX);
  eax_holds_ = d == 0 ? -1 : static_cast<int>(d);
}

// Register r = 1 when the condition holds on the flags just set, else 0.
void BlockEmitter::write_condition(uint32_t r, Cond condition) {
  const Reg to = r != 0 && cached(r) ? host(r) : RDX;
  w_.setcc(condition, to);
  w_.movzx_byte(to, to);
  if (to == RDX) write_reg(r, RDX);
  if (r != 0) {
    flags_hold_ = static_cast<int>(r);
    flags_condition_ = condition;
  }
}

void BlockEmitter::leave_block(BlockExit how) {
  w_.mov_imm(RAX, how);
  w_.link(w_.jump(), trampoline_.exit_point);
}

void BlockEmitter::add_cold(ColdKind kind, uint8_t* from, uint32_t pc, uint32_t refund, uint32_t rt) {
  cold_[cold_count_++] = ColdPath{kind, from, w_.here(), pc, refund, rt, RAX, valid_};
}

// op dst, register r: from its host register, or straight from memory.
void BlockEmitter::alu_with(Alu op, Reg dst, uint32_t r) {
  if (r != 0 && !cached(r))
    w_.alu_load(op, dst, REGS, reg_at(r));
  else
    w_.alu(op, dst, operand(r, RCX));
}

// After an add, sub, and, or or xor whose result went to register d (the
// last host instruction, or a mov after it): the zero flag says whether d
// is 0, for a branch right after.
void BlockEmitter::flags_tell_zero(uint32_t d) {
  if (d == 0) return;
  flags_hold_ = static_cast<int>(d);
  flags_condition_ = CC_NE;
}

void BlockEmitter::binary(int held, Alu op, uint32_t d, uint32_t a, uint32_t b) {
  const bool commutes = op != ALU_SUB;
  flags_tell_zero(d);
  if (d != 0 && cached(d) && (d == a || (commutes && d == b))) {  // in place
    alu_with(op, host(d), d == a ? b : a);
    return;
  }
  if (d != 0 && cached(d) && d != a && d != b && held != static_cast<int>(a) &&
      !(commutes && held == static_cast<int>(b))) {  // straight into d's host register
    read_reg(host(d), a);
    alu_with(op, host(d), b);
    return;
  }
  if (held == static_cast<int>(a)) {
    alu_with(op, RAX, b);
  } else if (commutes && held == static_cast<int>(b)) {
    alu_with(op, RAX, a);
  } else {
    read_reg(RAX, a);
    alu_with(op, RAX, b);
  }
  result_in_eax(d);
}

void BlockEmitter::with_constant(int held, Alu op, uint32_t t, uint32_t s, uint32_t k) {
  if (op == ALU_ADD && t != 0 && cached(t) && t != s && s != 0 && (held == static_cast<int>(s) || cached(s))) {
    // one lea into t's host register: the sum of 32-bit values, taken in 32 bits
    w_.lea(host(t), held == static_cast<int>(s) ? RAX : host(s), static_cast<int32_t>(k));
    return;
  }
  flags_tell_zero(t);
  if (t != 0 && cached(t) && (t == s || held != static_cast<int>(s))) {  // in place, or straight into t
    if (t != s) read_reg(host(t), s);
    w_.alu_imm(op, host(t), k);
    return;
  }
  if (held != static_cast<int>(s)) read_reg(RAX, s);
  w_.alu_imm(op, RAX, k);
  result_in_eax(t);
}

// Finds the groups of loads and stores through one base register.
void BlockEmitter::group_accesses(const GuestInsn* insns, uint32_t count) {
  auto accesses = [&](uint32_t i) {
    const Kind kind = instruction(insns[i].index).kind;
    return (kind == Kind::load || kind == Kind::store) && field_rs(insns[i].word) != 0;
  };
  for (uint32_t i = 0; i < count; ++i) {
    if (role_[i] != AR_ALONE || !accesses(i)) continue;
    const uint32_t base = field_rs(insns[i].word);
    uint32_t reach = field_zimm(insns[i].word);
    for (uint32_t j = i + 1; j < count && (registers_written(insns[j - 1].index, insns[j - 1].word) >> base & 1) == 0;
         ++j) {
      if (joins(j)) break;  // reached from a branch that may have skipped the leader
      if (!accesses(j) || field_rs(insns[j].word) != base) continue;
      role_[i] = AR_LEADER;
      role_[j] = AR_MEMBER;
      if (field_zimm(insns[j].word) > reach) reach = field_zimm(insns[j].word);
    }
    reach_[i] = reach;
  }
}

// address = rs + k: eax, or rs's own host register when k is 0; a jump to
// the port path for addresses from IO_PUT_INT up (below it every width lies
// inside memory), nullptr when the address is a constant below them (base
// register 0) or a member of a group whose leader has tested it. A
// leader's jump (to_step set) goes to the plain step, which takes the
// ports itself: the members after it must not run untested. Cached
// registers only ever hold 32-bit values, so their upper halves are 0 and
// they index memory as they are; in a group, with the offset as the
// displacement disp (else 0), since the test covered base plus offset
// without a wrap.
uint8_t* BlockEmitter::effective_address(const GuestInsn& g, Reg& address, uint32_t& disp, bool& to_step,
                                         bool test_ports) {
  const uint32_t word = g.word, rs = field_rs(word), k = field_zimm(word);
  const std::size_t place = (g.pc - start_) / 4;
  address = RAX;
  disp = 0;
  to_step = false;
  if (rs != 0 && cached(rs) && (k == 0 || role_[place] != AR_ALONE)) {
    address = host(rs);
    disp = k;
  } else if (rs == 0) {
    w_.mov_imm(RAX, k);
    if (k < IO_PUT_INT) return nullptr;
  } else {
    read_reg(RAX, rs);
    if (k != 0) w_.alu_imm(ALU_ADD, RAX, k);
  }
  if (rs != 0 && (role_[place] == AR_MEMBER || !test_ports)) return nullptr;
  if (rs != 0 && role_[place] == AR_LEADER) {  // rdx = the base plus the largest offset, in 64 bits: no wrap
    read_reg(RDX, rs);
    w_.alu64_imm(ALU_ADD, RDX, reach_[place]);
    w_.alu64_imm(ALU_CMP, RDX, IO_PUT_INT);
    to_step = true;
    return w_.jump_if(CC_AE);
  }
  w_.alu_imm(ALU_CMP, address, IO_PUT_INT);
  return w_.jump_if(CC_AE);
}

// Whether the bytes from address on hold neither translated code nor an
// instruction of this block.
bool BlockEmitter::reaches_no_code(uint32_t address, uint32_t width) const {
  for (uint32_t a = address; a < address + width; ++a)
    if (environment_.code_bytes[a] != 0 || (a >= start_ && a < end_)) return false;
  return true;
}

// The interpreter's own effect for the row, on the registers in memory.
// It reads register 0 as 0, which blocks keep there at every instruction.
void BlockEmitter::call_effect(const GuestInsn& g) {
  store_back();
  machine_argument();
  w_.mov_imm(RSI, g.word);
  w_.mov_address(RAX, reinterpret_cast<const void*>(row_effect(g.index)));
  w_.call_reg(RAX);
  load_cached();
  zero_written_ |= destination_register(g.index, g.word) == 0;
}

void BlockEmitter::emit_load(const GuestInsn& g, const OpcodeEntry& e, uint32_t refund) {
  if (field_rs(g.word) == 0 && field_zimm(g.word) < IO_PUT_INT) {  // a constant address below the ports
    const uint32_t rt = field_rt(g.word);
    const Reg to = rt != 0 && cached(rt) ? host(rt) : RCX;
    w_.load_at(static_cast<Size>(e.width), e.extend == Extend::sign, to, REGS,
               MEMORY_AT + static_cast<int32_t>(field_zimm(g.word)));
    if (to == RCX) write_reg(rt, RCX);
    return;
  }
  Reg address;
  uint32_t disp;
  bool to_step;
  uint8_t* port = effective_address(g, address, disp, to_step);
  const uint32_t rt = field_rt(g.word);
  const Reg to = rt != 0 && cached(rt) ? host(rt) : RCX;
  w_.load_indexed(static_cast<Size>(e.width), e.extend == Extend::sign, to, REGS, address, memory_disp(disp));
  if (to == RCX) write_reg(rt, RCX);
  if (port != nullptr) {
    add_cold(to_step ? CK_STEP : CK_PORT_LOAD, port, g.pc, refund, rt);
    cold_[cold_count_ - 1].address = address;
  }
}

// A store to IO_PUT_CHAR through register 0: a byte above the line feed
// goes straight into the output buffer while there is room; a line feed,
// the bytes below it (NUL prints nothing) and a full buffer take the
// port's own path. The count and the buffer are reached from one address
// when they lie within 2 GiB of each other, as in one stream they do.
void BlockEmitter::emit_put_char(const GuestInsn& g) {
  const uint32_t rt = field_rt(g.word);
  Reg byte = RCX;
  if (rt != 0 && cached(rt)) {
    byte = host(rt);
    w_.compare_byte(byte, '\n');
  } else {
    w_.load_byte_zx(RCX, REGS, reg_at(rt));
    w_.alu_imm8(ALU_CMP, RCX, '\n');
  }
  uint8_t* special = w_.jump_if(CC_BE);
  uint8_t* full = buffer_byte(byte);
  add_cold(CK_LINE_FEED, special, g.pc, 0, rt);
  cold_[cold_count_ - 1].address = byte;
  add_cold(CK_PUT_CHAR, full, g.pc, 0, rt);
}

// The byte in the register byte at the end of the output buffer, with a
// jump (returned) for a full buffer.
uint8_t* BlockEmitter::buffer_byte(Reg byte) {
  const OutputBufferView& out = environment_.output;
  w_.mov_address(RDX, out.used);
  w_.load64(RAX, RDX, 0);
  w_.alu64_imm(ALU_CMP, RAX, static_cast<uint32_t>(out.capacity));
  uint8_t* full = w_.jump_if(CC_AE);
  // The byte first, then the count that covers it: a signal handler may
  // write the buffer out up to the count at any moment.
  const std::ptrdiff_t apart = out.data - reinterpret_cast<char*>(out.used);
  if (apart >= INT32_MIN && apart <= INT32_MAX) {
    w_.store_indexed(BYTE, RDX, RAX, byte, static_cast<uint32_t>(apart));
  } else {
    w_.mov_address(RDX, out.data);
    w_.store_indexed(BYTE, RDX, RAX, byte);
    w_.mov_address(RDX, out.used);
  }
  w_.alu64_imm8(ALU_ADD, RAX, 1);
  w_.store64(RDX, 0, RAX);
  return full;
}

void BlockEmitter::emit_store(const GuestInsn& g, const OpcodeEntry& e, uint32_t refund) {
  if (field_rs(g.word) == 0 && field_zimm(g.word) == IO_PUT_CHAR) {
    emit_put_char(g);
    return;
  }
  const Size size = static_cast<Size>(e.width);
  const uint32_t k = field_zimm(g.word);
  if (field_rs(g.word) == 0 && k < IO_PUT_INT && reaches_no_code(k, e.width)) {
    // A constant address below the ports, clear of translated code: no
    // test. The bytes are noted, and code translated over them later drops
    // this block first.
    std::memset(environment_.unchecked_stores + k, 1, e.width);
    w_.store_at(size, REGS, MEMORY_AT + static_cast<int32_t>(k), operand(field_rt(g.word), RCX));
    return;
  }
  // A store through a register alone (no group's test before it) tests
  // its bytes in store_clear only: a port, an address past memory and
  // translated code all fail that one test, and the port's path then
  // sorts them out (what is no port goes to the plain step).
  const bool alone = field_rs(g.word) != 0 && role_[(g.pc - start_) / 4] == AR_ALONE;
  Reg address;
  uint32_t disp;
  bool to_step;
  uint8_t* port = effective_address(g, address, disp, to_step, !alone);
  w_.compare_indexed_ones(size, STORE_CLEAR, address, disp);
  uint8_t* not_clear = w_.jump_if(CC_NE);
  w_.store_indexed(size, REGS, address, operand(field_rt(g.word), RCX), memory_disp(disp));
  if (port != nullptr) {
    add_cold(to_step ? CK_STEP : CK_PORT_STORE, port, g.pc, refund, field_rt(g.word));
    cold_[cold_count_ - 1].address = address;
  }
  add_cold(alone ? CK_PORT_STORE : CK_STEP, not_clear, g.pc, refund, field_rt(g.word));
  cold_[cold_count_ - 1].address = address;
}

// One instruction that does not end the block.
void BlockEmitter::emit_straight(const GuestInsn& g, uint32_t refund) {
  const OpcodeEntry& e = instruction(g.index);
  const int held = eax_holds_;
  const bool lo_held = lo_held_;
  eax_holds_ = -1;
  lo_held_ = false;
  if (lo_taken_) {  // the mflo that the mult before it did
    lo_taken_ = false;
    return;
  }
  const uint32_t word = g.word, rs = field_rs(word), rt = field_rt(word), rd = field_rd(word);
  switch (e.kind) {
    case Kind::register_alu:
      if (e.operation == Operation::subtract) {
        binary(held, ALU_SUB, rd, rt, rs);
      } else if (has_alu(e.operation)) {
        binary(held, alu_for(e.operation), rd, rs, rt);
      } else if (e.operation == Operation::less) {
        alu_with(ALU_CMP, operand(rs, RAX), rt);
        write_condition(rd, CC_B);
      } else if (e.operation == Operation::both_zero) {
        read_reg(RAX, rs);
        alu_with(ALU_OR, RAX, rt);
        write_condition(rd, CC_E);
      } else {
        call_effect(g);
      }
      break;
    case Kind::immediate_alu:
      if (has_alu(e.operation)) {
        with_constant(held, alu_for(e.operation), rt, rs, immediate_value(e.extend, word));
      } else if (e.operation == Operation::less) {
        w_.alu_imm(ALU_CMP, operand(rs, RAX), immediate_value(e.extend, word));
        write_condition(rt, CC_B);
      } else if (e.operation == Operation::load_upper) {  // common in programs: the low half stays
        const Reg r = rt != 0 && cached(rt) ? host(rt) : RAX;
        if (r == RAX) read_reg(RAX, rt);
        w_.alu_imm(ALU_AND, r, 0xffff);
        w_.alu_imm(ALU_OR, r, field_immediate(word) << 16);
        if (r == RAX) write_reg(rt, RAX);
      } else {
        call_effect(g);
      }
      break;
    case Kind::shift_constant:
      read_reg(RAX, rt);
      w_.shift_imm(shift_for(e.operation), RAX, static_cast<uint8_t>(field_shamt(word)));
      write_reg(rd, RAX);
      break;
    case Kind::shift_register:
      read_reg(RCX, rs);
      read_reg(RAX, rt);
      w_.shift_cl(shift_for(e.operation), RAX);  // the count is taken modulo 32, as on the machine
      write_reg(rd, RAX);
      break;
    case Kind::hi_lo:
      if (e.operation == Operation::from_hi || e.operation == Operation::from_lo) {
        const uint32_t from = e.operation == Operation::from_hi ? HI : LO;
        if (from == LO && lo_held) {
          result_in_eax(rd);
        } else if (cached(from)) {
          write_reg(rd, host(from));
        } else {
          const Reg to = rd != 0 && cached(rd) ? host(rd) : RAX;
          w_.load(to, REGS, reg_at(from));
          if (to == RAX) write_reg(rd, RAX);
        }
      } else if (e.operation == Operation::multiply) {  // hi = 0, lo = the low half of the product
        // The product where it is wanted: in the register of an mflo right
        // after (which then emits nothing), in lo's host register, or in eax.
        const bool into_next = takes_lo_next();
        const Reg to = into_next ? host(field_rd(next_->word)) : cached(LO) ? host(LO) : RAX;
        if (rt != 0 && cached(rt) && host(rt) == to) {
          w_.imul(to, operand(rs, RCX));
        } else {
          read_reg(to, rs);
          w_.imul(to, operand(rt, RCX));
        }
        write_hi_lo(LO, to);
        if (cached(HI))
          w_.clear(host(HI));  // no flags are live across an instruction here
        else
          w_.store_imm(REGS, reg_at(HI), 0);
        lo_taken_ = into_next;
        lo_held_ = to == RAX;
      } else if (e.operation == Operation::divide) {  // unsigned; by 0, hi and lo stay
        read_reg(RCX, rt);
        w_.test(RCX, RCX);
        uint8_t* by_zero = w_.jump_if(CC_E);
        read_reg(RAX, rs);
        w_.clear(RDX);
        w_.div(RCX);
        write_hi_lo(LO, RAX);
        write_hi_lo(HI, RDX);
        if (cached(LO)) {
          w_.link(by_zero, w_.here());
        } else {
          uint8_t* done = w_.jump();
          w_.link(by_zero, w_.here());
          w_.load(RAX, REGS, reg_at(LO));  // eax holds lo on both paths
          w_.link(done, w_.here());
          lo_held_ = true;
        }
      } else {
        call_effect(g);
      }
      break;
    case Kind::load:
      emit_load(g, e, refund);
      break;
    case Kind::store:
      emit_store(g, e, refund);
      break;
    default:
      break;  // a branch that is never taken; the transfers are emitted apart
  }
}

// Leaves for a known pc: through a jump linked later to that pc's block
// when the pc can have one, or back to the run loop.
void BlockEmitter::exit_to(uint32_t target) {
  store_back();
  if (watch_exit_ || !fetchable(target) || marked(target)) {
    w_.store_imm(REGS, PC_AT, target);
    leave_block(watch_exit_ ? BX_WATCH : BX_DISPATCH);
    return;
  }
  uint8_t* site = w_.jump();
  w_.link(site, w_.here());  // falls through until linked
  w_.store_imm(REGS, PC_AT, target);
  w_.lea_rip(RDX, site);
  w_.store64(CONTEXT, CHAIN_SITE_AT, RDX);
  leave_block(BX_CHAIN);
}

// Leaves for the pc in eax (inside memory): straight to its block when it
// has one (blocks never read pc, and store it at each of their exits), or
// with pc stored for the run loop.
void BlockEmitter::exit_indirect() {
  store_back();
  if (watch_exit_) {
    w_.store(REGS, PC_AT, RAX);
    leave_block(BX_WATCH);
    return;
  }
  w_.load64_scaled8(RDX, BLOCK_AT, RAX);
  w_.test64(RDX, RDX);
  uint8_t* none = w_.jump_if(CC_E);
  w_.jump_reg(RDX);
  w_.link(none, w_.here());
  w_.store(REGS, PC_AT, RAX);
  leave_block(BX_DISPATCH);
}

// The host condition under which relations hold after cmp a, b: false
// when they always hold (they are either side of some value), *never set
// when they never do.
bool condition_code(uint32_t relations, bool is_signed, Cond& cc, bool& never) {
  never = relations == 0;
  const bool greater = (relations & REL_GREATER) != 0, less = (relations & REL_LESS) != 0;
  const bool equal = (relations & REL_EQUAL) != 0, not_equal = (relations & REL_NOT_EQUAL) != 0;
  if ((equal && (not_equal || (greater && less)))) return false;
  if (not_equal || (greater && less))
    cc = CC_NE;
  else if (greater)
    cc = equal ? (is_signed ? CC_GE : CC_AE) : (is_signed ? CC_G : CC_A);
  else if (less)
    cc = equal ? (is_signed ? CC_LE : CC_BE) : (is_signed ? CC_L : CC_B);
  else
    cc = CC_E;
  return true;
}

// When one of the conditions holds, the block leaves for the run loop at
// next through a cold path of kind, refunding the steps it did not run.
// The tests use ecx and edx and leave eax as it was.
void BlockEmitter::test_conditions(const RegisterCondition* conditions, std::size_t count, ColdKind kind, uint32_t next,
                                   uint32_t refund) {
  const std::size_t cold = cold_count_;
  bool first = true;
  for (std::size_t i = 0; i < count; ++i) {
    const RegisterCondition& c = conditions[i];
    Cond cc = CC_E;
    bool never = false;
    uint8_t* site = nullptr;
    if (!condition_code(c.relations, c.is_signed, cc, never)) {
      site = w_.jump();
    } else if (never) {
      continue;
    } else {
      const Reg a = operand(c.a, RCX);
      if (c.b_register)
        w_.alu(ALU_CMP, a, operand(c.b, RDX));
      else
        w_.alu_imm(ALU_CMP, a, c.b);
      site = w_.jump_if(cc);
    }
    if (first)
      add_cold(kind, site, next, refund, 0);
    else
      extra_from_.emplace_back(cold, site);
    first = false;
  }
  flags_hold_ = -1;
}

// Before the instruction at pc, when pc has conditions of its own.
void BlockEmitter::test_at(uint32_t pc, uint32_t refund) {
  std::array<RegisterCondition, MAX_CODE_CONDITIONS> here;
  std::size_t count = 0;
  for (std::size_t i = 0; i < watch_.at_count && count < here.size(); ++i)
    if (watch_.at[i].pc == pc) here[count++] = watch_.at[i].condition;
  if (count > 0) test_conditions(here.data(), count, CK_AT_MARK, pc, refund);
}

// Back to the loop's head from its last instruction, the registers where
// they are: with a budget, only while it covers another turn; else the
// block's pc is stored and the run loop takes the last steps.
void BlockEmitter::loop_back() {
  if (!budgeted_) {
    w_.link(w_.jump(), loop_head_);
    return;
  }
  w_.alu64_imm(ALU_SUB, BUDGET, steps_);
  w_.link(w_.jump_if(inverse(CC_L)), loop_head_);
  w_.alu64_imm(ALU_ADD, BUDGET, steps_);
  store_back();
  w_.store_imm(REGS, PC_AT, start_);
  leave_block(BX_BUDGET);
}

// Compares for the branch g (of a condition that may or may not hold)
// and returns the host condition under which it is taken.
Cond BlockEmitter::compare_for_branch(const GuestInsn& g, int held, int flags) {
  const OpcodeEntry& e = instruction(g.index);
  const uint32_t rs = field_rs(g.word), rt = field_rt(g.word);
  if (e.condition == Condition::equal || e.condition == Condition::not_equal) {
    const bool equal = e.condition == Condition::equal;
    if (flags >= 0 &&
        ((rs == static_cast<uint32_t>(flags) && rt == 0) || (rt == static_cast<uint32_t>(flags) && rs == 0))) {
      // the register was just set from the flags: 1 when they say so
      return equal ? inverse(flags_condition_) : flags_condition_;
    }
    if (rt == 0 || rs == 0) {
      const uint32_t r = rt == 0 ? rs : rt;
      const Reg a = held == static_cast<int>(r) ? RAX : operand(r, RAX);
      w_.test(a, a);
    } else if (held == static_cast<int>(rt)) {
      alu_with(ALU_CMP, RAX, rs);
    } else {
      const Reg a = held == static_cast<int>(rs) ? RAX : operand(rs, RAX);
      alu_with(ALU_CMP, a, rt);
    }
    return equal ? CC_E : CC_NE;
  }
  const bool nonzero = e.condition == Condition::nonzero;
  if (flags >= 0 && rs == static_cast<uint32_t>(flags)) return nonzero ? flags_condition_ : inverse(flags_condition_);
  const Reg a = held == static_cast<int>(rs) ? RAX : operand(rs, RAX);
  w_.test(a, a);
  return nonzero ? CC_NE : CC_E;
}

// A branch inside the block (a superblock goes on past a forward branch
// that is not taken): when taken, the block leaves for its target through
// a cold path, refunding the steps it did not run.
void BlockEmitter::emit_side_exit(const GuestInsn& g, uint32_t refund) {
  const int held = eax_holds_, flags = flags_hold_;
  eax_holds_ = flags_hold_ = -1;
  lo_held_ = false;
  const Cond taken = compare_for_branch(g, held, flags);
  const uint32_t target = g.pc + 4 + (field_simm(g.word) << 2);
  if (join_at_ != 0 && target < end_ && joins((target - start_) / 4)) {
    if (budgeted_)  // through a cold path that gives back the steps skipped
      add_cold(CK_SKIP, w_.jump_if(taken), target, (target - g.pc) / 4 - 1, 0);
    else
      joins_.emplace_back((target - start_) / 4, w_.jump_if(taken));
    return;
  }
  add_cold(CK_SIDE_EXIT, w_.jump_if(taken), target, refund, 0);
}

// The instruction that ends the block: a branch or a jump.
void BlockEmitter::emit_transfer(const GuestInsn& g) {
  const OpcodeEntry& e = instruction(g.index);
  const int held = eax_holds_, flags = flags_hold_;
  eax_holds_ = flags_hold_ = -1;
  lo_held_ = false;
  const uint32_t word = g.word, next = g.pc + 4, taken = next + (field_simm(word) << 2);
  const bool loops = loop_head_ != nullptr;
  auto link_if_taken = [&] {
    if (e.link == Link::if_taken) set_reg(31, next);
  };
  auto conditional = [&](Cond condition) {
    if (loops && !budgeted_ && e.link == Link::none) {  // one compare and one jump for the turn
      w_.link(w_.jump_if(condition), loop_head_);
      exit_to(next);
      return;
    }
    uint8_t* not_taken = w_.jump_if(inverse(condition));
    link_if_taken();
    if (loops)
      loop_back();
    else
      exit_to(taken);
    w_.link(not_taken, w_.here());
    exit_to(next);
  };
  const uint32_t rs = field_rs(word);
  switch (e.kind) {
    case Kind::branch:
      if (e.condition == Condition::always) {  // the branches that are never taken do not end blocks
        link_if_taken();
        if (loops)
          loop_back();
        else
          exit_to(taken);
      } else {
        conditional(compare_for_branch(g, held, flags));
      }
      break;
    case Kind::jump:
      if (e.link == Link::always) set_reg(31, next);
      if (loops)
        loop_back();
      else
        exit_to(field_target(word) << 2);
      break;
    case Kind::jump_register:
      read_reg(RAX, rs);
      w_.alu_imm(ALU_CMP, RAX, MEMORY_LAST);
      add_cold(CK_STEP, w_.jump_if(CC_A), g.pc, 1, 0);  // outside: the plain step faults
      if (e.link == Link::if_inside) set_reg(31, next);
      exit_indirect();
      break;
    default:
      break;
  }
}

// Calls the port helper of a cold path, with the address already in esi
// and the registers in memory: port_load gets the machine, the address,
// the number of rt and the load's pc, port_store the machine, the address
// and the value.
void BlockEmitter::call_port(const ColdPath& c) {
  machine_argument();
  if (c.kind == CK_PORT_LOAD) {
    w_.mov_imm(RDX, c.rt);
    w_.mov_imm(RCX, c.pc);
    w_.mov_address(RAX, reinterpret_cast<const void*>(&port_load));
  } else {
    w_.load(RDX, REGS, reg_at(c.rt));
    w_.mov_address(RAX, reinterpret_cast<const void*>(&port_store));
  }
  w_.call_reg(RAX);
}

// Every cold path calls out or leaves the block, so it first stores the
// cached registers back; a path that resumes the block loads them again
// (the calls may change any of them).
void BlockEmitter::emit_cold(const ColdPath& c) {
  w_.link(c.from, w_.here());
  valid_ = c.valid;
  if (c.kind == CK_SKIP) {
    w_.alu64_imm(ALU_ADD, BUDGET, c.refund);
    w_.link(w_.jump(), join_code_[(c.pc - start_) / 4]);
    return;
  }
  if (c.kind == CK_SIDE_EXIT) {
    if (budgeted_) w_.alu64_imm(ALU_ADD, BUDGET, c.refund);
    exit_to(c.pc);
    return;
  }
  if (c.kind == CK_LINE_FEED) {  // a line feed into the buffer itself, unless each one is to flush it
    w_.compare_byte(c.address, '\n');
    uint8_t* other = w_.jump_if(CC_NE);
    w_.mov_address(RDX, environment_.output.line_buffered);
    w_.compare_byte_at(RDX, 0);
    uint8_t* flushes = w_.jump_if(CC_NE);
    uint8_t* full = buffer_byte(c.address);
    w_.link(w_.jump(), c.resume);
    for (uint8_t* site : {other, flushes, full}) w_.link(site, w_.here());
  }
  store_back();
  if (c.kind == CK_PUT_CHAR || c.kind == CK_LINE_FEED) {  // port_store always takes these
    w_.mov_imm(RSI, IO_PUT_CHAR);
    call_port(c);
    load_cached();
    w_.link(w_.jump(), c.resume);
    return;
  }
  if (c.kind == CK_WATCH || c.kind == CK_AT_MARK) {
    w_.store_imm(REGS, PC_AT, c.pc);
    if (budgeted_) w_.alu64_imm(ALU_ADD, BUDGET, c.refund);
    leave_block(c.kind == CK_WATCH ? BX_WATCH : BX_AT_MARK);
    return;
  }
  if (c.kind != CK_STEP) {
    w_.mov(RSI, c.address);  // the address, before rdi takes the machine
    call_port(c);
    w_.test(RAX, RAX);  // 0 when the address is no port it takes
    uint8_t* not_port = w_.jump_if(CC_E);
    load_cached();
    w_.link(w_.jump(), c.resume);
    w_.link(not_port, w_.here());
  }
  w_.store_imm(REGS, PC_AT, c.pc);
  if (budgeted_) w_.alu64_imm(ALU_ADD, BUDGET, c.refund);
  leave_block(BX_STEP);
}

uint8_t* BlockEmitter::emit(const GuestInsn* insns, uint32_t count) {
  start_ = insns[0].pc;
  steps_ = count;
  const GuestInsn& last = insns[count - 1];
  end_ = last.pc + 4;
  const OpcodeEntry& end = instruction(last.index);
  const uint32_t taken = end.kind == Kind::jump     ? field_target(last.word) << 2
                         : end.kind == Kind::branch ? last.pc + 4 + (field_simm(last.word) << 2)
                                                    : ~0u;
  const bool loops = transfers_control(last.index) && taken == start_ && !marked(start_) && !watch_exit_;
  w_.align(64);
  uint8_t* entry = w_.here();
  uint8_t* short_budget = nullptr;
  if (budgeted_) {
    w_.alu64_imm(ALU_SUB, BUDGET, count);
    short_budget = w_.jump_if(CC_L);
  }
  choose_cached(insns, count, loops);
  if (loops) {  // every cached register holds its value throughout such a block
    for (uint32_t i = 0; i + 1 < count; ++i) {
      if (!transfers_control(insns[i].index)) continue;
      const uint32_t target = insns[i].pc + 4 + (field_simm(insns[i].word) << 2);
      if (target > insns[i].pc && target < end_) join_at_ |= uint64_t{1} << ((target - start_) / 4);
    }
  }
  group_accesses(insns, count);
  valid_ = loaded_;
  for (uint32_t r = 1; r < TRACKED; ++r)
    if ((loaded_ >> r & 1) != 0) w_.load(host(r), REGS, reg_at(r));
  if (loops) {  // a loop's head on a 32-byte boundary: the tight loops run up to twice as fast
    w_.align_with_nops(32);
    loop_head_ = w_.here();
  }
  // A write to register 0 stays visible until the next step clears it.
  for (uint32_t i = 0; i < count; ++i) {
    if (joins(i)) {
      join_code_[i] = w_.here();
      eax_holds_ = flags_hold_ = -1;
      lo_held_ = false;
    }
    next_ = i + 1 < count ? &insns[i + 1] : nullptr;
    if (zero_written_) w_.store_imm(REGS, reg_at(0), 0);
    zero_written_ = false;
    if (watch_.at_count > 0) test_at(insns[i].pc, count - i);
    if (!transfers_control(insns[i].index)) {
      flags_hold_ = -1;
      emit_straight(insns[i], count - i);
      valid_ |= registers_set(insns[i]) & cached_;
      if (watch_.in_code() && (registers_written(insns[i].index, insns[i].word) & watch_.registers) != 0)
        test_conditions(watch_.conditions, watch_.count, CK_WATCH, insns[i].pc + 4, count - i - 1);
    } else if (i + 1 < count) {
      emit_side_exit(insns[i], count - i - 1);
    } else {
      emit_transfer(insns[i]);
    }
  }
  if (!transfers_control(last.index)) {
    const uint32_t next = last.pc + 4;
    if (zero_written_) {  // not linked: entering the next block clears it
      store_back();
      w_.store_imm(REGS, PC_AT, next);
      leave_block(watch_exit_ ? BX_WATCH : BX_DISPATCH);
    } else {
      exit_to(next);
    }
  }
  for (const auto& [place, site] : joins_) w_.link(site, join_code_[place]);
  for (std::size_t i = 0; i < cold_count_; ++i) {
    for (const auto& [index, site] : extra_from_)
      if (index == i) w_.link(site, w_.here());
    emit_cold(cold_[i]);
  }
  if (short_budget != nullptr) {
    w_.link(short_budget, w_.here());
    w_.alu64_imm(ALU_ADD, BUDGET, count);
    w_.store_imm(REGS, PC_AT, insns[0].pc);
    leave_block(BX_BUDGET);
  }
  return entry;
}

}  // namespace

Trampoline emit_trampoline(Encoder& w, const BlockEnvironment& environment) {
  Trampoline t{};
  t.entry = w.here();
  for (Reg r : {RBX, RBP, R12, R13, R14, R15}) w.push(r);
  w.alu64_imm8(ALU_SUB, RSP, 8);  // the stack 16-byte aligned for the calls blocks make
  // The machine, the second argument, reached through REGS.
  w.mov64(REGS, RSI);
  w.alu64_imm(ALU_ADD, REGS, static_cast<uint32_t>(offsetof(Machine, regs) + 4 * REGS_ANCHOR));
  w.mov_address(STORE_CLEAR, environment.store_clear);
  w.mov_address(CONTEXT, environment.context);
  w.mov_address(BLOCK_AT, environment.block_at);
  w.load64(BUDGET, CONTEXT, BUDGET_AT);
  w.jump_reg(RDI);
  t.exit_point = w.here();
  w.store64(CONTEXT, BUDGET_AT, BUDGET);
  w.alu64_imm8(ALU_ADD, RSP, 8);
  for (Reg r : {R15, R14, R13, R12, RBP, RBX}) w.pop(r);
  w.ret();
  return t;
}

namespace {

// How many branches a block may go on past.
constexpr uint32_t MAX_SIDE_EXITS = 3;

// A branch that a block may go on past: one whose condition may or may
// not hold, that links nothing, to a target further on.
bool may_go_on(const OpcodeEntry& e, uint32_t word) {
  return e.kind == Kind::branch && e.link == Link::none && e.condition != Condition::always &&
         e.condition != Condition::never && field_simm(word) < 0x8000;
}

}  // namespace

uint32_t collect_block(const Machine& m, uint32_t start, const uint64_t* stop_bits, const Watch& watch,
                       std::array<GuestInsn, MAX_BLOCK_INSNS>& insns) {
  uint32_t count = 0;
  bool transfer = false;
  const uint32_t most = watch.tests() ? MAX_BLOCK_INSNS / 2 : MAX_BLOCK_INSNS;
  const uint32_t ending = watch.in_code() ? 0 : watch.registers;
  // Without conditions the block goes on past a few forward branches, on
  // the way they go when not taken (an if's skip inside a loop's body, so
  // that the body is one block, which loops in itself). A block that does
  // not come back to its start ends at the first of them after all: there
  // a taken branch would cost a second jump through its side exit, and
  // save nothing.
  uint32_t side_exits = watch.tests() || watch.registers != 0 ? MAX_SIDE_EXITS : 0;
  uint32_t first_side_exit = 0;
  for (uint32_t pc = start; count < most && !transfer; pc += 4) {
    if (!fetchable(pc) || (count > 0 && stop_bits != nullptr && stop_marked(stop_bits, pc))) break;
    const uint32_t word = read_word(m, pc);
    const int index = lookup_instruction(word);
    if (index < 0) break;  // warns: the plain step
    const OpcodeEntry& e = instruction(index);
    if (e.kind == Kind::jump && (field_target(word) << 2) > MEMORY_LAST) break;  // faults: the plain step
    insns[count] = GuestInsn{pc, word, index};
    transfer = transfers_control(index) || (registers_written(insns[count].index, insns[count].word) & ending) != 0;
    if (transfer && side_exits < MAX_SIDE_EXITS && may_go_on(e, word)) {
      transfer = false;
      if (side_exits++ == 0) first_side_exit = count + 1;
    }
    ++count;
  }
  if (first_side_exit != 0) {
    const GuestInsn& last = insns[count - 1];
    const OpcodeEntry& e = instruction(last.index);
    const uint32_t target = e.kind == Kind::jump     ? field_target(last.word) << 2
                            : e.kind == Kind::branch ? last.pc + 4 + (field_simm(last.word) << 2)
                                                     : ~0u;
    if (!transfer || target != start) count = first_side_exit;
  }
  return count;
}

uint8_t* emit_block(Encoder& code, const GuestInsn* insns, uint32_t count, const uint64_t* stop_bits,
                    const Watch& watch, bool budgeted, const Trampoline& trampoline,
                    const BlockEnvironment& environment) {
  BlockEmitter emitter(code, stop_bits, budgeted, trampoline, environment);
  emitter.watch(watch);
  const GuestInsn& last = insns[count - 1];
  emitter.watch_at_end((registers_written(last.index, last.word) & watch.registers) != 0 &&
                       (!watch.in_code() || transfers_control(last.index)));
  return emitter.emit(insns, count);
}

}  // namespace translator
