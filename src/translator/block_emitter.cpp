#include "translator/block_emitter.h"

#include <cstddef>

#include "emulator/executor.h"
#include "isa/instruction_lookup.h"
#include "isa/instruction_table.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"

namespace translator {

namespace {

using namespace x86;

// Host registers while blocks run: rbp points into the registers, so that
// every register, hi, lo and pc lies within a one-byte displacement of it;
// rbx holds the memory, r12 code_bytes, r13 the context, r14 block_at and
// r15 the budget. Operands are loaded with plain moves from those fixed
// addresses, never as the memory operand of an operation, which lets the
// processor forward a register stored by one instruction straight to the
// next one's load. eax, ecx and edx are scratch.
constexpr Reg REGS = RBP, MEMORY = RBX, CODE_BYTES = R12, CONTEXT = R13, BLOCK_AT = R14, BUDGET = R15;

constexpr uint32_t REGS_ANCHOR = 16;
constexpr int32_t anchor_at(std::size_t offset) {
  return static_cast<int32_t>(offset) - static_cast<int32_t>(offsetof(Machine, regs) + 4 * REGS_ANCHOR);
}
constexpr int8_t reg_at(uint32_t number) {
  return static_cast<int8_t>(anchor_at(offsetof(Machine, regs) + 4 * number));
}
constexpr int8_t HI_AT = static_cast<int8_t>(anchor_at(offsetof(Machine, hi)));
constexpr int8_t LO_AT = static_cast<int8_t>(anchor_at(offsetof(Machine, lo)));
constexpr int8_t PC_AT = static_cast<int8_t>(anchor_at(offsetof(Machine, pc)));
static_assert(anchor_at(offsetof(Machine, regs)) >= -128 && anchor_at(offsetof(Machine, pc)) <= 127);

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

// A path emitted after the block's straight line, reached by a jump.
enum ColdKind : uint8_t { CK_STEP, CK_PORT_LOAD, CK_PORT_STORE, CK_PUT_CHAR };
struct ColdPath {
  ColdKind kind;
  uint8_t* from;    // rel32 field of the jump that leads here
  uint8_t* resume;  // where a port access goes on: right after the instruction
  uint32_t pc;      // the instruction's address
  uint32_t refund;  // steps taken on entry that did not run: this one and the rest
  uint32_t rt;
};

// The emission of one block.
class BlockEmitter {
 public:
  BlockEmitter(Encoder& code, const uint64_t* stop_bits, const Trampoline& trampoline,
               const BlockEnvironment& environment)
      : w_(code), stop_bits_(stop_bits), trampoline_(trampoline), environment_(environment) {}

  uint8_t* emit(const GuestInsn* insns, uint32_t count);

 private:
  void read_reg(Reg host, uint32_t r);
  void write_reg(uint32_t r, Reg host);
  void result_in_eax(uint32_t d);
  void write_condition(uint32_t r, Cond condition);
  void leave_block(BlockExit how);
  void add_cold(ColdKind kind, uint8_t* from, uint32_t pc, uint32_t refund, uint32_t rt);

  void binary(int held, Alu op, uint32_t d, uint32_t a, uint32_t b);
  void with_constant(int held, Alu op, uint32_t t, uint32_t s, uint32_t k);
  void load_eax(int held, uint32_t r);
  uint8_t* effective_address(uint32_t word);
  void call_effect(const GuestInsn& g);
  void emit_load(const GuestInsn& g, const OpcodeEntry& e, uint32_t refund);
  void emit_put_char(const GuestInsn& g);
  void emit_store(const GuestInsn& g, const OpcodeEntry& e, uint32_t refund);
  void emit_straight(const GuestInsn& g, uint32_t refund);
  void exit_to(uint32_t target);
  void exit_indirect();
  void emit_transfer(const GuestInsn& g);
  void call_port(const ColdPath& c);
  void emit_cold(const ColdPath& c);

  bool marked(uint32_t pc) const { return stop_bits_ != nullptr && stop_marked(stop_bits_, pc); }

  Encoder& w_;
  const uint64_t* stop_bits_;
  const Trampoline& trampoline_;
  const BlockEnvironment& environment_;
  std::array<ColdPath, 2 * MAX_BLOCK_INSNS + 2> cold_;  // the first cold_count_ are set
  std::size_t cold_count_ = 0;
  // Set when the instruction being emitted writes register 0: the next one
  // must find it 0 again.
  bool zero_written_ = false;
  // The register whose value eax still holds from the instruction just
  // emitted, or -1: the next instruction can use it without a load.
  // Register 0 is never held, since every step reads it as 0.
  int eax_holds_ = -1;
};

// A register's value into a host register: register 0 reads as 0 in every
// step, whatever was written to it in the step before.
void BlockEmitter::read_reg(Reg host, uint32_t r) {
  if (r == 0)
    w_.clear(host);
  else
    w_.load(host, REGS, reg_at(r));
}

void BlockEmitter::write_reg(uint32_t r, Reg host) {
  w_.store(REGS, reg_at(r), host);
  zero_written_ |= r == 0;
}

void BlockEmitter::result_in_eax(uint32_t d) {
  write_reg(d, RAX);
  eax_holds_ = d == 0 ? -1 : static_cast<int>(d);
}

// Register r = 1 when the condition holds on the flags just set, else 0.
void BlockEmitter::write_condition(uint32_t r, Cond condition) {
  w_.setcc(condition, RDX);
  w_.movzx_byte(RDX, RDX);
  write_reg(r, RDX);
}

void BlockEmitter::leave_block(BlockExit how) {
  w_.mov_imm(RAX, how);
  w_.link(w_.jump(), trampoline_.exit_point);
}

void BlockEmitter::add_cold(ColdKind kind, uint8_t* from, uint32_t pc, uint32_t refund, uint32_t rt) {
  cold_[cold_count_++] = ColdPath{kind, from, w_.here(), pc, refund, rt};
}

void BlockEmitter::binary(int held, Alu op, uint32_t d, uint32_t a, uint32_t b) {
  const bool commutes = op != ALU_SUB;
  if (held == static_cast<int>(a)) {
    read_reg(RCX, b);
  } else if (commutes && held == static_cast<int>(b)) {
    read_reg(RCX, a);
  } else {
    read_reg(RAX, a);
    read_reg(RCX, b);
  }
  w_.alu(op, RAX, RCX);
  result_in_eax(d);
}

void BlockEmitter::with_constant(int held, Alu op, uint32_t t, uint32_t s, uint32_t k) {
  if (held != static_cast<int>(s)) read_reg(RAX, s);
  w_.alu_imm(op, RAX, k);
  result_in_eax(t);
}

// eax = register r, unless it holds it already.
void BlockEmitter::load_eax(int held, uint32_t r) {
  if (held != static_cast<int>(r)) read_reg(RAX, r);
}

// eax = rs + k; a jump to the port path for addresses from IO_PUT_INT up
// (below it every width lies inside memory).
uint8_t* BlockEmitter::effective_address(uint32_t word) {
  read_reg(RAX, field_rs(word));
  if (field_zimm(word) != 0) w_.alu_imm(ALU_ADD, RAX, field_zimm(word));
  w_.alu_imm(ALU_CMP, RAX, IO_PUT_INT);
  return w_.jump_if(CC_AE);
}

// The interpreter's own effect for the row, on the registers in memory.
// It reads register 0 as 0, which blocks keep there at every instruction.
void BlockEmitter::call_effect(const GuestInsn& g) {
  w_.mov_imm(RDI, g.word);
  w_.mov_address(RAX, reinterpret_cast<const void*>(row_effect(g.index)));
  w_.call_reg(RAX);
  zero_written_ |= destination_register(g.index, g.word) == 0;
}

void BlockEmitter::emit_load(const GuestInsn& g, const OpcodeEntry& e, uint32_t refund) {
  uint8_t* port = effective_address(g.word);
  w_.load_indexed(static_cast<Size>(e.width), e.extend == Extend::sign, RCX, MEMORY, RAX);
  write_reg(field_rt(g.word), RCX);
  add_cold(CK_PORT_LOAD, port, g.pc, refund, field_rt(g.word));
}

// A store to IO_PUT_CHAR through register 0: the byte goes straight into
// the output buffer as its view allows; a line feed and a full buffer take
// the port's own path.
void BlockEmitter::emit_put_char(const GuestInsn& g) {
  const uint32_t rt = field_rt(g.word);
  w_.load_byte_zx(RCX, REGS, reg_at(rt));
  w_.test(RCX, RCX);
  uint8_t* nothing = w_.jump_if(CC_E);  // a NUL byte prints nothing
  w_.alu_imm8(ALU_CMP, RCX, '\n');
  uint8_t* line_end = w_.jump_if(CC_E);
  w_.mov_address(RDX, environment_.output.used);
  w_.load64(RAX, RDX, 0);
  w_.alu64_imm(ALU_CMP, RAX, static_cast<uint32_t>(environment_.output.capacity));
  uint8_t* full = w_.jump_if(CC_AE);
  w_.mov_address(RSI, environment_.output.data);
  w_.store_indexed(BYTE, RSI, RAX, RCX);
  w_.alu64_imm(ALU_ADD, RAX, 1);
  w_.store64(RDX, 0, RAX);
  w_.link(nothing, w_.here());
  add_cold(CK_PUT_CHAR, line_end, g.pc, 0, rt);
  add_cold(CK_PUT_CHAR, full, g.pc, 0, rt);
}

void BlockEmitter::emit_store(const GuestInsn& g, const OpcodeEntry& e, uint32_t refund) {
  if (field_rs(g.word) == 0 && field_zimm(g.word) == IO_PUT_CHAR) {
    emit_put_char(g);
    return;
  }
  const Size size = static_cast<Size>(e.width);
  uint8_t* port = effective_address(g.word);
  w_.compare_indexed_zero(size, CODE_BYTES, RAX);  // the bytes written must not hold translated code
  uint8_t* into_code = w_.jump_if(CC_NE);
  read_reg(RCX, field_rt(g.word));
  w_.store_indexed(size, MEMORY, RAX, RCX);
  add_cold(CK_PORT_STORE, port, g.pc, refund, field_rt(g.word));
  add_cold(CK_STEP, into_code, g.pc, refund, 0);
}

// One instruction that does not end the block.
void BlockEmitter::emit_straight(const GuestInsn& g, uint32_t refund) {
  const OpcodeEntry& e = instruction(g.index);
  const int held = eax_holds_;
  eax_holds_ = -1;
  const uint32_t word = g.word, rs = field_rs(word), rt = field_rt(word), rd = field_rd(word);
  switch (e.kind) {
    case Kind::register_alu:
      if (e.operation == Operation::subtract) {
        binary(held, ALU_SUB, rd, rt, rs);
      } else if (has_alu(e.operation)) {
        binary(held, alu_for(e.operation), rd, rs, rt);
      } else if (e.operation == Operation::less) {
        read_reg(RAX, rs);
        read_reg(RCX, rt);
        w_.alu(ALU_CMP, RAX, RCX);
        write_condition(rd, CC_B);
      } else {
        call_effect(g);
      }
      break;
    case Kind::immediate_alu:
      if (has_alu(e.operation)) {
        with_constant(held, alu_for(e.operation), rt, rs, immediate_value(e.extend, word));
      } else if (e.operation == Operation::less) {
        read_reg(RAX, rs);
        w_.alu_imm(ALU_CMP, RAX, immediate_value(e.extend, word));
        write_condition(rt, CC_B);
      } else if (e.operation == Operation::load_upper) {  // common in programs: the low half stays
        read_reg(RAX, rt);
        w_.alu_imm(ALU_AND, RAX, 0xffff);
        w_.alu_imm(ALU_OR, RAX, field_immediate(word) << 16);
        write_reg(rt, RAX);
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
        w_.load(RAX, REGS, e.operation == Operation::from_hi ? HI_AT : LO_AT);
        write_reg(rd, RAX);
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
  if (!fetchable(target) || marked(target)) {
    w_.store_imm(REGS, PC_AT, target);
    leave_block(BX_DISPATCH);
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
// has one.
void BlockEmitter::exit_indirect() {
  w_.store(REGS, PC_AT, RAX);
  w_.load64_scaled8(RDX, BLOCK_AT, RAX);
  w_.test64(RDX, RDX);
  uint8_t* none = w_.jump_if(CC_E);
  w_.jump_reg(RDX);
  w_.link(none, w_.here());
  leave_block(BX_DISPATCH);
}

// The instruction that ends the block: a branch or a jump.
void BlockEmitter::emit_transfer(const GuestInsn& g) {
  const OpcodeEntry& e = instruction(g.index);
  const int held = eax_holds_;
  eax_holds_ = -1;
  const uint32_t word = g.word, next = g.pc + 4, taken = next + (field_simm(word) << 2);
  auto link_if_taken = [&] {
    if (e.link == Link::if_taken) w_.store_imm(REGS, reg_at(31), next);
  };
  auto conditional = [&](Cond condition) {
    uint8_t* to_taken = w_.jump_if(condition);
    exit_to(next);
    w_.link(to_taken, w_.here());
    link_if_taken();
    exit_to(taken);
  };
  switch (e.kind) {
    case Kind::branch:
      switch (e.condition) {
        case Condition::equal:
        case Condition::not_equal:  // either register can be in eax
          if (held == static_cast<int>(field_rt(word))) {
            read_reg(RCX, field_rs(word));
          } else {
            load_eax(held, field_rs(word));
            read_reg(RCX, field_rt(word));
          }
          w_.alu(ALU_CMP, RAX, RCX);
          conditional(e.condition == Condition::equal ? CC_E : CC_NE);
          break;
        case Condition::nonzero:
        case Condition::zero:
          load_eax(held, field_rs(word));
          w_.test(RAX, RAX);
          conditional(e.condition == Condition::nonzero ? CC_NE : CC_E);
          break;
        default:  // always: the branches that are never taken do not end blocks
          link_if_taken();
          exit_to(taken);
          break;
      }
      break;
    case Kind::jump:
      if (e.link == Link::always) w_.store_imm(REGS, reg_at(31), next);
      exit_to(field_target(word) << 2);
      break;
    case Kind::jump_register:
      read_reg(RAX, field_rs(word));
      w_.alu_imm(ALU_CMP, RAX, MEMORY_LAST);
      add_cold(CK_STEP, w_.jump_if(CC_A), g.pc, 1, 0);  // outside: the plain step faults
      if (e.link == Link::if_inside) w_.store_imm(REGS, reg_at(31), next);
      exit_indirect();
      break;
    default:
      break;
  }
}

// Calls the port helper of a cold path, with the address already in edi:
// port_load gets the number of rt, port_store its value.
void BlockEmitter::call_port(const ColdPath& c) {
  if (c.kind == CK_PORT_LOAD) {
    w_.mov_imm(RSI, c.rt);
    w_.mov_address(RAX, reinterpret_cast<const void*>(&port_load));
  } else {
    w_.load(RSI, REGS, reg_at(c.rt));
    w_.mov_address(RAX, reinterpret_cast<const void*>(&port_store));
  }
  w_.call_reg(RAX);
}

void BlockEmitter::emit_cold(const ColdPath& c) {
  w_.link(c.from, w_.here());
  if (c.kind == CK_PUT_CHAR) {  // port_store always takes this one
    w_.mov_imm(RDI, IO_PUT_CHAR);
    call_port(c);
    w_.link(w_.jump(), c.resume);
    return;
  }
  if (c.kind != CK_STEP) {
    w_.mov(RDI, RAX);  // the address
    call_port(c);
    w_.test(RAX, RAX);  // 0 when the address is no port it takes
    uint8_t* not_port = w_.jump_if(CC_E);
    w_.link(w_.jump(), c.resume);
    w_.link(not_port, w_.here());
  }
  w_.store_imm(REGS, PC_AT, c.pc);
  w_.alu64_imm(ALU_ADD, BUDGET, c.refund);
  leave_block(BX_STEP);
}

uint8_t* BlockEmitter::emit(const GuestInsn* insns, uint32_t count) {
  w_.align(16);
  uint8_t* entry = w_.here();
  w_.alu64_imm(ALU_SUB, BUDGET, count);
  uint8_t* short_budget = w_.jump_if(CC_L);
  // A write to register 0 stays visible until the next step clears it.
  for (uint32_t i = 0; i < count; ++i) {
    if (zero_written_) w_.store_imm(REGS, reg_at(0), 0);
    zero_written_ = false;
    if (transfers_control(insns[i].index))
      emit_transfer(insns[i]);
    else
      emit_straight(insns[i], count - i);
  }
  if (!transfers_control(insns[count - 1].index)) {
    const uint32_t next = insns[count - 1].pc + 4;
    if (zero_written_) {  // not linked: entering the next block clears it
      w_.store_imm(REGS, PC_AT, next);
      leave_block(BX_DISPATCH);
    } else {
      exit_to(next);
    }
  }
  for (std::size_t i = 0; i < cold_count_; ++i) emit_cold(cold_[i]);
  w_.link(short_budget, w_.here());
  w_.alu64_imm(ALU_ADD, BUDGET, count);
  w_.store_imm(REGS, PC_AT, insns[0].pc);
  leave_block(BX_BUDGET);
  return entry;
}

}  // namespace

Trampoline emit_trampoline(Encoder& w, const BlockEnvironment& environment) {
  Trampoline t{};
  t.entry = w.here();
  for (Reg r : {RBX, RBP, R12, R13, R14, R15}) w.push(r);
  w.alu64_imm8(ALU_SUB, RSP, 8);  // the stack 16-byte aligned for the calls blocks make
  w.mov_address(REGS, machine.regs.data() + REGS_ANCHOR);
  w.mov_address(MEMORY, machine.memory.data());
  w.mov_address(CODE_BYTES, environment.code_bytes);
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

uint32_t collect_block(uint32_t start, const uint64_t* stop_bits, std::array<GuestInsn, MAX_BLOCK_INSNS>& insns) {
  uint32_t count = 0;
  bool transfer = false;
  for (uint32_t pc = start; count < MAX_BLOCK_INSNS && !transfer; pc += 4) {
    if (!fetchable(pc) || (count > 0 && stop_bits != nullptr && stop_marked(stop_bits, pc))) break;
    const uint32_t word = read_word(pc);
    const int index = lookup_instruction(word);
    if (index < 0) break;  // warns: the plain step
    const OpcodeEntry& e = instruction(index);
    if (e.kind == Kind::jump && (field_target(word) << 2) > MEMORY_LAST) break;  // faults: the plain step
    insns[count++] = GuestInsn{pc, word, index};
    transfer = transfers_control(index);
  }
  return count;
}

uint8_t* emit_block(Encoder& code, const GuestInsn* insns, uint32_t count, const uint64_t* stop_bits,
                    const Trampoline& trampoline, const BlockEnvironment& environment) {
  BlockEmitter emitter(code, stop_bits, trampoline, environment);
  return emitter.emit(insns, count);
}

}  // namespace translator
