#include "translator/block_translator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "emulator/decoder.h"
#include "io/console_io.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"

namespace {

// How a block hands control back to run_translated, in eax.
enum BlockExit : uint32_t {
  BX_DISPATCH = 0,  // go on at machine.pc
  BX_CHAIN = 1,     // go on at machine.pc; the jump at chain_site may be linked to its block
  BX_STEP = 2,      // the plain step runs the instruction at machine.pc
  BX_BUDGET = 3,    // the block at machine.pc needs more steps than are left
};

// What blocks reach through r13. The budget lives in r15 while blocks run.
struct BlockContext {
  int64_t budget;
  uint8_t* chain_site;  // the rel32 field of the jump of the last BX_CHAIN exit
};

BlockContext context;

constexpr uint32_t MAX_BLOCK_INSNS = 64;
constexpr std::size_t MAX_BLOCK_BYTES = 16 * 1024;  // above the worst case of 64 instructions
constexpr std::size_t CODE_SIZE = std::size_t{16} << 20;
constexpr int64_t UNLIMITED = INT64_MAX / 2;  // refilled when a run without budget spends it
constexpr int MAX_CODE_STORES = 256;          // per run; past that the interpreter goes on alone

// x86-64 registers and encodings used here.
enum HostReg : uint8_t { EAX = 0, ECX = 1, EDX = 2, EBP = 5, ESI = 6 };
enum Condition : uint8_t { CC_B = 0x2, CC_AE = 0x3, CC_E = 0x4, CC_NE = 0x5, CC_A = 0x7, CC_L = 0xc };
enum AluOp : uint8_t { OP_ADD = 0x03, OP_OR = 0x0b, OP_AND = 0x23, OP_SUB = 0x2b, OP_XOR = 0x33, OP_CMP = 0x3b };
enum AluExt : uint8_t { EXT_ADD = 0, EXT_OR = 1, EXT_AND = 4, EXT_XOR = 6, EXT_CMP = 7 };
enum ShiftExt : uint8_t { EXT_SHL = 4, EXT_SHR = 5 };

// Host registers while blocks run: rbp points into the registers, so that
// every register, hi, lo and pc lies within a one-byte displacement of it;
// rbx holds the memory, r12 code_bytes, r13 &context, r14 block_at and r15
// the budget. Operands are loaded with plain moves from those fixed
// addresses, which lets the processor forward a register stored by one
// instruction straight to the next one's load.
constexpr uint32_t REGS_ANCHOR = 16;
constexpr int32_t anchor_at(std::size_t offset) {
  return static_cast<int32_t>(offset) - static_cast<int32_t>(offsetof(Machine, regs) + 4 * REGS_ANCHOR);
}
constexpr int32_t reg_at(uint32_t number) { return anchor_at(offsetof(Machine, regs) + 4 * number); }
constexpr int32_t HI_AT = anchor_at(offsetof(Machine, hi));
constexpr int32_t LO_AT = anchor_at(offsetof(Machine, lo));
constexpr int32_t PC_AT = anchor_at(offsetof(Machine, pc));
static_assert(reg_at(0) >= -128 && PC_AT <= 127);

// Translation state. block_at maps a pc to its block; code_bytes marks the
// bytes of translated instructions, so that a store into them leaves the
// block for the plain step.
int translator_state = 0;  // 0 not tried yet, 1 ready, -1 unavailable
uint8_t* code_base = nullptr;
std::size_t code_start = 0;  // past the trampoline
std::size_t code_used = 0;
uint8_t* trampoline = nullptr;
uint8_t* exit_point = nullptr;
uint64_t generation = 0;  // counts flushes

std::array<uint8_t*, MEMORY_SIZE> block_at{};
std::array<uint8_t, MEMORY_SIZE> block_length{};
std::array<uint8_t, MEMORY_SIZE + 8> code_bytes{};

struct TranslatedWord {
  uint32_t pc;
  uint32_t word;
};
std::vector<uint32_t> block_starts;
std::vector<TranslatedWord> translated_words;

// The breakpoints the blocks were built for: blocks never run past a
// marked pc, so other marks need other blocks.
bool blocks_watched = false;
std::array<uint64_t, MEMORY_SIZE / 64> blocks_stop_bits{};

bool marked(const uint64_t* stop_bits, uint32_t pc) { return stop_bits != nullptr && stop_marked(stop_bits, pc); }

// ---- Machine code ----

// Code is addressed where it runs, in a view that is executable but not
// writable; it is written through a second, writable view of the same
// memory, at the same offset from code_write.
uint8_t* code_write = nullptr;

uint8_t* writable(uint8_t* p) { return code_write + (p - code_base); }

struct CodeWriter {
  uint8_t* at;

  void put(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) *writable(at++) = b;
  }
  void put32(uint32_t value) {
    std::memcpy(writable(at), &value, sizeof value);
    at += sizeof value;
  }
  void put64(uint64_t value) {
    std::memcpy(writable(at), &value, sizeof value);
    at += sizeof value;
  }
  void address(const void* p) { put64(reinterpret_cast<uintptr_t>(p)); }
};

// Points the rel32 field of a jump at target.
void link(uint8_t* field, const uint8_t* target) {
  const int32_t rel = static_cast<int32_t>(target - (field + 4));
  std::memcpy(writable(field), &rel, sizeof rel);
}

uint8_t modrm(uint8_t mode, uint8_t reg, uint8_t rm) { return static_cast<uint8_t>(mode << 6 | reg << 3 | rm); }

// op reg, [rbp + disp8] (and the store form 0x89).
void machine_op(CodeWriter& w, uint8_t opcode, uint8_t reg, int32_t disp) {
  w.put({opcode, modrm(1, reg, EBP), static_cast<uint8_t>(disp)});
}
void load(CodeWriter& w, uint8_t reg, int32_t disp) { machine_op(w, 0x8b, reg, disp); }
// A register's value into a host register: register 0 reads as 0 in every
// step, whatever was written to it in the step before.
void clear(CodeWriter& w, uint8_t reg) { w.put({0x31, modrm(3, reg, reg)}); }  // xor reg, reg: flags change
void read_reg(CodeWriter& w, uint8_t host, uint32_t r) {
  if (r == 0)
    clear(w, host);
  else
    load(w, host, reg_at(r));
}
void store(CodeWriter& w, int32_t disp, uint8_t reg) { machine_op(w, 0x89, reg, disp); }

// Set when the instruction being emitted writes register 0: the next one
// must find it 0 again.
bool zero_written = false;

void write_reg(CodeWriter& w, uint32_t r, uint8_t host) {
  store(w, reg_at(r), host);
  zero_written |= r == 0;
}

// Register r = 1 when the condition holds on the flags just set, else 0.
void write_condition(CodeWriter& w, uint32_t r, uint8_t condition) {
  w.put({0x0f, static_cast<uint8_t>(0x90 | condition), modrm(3, 0, EDX)});  // setcc dl
  w.put({0x0f, 0xb6, modrm(3, EDX, EDX)});                                  // movzx edx, dl
  write_reg(w, r, EDX);
}
void store_constant(CodeWriter& w, int32_t disp, uint32_t value) {
  machine_op(w, 0xc7, 0, disp);
  w.put32(value);
}
void alu_constant(CodeWriter& w, uint8_t ext, uint8_t reg, uint32_t value) {
  w.put({0x81, modrm(3, ext, reg)});
  w.put32(value);
}

// Jumps with a rel32 field to be linked; each returns the field.
uint8_t* jump_if(CodeWriter& w, uint8_t condition) {
  w.put({0x0f, static_cast<uint8_t>(0x80 | condition)});
  uint8_t* field = w.at;
  w.put32(0);
  return field;
}
uint8_t* jump(CodeWriter& w) {
  w.put({0xe9});
  uint8_t* field = w.at;
  w.put32(0);
  return field;
}

void add_budget(CodeWriter& w, uint32_t steps) {  // add r15, steps
  w.put({0x49, 0x81, 0xc7});
  w.put32(steps);
}

void leave_block(CodeWriter& w, BlockExit how) {
  w.put({0xb8});
  w.put32(how);
  link(jump(w), exit_point);
}

// The trampoline: uint32_t (*)(const uint8_t* block). It keeps the
// callee-saved registers it uses, loads the bases and the budget, and
// jumps to the block; exit_point is where blocks come back. The stack is
// left 16-byte aligned for the port helpers.
void build_trampoline(CodeWriter& w) {
  trampoline = w.at;
  w.put({0x53, 0x55, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57});  // push rbx, rbp, r12 .. r15
  w.put({0x48, 0x83, 0xec, 0x08});                                      // sub rsp, 8
  w.put({0x48, 0xbd});                                                  // mov rbp, the registers' anchor
  w.address(machine.regs.data() + REGS_ANCHOR);
  w.put({0x48, 0xbb});  // mov rbx, memory
  w.address(machine.memory.data());
  w.put({0x49, 0xbc});  // mov r12, code_bytes
  w.address(code_bytes.data());
  w.put({0x49, 0xbd});  // mov r13, &context
  w.address(&context);
  w.put({0x49, 0xbe});  // mov r14, block_at
  w.address(block_at.data());
  w.put({0x4d, 0x8b, 0x7d, 0x00});  // mov r15, [r13 + budget]
  w.put({0xff, 0xe7});              // jmp rdi
  exit_point = w.at;
  w.put({0x4d, 0x89, 0x7d, 0x00});                                            // mov [r13 + budget], r15
  w.put({0x48, 0x83, 0xc4, 0x08});                                            // add rsp, 8
  w.put({0x41, 0x5f, 0x41, 0x5e, 0x41, 0x5d, 0x41, 0x5c, 0x5d, 0x5b, 0xc3});  // pop r15 .. rbx; ret
}

static_assert(offsetof(BlockContext, budget) == 0 && offsetof(BlockContext, chain_site) == 8);

// ---- Blocks ----

struct GuestInsn {
  uint32_t pc;
  uint32_t word;
  int index;
};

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

struct BlockWriter {
  CodeWriter w;
  std::array<ColdPath, 2 * MAX_BLOCK_INSNS + 2> cold;
  std::size_t cold_count = 0;
  const uint64_t* stop_bits;

  void add_cold(ColdKind kind, uint8_t* from, uint32_t pc, uint32_t refund, uint32_t rt) {
    cold[cold_count++] = ColdPath{kind, from, w.at, pc, refund, rt};
  }
};

// ORDER opcode_table
constexpr bool ends_block(int index) { return (index >= 28 && index <= 32) || (index >= 35 && index <= 39); }
constexpr bool is_direct_jump(int index) { return index == 36 || index == 37; }

// The register whose value eax still holds from the instruction just
// emitted, or -1: the next instruction can use it without a load. Register
// 0 is never held, since every step reads it as 0.
int eax_holds = -1;

void result_in_eax(CodeWriter& w, uint32_t d) {
  write_reg(w, d, EAX);
  eax_holds = d == 0 ? -1 : static_cast<int>(d);
}

// Operands come in through plain moves, never as the memory operand of
// the operation (see the host registers above).
void operation(CodeWriter& w, uint8_t op, uint8_t target, uint8_t source) {
  w.put({static_cast<uint8_t>(op), modrm(3, target, source)});
}

void binary(CodeWriter& w, int held, uint8_t op, uint32_t d, uint32_t a, uint32_t b) {
  const bool commutes = op != OP_SUB;
  if (held == static_cast<int>(a)) {
    read_reg(w, ECX, b);
  } else if (commutes && held == static_cast<int>(b)) {
    read_reg(w, ECX, a);
  } else {
    read_reg(w, EAX, a);
    read_reg(w, ECX, b);
  }
  operation(w, op, EAX, ECX);
  result_in_eax(w, d);
}

void with_constant(CodeWriter& w, int held, uint8_t ext, uint32_t t, uint32_t s, uint32_t k) {
  if (held != static_cast<int>(s)) read_reg(w, EAX, s);
  alu_constant(w, ext, EAX, k);
  result_in_eax(w, t);
}

// eax = register r, unless it holds it already.
void load_eax(CodeWriter& w, int held, uint32_t r) {
  if (held != static_cast<int>(r)) read_reg(w, EAX, r);
}

void shift_by_constant(CodeWriter& w, uint8_t ext, uint32_t d, uint32_t a, uint32_t k) {
  read_reg(w, EAX, a);
  w.put({0xc1, modrm(3, ext, EAX), static_cast<uint8_t>(k)});
  write_reg(w, d, EAX);
}

void shift_by_register(CodeWriter& w, uint8_t ext, uint32_t d, uint32_t a, uint32_t count) {
  read_reg(w, ECX, count);
  read_reg(w, EAX, a);
  w.put({0xd3, modrm(3, ext, EAX)});  // the count is taken modulo 32, as on the machine
  write_reg(w, d, EAX);
}

// eax = rs + k; a jump to the port path for addresses from IO_PUT_INT up.
uint8_t* effective_address(CodeWriter& w, uint32_t word) {
  read_reg(w, EAX, field_rs(word));
  if (field_zimm(word) != 0) alu_constant(w, EXT_ADD, EAX, field_zimm(word));
  alu_constant(w, EXT_CMP, EAX, IO_PUT_INT);
  return jump_if(w, CC_AE);
}

void emit_load(BlockWriter& b, const GuestInsn& g, uint32_t refund) {
  CodeWriter& w = b.w;
  uint8_t* port = effective_address(w, g.word);
  // ORDER opcode_table
  switch (g.index) {
    case 40:  // movsx ecx, byte [rbx + rax]
      w.put({0x0f, 0xbe, 0x0c, 0x03});
      break;
    case 41:  // movzx ecx, byte [rbx + rax]
      w.put({0x0f, 0xb6, 0x0c, 0x03});
      break;
    case 42:
    case 43:  // movsx ecx, word [rbx + rax]: lhu too
      w.put({0x0f, 0xbf, 0x0c, 0x03});
      break;
    default:  // mov ecx, [rbx + rax]
      w.put({0x8b, 0x0c, 0x03});
      break;
  }
  write_reg(w, field_rt(g.word), ECX);
  b.add_cold(CK_PORT_LOAD, port, g.pc, refund, field_rt(g.word));
}

// A store to IO_PUT_CHAR through register 0: the byte goes straight into
// the output buffer, as out_char puts it (keep the two alike); a line feed
// (which may flush) and a full buffer take the port's own path.
void emit_put_char(BlockWriter& b, const GuestInsn& g) {
  CodeWriter& w = b.w;
  const uint32_t rt = field_rt(g.word);
  w.put({0x0f});
  machine_op(w, 0xb6, ECX, reg_at(rt));  // movzx ecx, byte [rt]
  w.put({0x85, 0xc9});                   // test ecx, ecx
  uint8_t* nothing = jump_if(w, CC_E);   // a NUL byte prints nothing
  w.put({0x83, 0xf9, '\n'});             // cmp ecx, line feed
  uint8_t* line_end = jump_if(w, CC_E);
  w.put({0x48, 0xba});  // mov rdx, &output_used
  w.address(&io_detail::output_used);
  w.put({0x48, 0x8b, 0x02, 0x48, 0x3d});  // mov rax, [rdx]; cmp rax, size
  w.put32(static_cast<uint32_t>(io_detail::OUTPUT_BUFFER_SIZE));
  uint8_t* full = jump_if(w, CC_AE);
  w.put({0x48, 0xbe});  // mov rsi, output_buffer
  w.address(io_detail::output_buffer);
  w.put(
      {0x88, 0x0c, 0x06, 0x48, 0x83, 0xc0, 0x01, 0x48, 0x89, 0x02});  // mov [rsi + rax], cl; add rax, 1; mov [rdx], rax
  link(nothing, w.at);
  b.add_cold(CK_PUT_CHAR, line_end, g.pc, 0, rt);
  b.add_cold(CK_PUT_CHAR, full, g.pc, 0, rt);
}

void emit_store(BlockWriter& b, const GuestInsn& g, uint32_t refund) {
  CodeWriter& w = b.w;
  if (field_rs(g.word) == 0 && field_zimm(g.word) == IO_PUT_CHAR) {
    emit_put_char(b, g);
    return;
  }
  uint8_t* port = effective_address(w, g.word);
  // ORDER opcode_table
  switch (g.index) {  // the bytes written must not hold translated code
    case 45:          // cmp byte [r12 + rax], 0
      w.put({0x41, 0x80, 0x3c, 0x04, 0x00});
      break;
    case 46:  // cmp word [r12 + rax], 0
      w.put({0x66, 0x41, 0x83, 0x3c, 0x04, 0x00});
      break;
    default:  // cmp dword [r12 + rax], 0
      w.put({0x41, 0x83, 0x3c, 0x04, 0x00});
      break;
  }
  uint8_t* into_code = jump_if(w, CC_NE);
  read_reg(w, ECX, field_rt(g.word));
  switch (g.index) {
    case 45:  // mov [rbx + rax], cl
      w.put({0x88, 0x0c, 0x03});
      break;
    case 46:  // mov [rbx + rax], cx
      w.put({0x66, 0x89, 0x0c, 0x03});
      break;
    default:  // mov [rbx + rax], ecx
      w.put({0x89, 0x0c, 0x03});
      break;
  }
  b.add_cold(CK_PORT_STORE, port, g.pc, refund, field_rt(g.word));
  b.add_cold(CK_STEP, into_code, g.pc, refund, 0);
}

// One instruction that does not end the block.
void emit_straight(BlockWriter& b, const GuestInsn& g, uint32_t refund) {
  CodeWriter& w = b.w;
  const int held = eax_holds;
  eax_holds = -1;
  const uint32_t word = g.word, rs = field_rs(word), rt = field_rt(word), rd = field_rd(word);
  // ORDER opcode_table
  switch (g.index) {
    case 0:  // add, addu
    case 1:
      binary(w, held, OP_ADD, rd, rs, rt);
      break;
    case 2:  // addi, addiu
    case 3:
      with_constant(w, held, EXT_ADD, rt, rs, field_simm(word));
      break;
    case 4:
      binary(w, held, OP_AND, rd, rs, rt);
      break;
    case 5:
      with_constant(w, held, EXT_AND, rt, rs, field_zimm(word));
      break;
    case 6:  // div, divu: unsigned; by zero hi and lo stay
    case 7:
      read_reg(w, EAX, rs);
      read_reg(w, ECX, rt);
      {
        w.put({0x85, 0xc9});  // test ecx, ecx
        uint8_t* by_zero = jump_if(w, CC_E);
        clear(w, EDX);
        w.put({0xf7, 0xf1});  // div ecx
        store(w, LO_AT, EAX);
        store(w, HI_AT, EDX);
        link(by_zero, w.at);
      }
      break;
    case 8:  // mult, multu: hi = 0, lo = the low half
    case 9:
      read_reg(w, EAX, rs);
      read_reg(w, ECX, rt);
      w.put({0x0f, 0xaf, modrm(3, EAX, ECX)});  // imul eax, ecx
      store(w, LO_AT, EAX);
      store_constant(w, HI_AT, 0);
      break;
    case 10:  // nor: 1 when both are 0
      read_reg(w, EAX, rs);
      read_reg(w, ECX, rt);
      operation(w, OP_OR, EAX, ECX);
      write_condition(w, rd, CC_E);
      break;
    case 11:
      binary(w, held, OP_OR, rd, rs, rt);
      break;
    case 12:
      with_constant(w, held, EXT_OR, rt, rs, field_zimm(word));
      break;
    case 13:
      shift_by_constant(w, EXT_SHL, rd, rt, field_shamt(word));
      break;
    case 14:
      shift_by_register(w, EXT_SHL, rd, rt, rs);
      break;
    case 15:  // sra, srl: zeros shifted in
    case 17:
      shift_by_constant(w, EXT_SHR, rd, rt, field_shamt(word));
      break;
    case 16:  // srav, srlv
    case 18:
      shift_by_register(w, EXT_SHR, rd, rt, rs);
      break;
    case 19:  // sub, subu: d = b - a
    case 20:
      binary(w, held, OP_SUB, rd, rt, rs);
      break;
    case 21:
      binary(w, held, OP_XOR, rd, rs, rt);
      break;
    case 22:
      with_constant(w, held, EXT_XOR, rt, rs, field_zimm(word));
      break;
    case 23:  // lui: the low half stays
      read_reg(w, EAX, rt);
      alu_constant(w, EXT_AND, EAX, 0xffff);
      alu_constant(w, EXT_OR, EAX, field_immediate(word) << 16);
      write_reg(w, rt, EAX);
      break;
    case 24:  // slt, sltu: unsigned
    case 25:
      read_reg(w, EAX, rs);
      read_reg(w, ECX, rt);
      operation(w, OP_CMP, EAX, ECX);
      write_condition(w, rd, CC_B);
      break;
    case 26:  // slti, sltiu: the sign-extended constant, compared unsigned
    case 27:
      read_reg(w, EAX, rs);
      alu_constant(w, EXT_CMP, EAX, field_simm(word));
      write_condition(w, rt, CC_B);
      break;
    case 33:  // bltzal, bltz: never taken
    case 34:
      break;
    case 40:
    case 41:
    case 42:
    case 43:
    case 44:
      emit_load(b, g, refund);
      break;
    case 45:
    case 46:
    case 47:
      emit_store(b, g, refund);
      break;
    case 48:
      load(w, EAX, HI_AT);
      write_reg(w, rd, EAX);
      break;
    case 49:
      load(w, EAX, LO_AT);
      write_reg(w, rd, EAX);
      break;
    default:
      break;  // the transfers end blocks and are emitted apart
  }
}

// Leaves for a known pc: through a jump linked later to that pc's block
// when the pc can have one, or back to run_translated.
void exit_to(BlockWriter& b, uint32_t target) {
  CodeWriter& w = b.w;
  if (!fetchable(target) || marked(b.stop_bits, target)) {
    store_constant(w, PC_AT, target);
    leave_block(w, BX_DISPATCH);
    return;
  }
  uint8_t* site = jump(w);
  link(site, w.at);  // falls through until linked
  store_constant(w, PC_AT, target);
  w.put({0x48, 0x8d, 0x15});  // lea rdx, [rip + to site]
  uint8_t* disp = w.at;
  w.put32(0);
  link(disp, site);
  w.put({0x49, 0x89, 0x55, 0x08});  // mov [r13 + chain_site], rdx
  leave_block(w, BX_CHAIN);
}

// Leaves for the pc in eax (inside memory): straight to its block when it
// has one.
void exit_indirect(CodeWriter& w) {
  store(w, PC_AT, EAX);
  w.put({0x49, 0x8b, 0x14, 0xc6});  // mov rdx, [r14 + rax * 8]
  w.put({0x48, 0x85, 0xd2});        // test rdx, rdx
  uint8_t* none = jump_if(w, CC_E);
  w.put({0xff, 0xe2});  // jmp rdx
  link(none, w.at);
  leave_block(w, BX_DISPATCH);
}

// The instruction that ends the block: a branch or a jump.
void emit_transfer(BlockWriter& b, const GuestInsn& g) {
  CodeWriter& w = b.w;
  const int held = eax_holds;
  eax_holds = -1;
  const uint32_t word = g.word, next = g.pc + 4, taken = next + (field_simm(word) << 2);
  auto conditional = [&](uint8_t condition) {
    uint8_t* to_taken = jump_if(w, condition);
    exit_to(b, next);
    link(to_taken, w.at);
    exit_to(b, taken);
  };
  // ORDER opcode_table
  switch (g.index) {
    case 28:  // beq
    case 35:  // bne: equality, so either register can be in eax
      if (held == static_cast<int>(field_rt(word))) {
        read_reg(w, ECX, field_rs(word));
      } else {
        load_eax(w, held, field_rs(word));
        read_reg(w, ECX, field_rt(word));
      }
      operation(w, OP_CMP, EAX, ECX);
      conditional(g.index == 28 ? CC_E : CC_NE);
      break;
    case 31:  // bgtz: not 0
    case 32:  // blez: 0
      load_eax(w, held, field_rs(word));
      w.put({0x85, 0xc0});  // test eax, eax
      conditional(g.index == 31 ? CC_NE : CC_E);
      break;
    case 30:  // bgezal: always taken, links
      store_constant(w, reg_at(31), next);
      [[fallthrough]];
    case 29:  // bgez: always taken
      exit_to(b, taken);
      break;
    case 37:  // jal
      store_constant(w, reg_at(31), next);
      [[fallthrough]];
    case 36:  // j
      exit_to(b, field_target(word) << 2);
      break;
    case 38:  // jalr: links only when the jump is inside memory
    case 39:  // jr
      read_reg(w, EAX, field_rs(word));
      alu_constant(w, EXT_CMP, EAX, MEMORY_LAST);
      b.add_cold(CK_STEP, jump_if(w, CC_A), g.pc, 1, 0);  // outside: the plain step faults
      if (g.index == 38) store_constant(w, reg_at(31), next);
      exit_indirect(w);
      break;
    default:
      break;
  }
}

void emit_step_exit(CodeWriter& w, const ColdPath& c) {
  store_constant(w, PC_AT, c.pc);
  add_budget(w, c.refund);
  leave_block(w, BX_STEP);
}

// Calls the port helper of a cold path, with the address already in edi:
// port_load gets the number of rt, port_store its value.
void call_port(CodeWriter& w, const ColdPath& c) {
  if (c.kind == CK_PORT_LOAD) {
    w.put({0xbe});  // mov esi, rt
    w.put32(c.rt);
    w.put({0x48, 0xb8});  // mov rax, port_load
    w.address(reinterpret_cast<const void*>(&port_load));
  } else {
    machine_op(w, 0x8b, ESI, reg_at(c.rt));  // mov esi, [rt]
    w.put({0x48, 0xb8});                     // mov rax, port_store
    w.address(reinterpret_cast<const void*>(&port_store));
  }
  w.put({0xff, 0xd0});  // call rax
}

void emit_cold(BlockWriter& b, const ColdPath& c) {
  CodeWriter& w = b.w;
  link(c.from, w.at);
  if (c.kind == CK_PUT_CHAR) {  // port_store always takes this one
    w.put({0xbf});              // mov edi, IO_PUT_CHAR
    w.put32(IO_PUT_CHAR);
    call_port(w, c);
    link(jump(w), c.resume);
    return;
  }
  if (c.kind != CK_STEP) {
    w.put({0x89, 0xc7});  // mov edi, eax: the address
    call_port(w, c);
    w.put({0x85, 0xc0});  // test eax, eax: 0 when the address is no port it takes
    uint8_t* not_port = jump_if(w, CC_E);
    link(jump(w), c.resume);
    link(not_port, w.at);
  }
  emit_step_exit(w, c);
}

void flush_blocks() {
  for (uint32_t pc : block_starts) block_at[pc] = nullptr;
  for (const TranslatedWord& t : translated_words) std::memset(&code_bytes[t.pc], 0, 4);
  block_starts.clear();
  translated_words.clear();
  ++generation;
}

// The block that starts at pc, translated now; nullptr when its first
// instruction is left to the plain step.
uint8_t* translate(uint32_t start, const uint64_t* stop_bits) {
  std::array<GuestInsn, MAX_BLOCK_INSNS> insns;
  uint32_t count = 0;
  bool transfer = false;
  for (uint32_t pc = start; count < MAX_BLOCK_INSNS && !transfer; pc += 4) {
    if (!fetchable(pc) || (count > 0 && marked(stop_bits, pc))) break;
    const uint32_t word = read_word(pc);
    const int index = lookup_instruction(word);
    if (index < 0) break;                                                         // warns: the plain step
    if (is_direct_jump(index) && (field_target(word) << 2) > MEMORY_LAST) break;  // faults: the plain step
    insns[count++] = GuestInsn{pc, word, index};
    transfer = ends_block(index);
  }
  if (count == 0) return nullptr;
  // New code goes after the old, even after a flush, so that no address
  // runs different code until the buffer is used up and starts again.
  if (code_used + MAX_BLOCK_BYTES > CODE_SIZE) {
    flush_blocks();
    code_used = code_start;
  }

  static BlockWriter b;
  b.w.at = code_base + ((code_used + 15) & ~std::size_t{15});
  b.cold_count = 0;
  b.stop_bits = stop_bits;
  CodeWriter& w = b.w;
  uint8_t* entry = w.at;
  w.put({0x49, 0x81, 0xef});  // sub r15, count
  w.put32(count);
  uint8_t* short_budget = jump_if(w, CC_L);
  // A write to register 0 stays visible until the next step clears it.
  zero_written = false;
  eax_holds = -1;
  for (uint32_t i = 0; i < count; ++i) {
    if (zero_written) store_constant(w, reg_at(0), 0);
    zero_written = false;
    if (ends_block(insns[i].index))
      emit_transfer(b, insns[i]);
    else
      emit_straight(b, insns[i], count - i);
  }
  if (!transfer) {
    const uint32_t next = insns[count - 1].pc + 4;
    if (zero_written) {  // not linked: entering the next block clears it
      store_constant(w, PC_AT, next);
      leave_block(w, BX_DISPATCH);
    } else {
      exit_to(b, next);
    }
  }
  for (std::size_t i = 0; i < b.cold_count; ++i) emit_cold(b, b.cold[i]);
  link(short_budget, w.at);
  add_budget(w, count);
  store_constant(w, PC_AT, start);
  leave_block(w, BX_BUDGET);
  code_used = static_cast<std::size_t>(w.at - code_base);

  for (uint32_t i = 0; i < count; ++i) {
    std::memset(&code_bytes[insns[i].pc], 1, 4);
    translated_words.push_back(TranslatedWord{insns[i].pc, insns[i].word});
  }
  block_at[start] = entry;
  block_length[start] = static_cast<uint8_t>(count);
  block_starts.push_back(start);
  return entry;
}

using BlockEntry = uint32_t (*)(const uint8_t*);

// Translated code carries no type signature for the sanitizers to check.
__attribute__((no_sanitize("undefined"))) uint32_t enter_block(const uint8_t* code) {
  BlockEntry entry;
  std::memcpy(&entry, &trampoline, sizeof entry);
  return entry(code);
}

// Blocks built for other breakpoints, or over words that have changed
// since, must go.
bool blocks_still_valid(const uint64_t* stop_bits) {
  if ((stop_bits != nullptr) != blocks_watched) return false;
  if (stop_bits != nullptr && std::memcmp(stop_bits, blocks_stop_bits.data(), sizeof blocks_stop_bits) != 0)
    return false;
  for (const TranslatedWord& t : translated_words)
    if (read_word(t.pc) != t.word) return false;
  return true;
}

// Two views of one memory file: one to run, one to write; nullptr when the
// system refuses them.
uint8_t* map_code() {
  const int fd = memfd_create("mips-blocks", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void* run = MAP_FAILED;
  void* write = MAP_FAILED;
  if (ftruncate(fd, CODE_SIZE) == 0) {
    run = mmap(nullptr, CODE_SIZE, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
    write = mmap(nullptr, CODE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  close(fd);  // the views keep the memory
  if (run != MAP_FAILED && write != MAP_FAILED) {
    code_write = static_cast<uint8_t*>(write);
    return static_cast<uint8_t*>(run);
  }
  if (run != MAP_FAILED) munmap(run, CODE_SIZE);
  if (write != MAP_FAILED) munmap(write, CODE_SIZE);
  return nullptr;
}

}  // namespace

int translator_available() {
  if (translator_state == 0) {
    code_base = map_code();
    if (code_base == nullptr) {
      translator_state = -1;
    } else {
      CodeWriter w{code_base};
      build_trampoline(w);
      code_start = code_used = static_cast<std::size_t>(w.at - code_base);
      translator_state = 1;
    }
  }
  return translator_state > 0;
}

ExecResult run_translated(const uint64_t* stop_bits, int64_t* budget, StopTest stop_here) {
  const bool budgeted = budget != nullptr && *budget >= 0;
  if (!blocks_still_valid(stop_bits)) {
    flush_blocks();
    blocks_watched = stop_bits != nullptr;
    if (stop_bits != nullptr) std::memcpy(blocks_stop_bits.data(), stop_bits, sizeof blocks_stop_bits);
  }
  context.budget = budgeted ? *budget : UNLIMITED;
  int64_t* steps = budgeted ? &context.budget : nullptr;
  int code_stores = 0;

  // The plain step, which may store into translated code: its blocks go.
  auto plain_step = [&]() {
    const uint32_t pc = machine.pc;
    bool into_code = false;
    if (fetchable(pc)) {
      const uint32_t word = read_word(pc);
      const int index = lookup_instruction(word);
      if (index >= 45 && index <= 47) {  // ORDER opcode_table: sb, sh, sw
        const uint32_t rs = field_rs(word);
        const uint32_t address = (rs == 0 ? 0 : machine.regs[rs]) + field_zimm(word);
        const uint32_t width = index == 45 ? 1 : index == 46 ? 2 : 4;
        const bool writes_memory = address != IO_PUT_INT && address != IO_PUT_CHAR && address != IO_EXIT;
        for (uint32_t i = 0; writes_memory && i < width && address <= MEMORY_LAST - i; ++i)
          into_code |= code_bytes[address + i] != 0;
      }
    }
    const ExecResult result = step_once(steps);
    if (into_code) {
      flush_blocks();
      ++code_stores;
    }
    return result;
  };

  ExecResult result = ER_CONTINUE;
  bool first = true;  // the first step runs even on a marked pc
  for (;;) {
    const uint32_t pc = machine.pc;
    if (!first && marked(stop_bits, pc) && (stop_here == nullptr || stop_here())) break;
    first = false;
    if (code_stores > MAX_CODE_STORES) {  // code rewritten all the time: translating does not pay
      result = run_interpreted(stop_bits, steps, stop_here);
      break;
    }
    uint8_t* code = pc <= MEMORY_LAST ? block_at[pc] : nullptr;
    if (code == nullptr && !marked(stop_bits, pc)) code = translate(pc, stop_bits);
    if (code == nullptr) {
      result = plain_step();
      if (result != ER_CONTINUE) break;
      continue;
    }
    if (budgeted && context.budget < block_length[pc]) {  // the last steps, one by one
      result = plain_step();
      if (result != ER_CONTINUE) break;
      continue;
    }
    // Blocks read register 0 as 0 and write it back to 0 after any
    // instruction that sets it; only here can it hold a value from before.
    machine.regs[0] = 0;
    const uint64_t built = generation;
    const uint32_t how = enter_block(code);
    if (how == BX_CHAIN) {
      uint8_t* site = context.chain_site;
      const uint32_t target = machine.pc;
      uint8_t* next = block_at[target];
      if (next == nullptr) next = translate(target, stop_bits);
      if (next != nullptr && generation == built) link(site, next);
    } else if (how == BX_STEP || (how == BX_BUDGET && budgeted)) {
      result = plain_step();
      if (result != ER_CONTINUE) break;
    } else if (how == BX_BUDGET) {
      context.budget = UNLIMITED;
    }
  }
  if (budgeted) *budget = context.budget;
  return result;
}

void reset_translator() {
  if (translator_state > 0) flush_blocks();
  blocks_watched = false;
  blocks_stop_bits.fill(0);
  context = BlockContext{};
}
