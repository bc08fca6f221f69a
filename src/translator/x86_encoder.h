// An x86-64 encoder: the bytes of the few host instructions that
// translated blocks are made of, and nothing about the guest. Code is
// addressed where it will run; the bytes go through a second, writable
// view of the same memory at a fixed distance (0 for plain memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace x86 {

enum Reg : uint8_t { RAX, RCX, RDX, RBX, RSP, RBP, RSI, RDI, R8, R9, R10, R11, R12, R13, R14, R15 };

// Condition codes of jcc and setcc.
enum Cond : uint8_t {
  CC_B = 0x2,
  CC_AE = 0x3,
  CC_E = 0x4,
  CC_NE = 0x5,
  CC_BE = 0x6,
  CC_A = 0x7,
  CC_L = 0xc,
  CC_GE = 0xd,
  CC_LE = 0xe,
  CC_G = 0xf
};

// The eight ALU operations, by their number in the opcode map.
enum Alu : uint8_t { ALU_ADD = 0, ALU_OR = 1, ALU_AND = 4, ALU_SUB = 5, ALU_XOR = 6, ALU_CMP = 7 };

enum Shift : uint8_t { SHIFT_LEFT = 4, SHIFT_RIGHT = 5 };  // shl, shr

// Operand sizes of memory accesses, in bytes.
enum Size : uint8_t { BYTE = 1, WORD = 2, DWORD = 4 };

class Encoder {
 public:
  Encoder(uint8_t* at, std::ptrdiff_t write_offset) : at_(at), write_offset_(write_offset) {}

  uint8_t* here() const { return at_; }
  void align(std::size_t to);
  void nops(std::size_t count);          // count bytes of nops, in as few instructions as the 9-byte form allows
  void align_with_nops(std::size_t to);  // nops up to the next multiple of to, for code that falls through

  void bytes(std::initializer_list<uint8_t> values);
  void imm32(uint32_t value);
  void imm64(uint64_t value);

  // 32-bit moves and operations; memory operands are [base + disp8].
  void load(Reg dst, Reg base, int8_t disp);              // mov dst, [base + disp]
  void store(Reg base, int8_t disp, Reg src);             // mov [base + disp], src
  void store_imm(Reg base, int8_t disp, uint32_t value);  // mov dword [base + disp], value
  void load_byte_zx(Reg dst, Reg base, int8_t disp);      // movzx dst, byte [base + disp]
  void mov(Reg dst, Reg src);                             // mov dst, src
  void mov64(Reg dst, Reg src);                           // mov dst64, src64
  void alu(Alu op, Reg dst, Reg src);                     // op dst, src
  void alu_imm(Alu op, Reg dst, uint32_t value);          // op dst, imm32 (imm8 when it fits)
  void alu_load(Alu op, Reg dst, Reg base, int8_t disp);  // op dst, [base + disp]
  void alu_imm8(Alu op, Reg dst, int8_t value);           // op dst, imm8 (sign-extended)
  void test(Reg a, Reg b);                                // test a, b
  void clear(Reg r) { alu(ALU_XOR, r, r); }               // xor r, r (the flags change)
  void shift_imm(Shift op, Reg r, uint8_t count);         // shl/shr r, count
  void shift_cl(Shift op, Reg r);                         // shl/shr r, cl
  void imul(Reg dst, Reg src);                            // imul dst, src
  void div(Reg divisor);                                  // div divisor: edx:eax / divisor
  void setcc(Cond cc, Reg r);                             // setcc r8
  void movzx_byte(Reg dst, Reg src);                      // movzx dst, src8
  void compare_byte(Reg r, uint8_t value);                // cmp r8, imm8
  void compare_byte_at(Reg base, int8_t disp);            // cmp byte [base + disp], 0
  void mov_imm(Reg r, uint32_t value);                    // mov r32, imm32

  // Accesses of memory[base + index] (both 64-bit registers).
  // [base + index], or [base + index + disp] with a 32-bit displacement
  // when disp is not 0.
  void load_indexed(Size size, bool sign_extend, Reg dst, Reg base, Reg index, uint32_t disp = 0);  // mov/movzx/movsx
  void store_indexed(Size size, Reg base, Reg index, Reg src, uint32_t disp = 0);  // mov [base + index], src
  void compare_indexed_zero(Size size, Reg base, Reg index, uint32_t disp = 0) {  // cmp [base + index], 0
    compare_indexed_byte(size, base, index, disp, 0);
  }
  void compare_indexed_ones(Size size, Reg base, Reg index, uint32_t disp) {  // cmp [base + index + disp], -1
    compare_indexed_byte(size, base, index, disp, 0xff);
  }
  void load_at(Size size, bool sign_extend, Reg dst, Reg base, int32_t disp);        // mov/movzx/movsx, [base + disp32]
  void store_at(Size size, Reg base, int32_t disp, Reg src);                         // mov [base + disp32], src

  // 64-bit forms.
  void mov_imm64(Reg r, uint64_t value);  // mov r64, imm64
  void mov_address(Reg r, const void* p) { mov_imm64(r, reinterpret_cast<uintptr_t>(p)); }
  void load64(Reg dst, Reg base, int8_t disp);        // mov dst, [base + disp]
  void store64(Reg base, int8_t disp, Reg src);       // mov [base + disp], src
  void load64_scaled8(Reg dst, Reg base, Reg index);  // mov dst, [base + index * 8]
  void alu64_imm(Alu op, Reg r, uint32_t value);      // op r64, imm32 (sign-extended)
  void alu64_imm8(Alu op, Reg r, int8_t value);       // op r64, imm8 (sign-extended)
  void test64(Reg a, Reg b);                          // test a, b
  void lea_rip(Reg dst, const uint8_t* target);       // lea dst, [rip + to target]
  void lea(Reg dst, Reg base, int32_t disp);          // lea dst32, [base64 + disp]: disp8 when it fits
  void push(Reg r);
  void pop(Reg r);
  void ret();
  void jump_reg(Reg r);  // jmp r64
  void call_reg(Reg r);  // call r64

  // Jumps with a rel32 field; each returns the field, to be linked.
  uint8_t* jump();
  uint8_t* jump_if(Cond cc);

  // Points the rel32 field of a jump (or of lea_rip) at target.
  void link(uint8_t* field, const uint8_t* target) const;

 private:
  void put(uint8_t value);
  void rex(bool wide, uint8_t reg, uint8_t index, uint8_t base, bool byte_reg = false, bool byte_rm = false);
  void modrm(uint8_t mode, uint8_t reg, uint8_t rm) {
    put(static_cast<uint8_t>(mode << 6 | (reg & 7) << 3 | (rm & 7)));
  }
  void memory(uint8_t reg, Reg base, int8_t disp);  // [base + disp8]
  void with_memory(bool wide, std::initializer_list<uint8_t> opcode, uint8_t reg, Reg base, int8_t disp);
  void with_register(bool wide, std::initializer_list<uint8_t> opcode, uint8_t reg, Reg rm);
  void memory_indexed(uint8_t reg, Reg base, Reg index, uint8_t scale, uint32_t disp = 0);
  void memory_disp32(uint8_t reg, Reg base, int32_t disp);  // [base + disp32]
  // The prefix, REX and opcode of a load or store of size (index 0 when none).
  void load_opcode(Size size, bool sign_extend, Reg dst, Reg index, Reg base);
  void store_opcode(Size size, Reg src, Reg index, Reg base);
  // cmp [base + index + disp], the byte sign-extended to the size
  void compare_indexed_byte(Size size, Reg base, Reg index, uint32_t disp, uint8_t value);

  uint8_t* at_;
  std::ptrdiff_t write_offset_;
};

// Defined here so that the emitter's many small calls inline.
inline void Encoder::put(uint8_t value) { *(at_++ + write_offset_) = value; }

inline void Encoder::align(std::size_t to) {
  const auto address = reinterpret_cast<uintptr_t>(at_);
  at_ += (to - address % to) % to;
}

// The recommended nops of one to nine bytes: nop, xchg ax, ax, then nop
// with a memory operand of growing length.
inline void Encoder::nops(std::size_t count) {
  static constexpr uint8_t forms[9][9] = {
      {0x90},
      {0x66, 0x90},
      {0x0f, 0x1f, 0x00},
      {0x0f, 0x1f, 0x40, 0x00},
      {0x0f, 0x1f, 0x44, 0x00, 0x00},
      {0x66, 0x0f, 0x1f, 0x44, 0x00, 0x00},
      {0x0f, 0x1f, 0x80, 0x00, 0x00, 0x00, 0x00},
      {0x0f, 0x1f, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x66, 0x0f, 0x1f, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
  };
  while (count > 0) {
    const std::size_t n = count < 9 ? count : 9;
    for (std::size_t i = 0; i < n; ++i) put(forms[n - 1][i]);
    count -= n;
  }
}

inline void Encoder::align_with_nops(std::size_t to) {
  const auto address = reinterpret_cast<uintptr_t>(at_);
  nops((to - address % to) % to);
}

inline void Encoder::bytes(std::initializer_list<uint8_t> values) {
  for (uint8_t b : values) put(b);
}

inline void Encoder::imm32(uint32_t value) {
  std::memcpy(at_ + write_offset_, &value, sizeof value);
  at_ += sizeof value;
}

inline void Encoder::imm64(uint64_t value) {
  std::memcpy(at_ + write_offset_, &value, sizeof value);
  at_ += sizeof value;
}

// The REX prefix when one is needed: a 64-bit operand, a register from r8
// up in any field, or a byte register from spl up in the reg field
// (byte_reg) or as a register r/m operand (byte_rm), which without REX
// would mean ah .. bh.
inline void Encoder::rex(bool wide, uint8_t reg, uint8_t index, uint8_t base, bool byte_reg, bool byte_rm) {
  const uint8_t bits =
      static_cast<uint8_t>((wide ? 8 : 0) | (reg >= 8 ? 4 : 0) | (index >= 8 ? 2 : 0) | (base >= 8 ? 1 : 0));
  const bool byte_needs = (byte_reg && reg >= 4 && reg < 8) || (byte_rm && base >= 4 && base < 8);
  if (bits != 0 || byte_needs) put(0x40 | bits);
}

inline void Encoder::memory(uint8_t reg, Reg base, int8_t disp) {
  modrm(1, reg, base);
  if ((base & 7) == RSP) put(0x24);  // rsp and r12 as a base need a SIB byte
  put(static_cast<uint8_t>(disp));
}

inline void Encoder::memory_indexed(uint8_t reg, Reg base, Reg index, uint8_t scale, uint32_t disp) {
  if (disp != 0) {
    modrm(2, reg, RSP);
    put(static_cast<uint8_t>(scale << 6 | (index & 7) << 3 | (base & 7)));
    imm32(disp);
    return;
  }
  const bool needs_disp = (base & 7) == RBP;  // rbp and r13 as a base have no form without a displacement
  modrm(needs_disp ? 1 : 0, reg, RSP);
  put(static_cast<uint8_t>(scale << 6 | (index & 7) << 3 | (base & 7)));
  if (needs_disp) put(0);
}

inline void Encoder::memory_disp32(uint8_t reg, Reg base, int32_t disp) {
  modrm(2, reg, base);
  if ((base & 7) == RSP) put(0x24);
  imm32(static_cast<uint32_t>(disp));
}

inline void Encoder::with_memory(bool wide, std::initializer_list<uint8_t> opcode, uint8_t reg, Reg base, int8_t disp) {
  rex(wide, reg, 0, base);
  bytes(opcode);
  memory(reg, base, disp);
}

inline void Encoder::with_register(bool wide, std::initializer_list<uint8_t> opcode, uint8_t reg, Reg rm) {
  rex(wide, reg, 0, rm);
  bytes(opcode);
  modrm(3, reg, rm);
}

inline void Encoder::load(Reg dst, Reg base, int8_t disp) { with_memory(false, {0x8b}, dst, base, disp); }

inline void Encoder::store(Reg base, int8_t disp, Reg src) { with_memory(false, {0x89}, src, base, disp); }

inline void Encoder::store_imm(Reg base, int8_t disp, uint32_t value) {
  with_memory(false, {0xc7}, 0, base, disp);
  imm32(value);
}

inline void Encoder::load_byte_zx(Reg dst, Reg base, int8_t disp) { with_memory(false, {0x0f, 0xb6}, dst, base, disp); }

inline void Encoder::mov(Reg dst, Reg src) { with_register(false, {0x89}, src, dst); }
inline void Encoder::mov64(Reg dst, Reg src) { with_register(true, {0x89}, src, dst); }

inline void Encoder::alu(Alu op, Reg dst, Reg src) {
  with_register(false, {static_cast<uint8_t>(op << 3 | 3)}, dst, src);  // op r32, r/m32
}

inline void Encoder::alu_load(Alu op, Reg dst, Reg base, int8_t disp) {
  with_memory(false, {static_cast<uint8_t>(op << 3 | 3)}, dst, base, disp);
}

inline void Encoder::alu_imm(Alu op, Reg dst, uint32_t value) {
  const auto low = static_cast<int8_t>(value);
  if (static_cast<uint32_t>(static_cast<int32_t>(low)) == value) {  // the shorter form takes it sign-extended
    alu_imm8(op, dst, low);
    return;
  }
  with_register(false, {0x81}, op, dst);
  imm32(value);
}

inline void Encoder::alu_imm8(Alu op, Reg dst, int8_t value) {
  with_register(false, {0x83}, op, dst);
  put(static_cast<uint8_t>(value));
}

inline void Encoder::test(Reg a, Reg b) { with_register(false, {0x85}, b, a); }

inline void Encoder::shift_imm(Shift op, Reg r, uint8_t count) {
  with_register(false, {0xc1}, op, r);
  put(count);
}

inline void Encoder::shift_cl(Shift op, Reg r) { with_register(false, {0xd3}, op, r); }

inline void Encoder::imul(Reg dst, Reg src) { with_register(false, {0x0f, 0xaf}, dst, src); }

inline void Encoder::div(Reg divisor) { with_register(false, {0xf7}, 6, divisor); }

inline void Encoder::setcc(Cond cc, Reg r) {
  rex(false, 0, 0, r, false, true);
  bytes({0x0f, static_cast<uint8_t>(0x90 | cc)});
  modrm(3, 0, r);
}

inline void Encoder::movzx_byte(Reg dst, Reg src) {
  rex(false, dst, 0, src, false, true);
  bytes({0x0f, 0xb6});
  modrm(3, dst, src);
}

inline void Encoder::compare_byte_at(Reg base, int8_t disp) {
  with_memory(false, {0x80}, ALU_CMP, base, disp);
  put(0);
}

inline void Encoder::compare_byte(Reg r, uint8_t value) {
  rex(false, 0, 0, r, false, true);
  put(0x80);
  modrm(3, ALU_CMP, r);
  put(value);
}

inline void Encoder::mov_imm(Reg r, uint32_t value) {
  rex(false, 0, 0, r);
  put(static_cast<uint8_t>(0xb8 | (r & 7)));
  imm32(value);
}

inline void Encoder::load_opcode(Size size, bool sign_extend, Reg dst, Reg index, Reg base) {
  rex(false, dst, index, base);
  if (size == DWORD)
    put(0x8b);
  else
    bytes({0x0f, static_cast<uint8_t>((sign_extend ? 0xbe : 0xb6) | (size == WORD ? 1 : 0))});
}

inline void Encoder::store_opcode(Size size, Reg src, Reg index, Reg base) {
  if (size == WORD) put(0x66);
  rex(false, src, index, base, size == BYTE);
  put(size == BYTE ? 0x88 : 0x89);
}

inline void Encoder::load_indexed(Size size, bool sign_extend, Reg dst, Reg base, Reg index, uint32_t disp) {
  load_opcode(size, sign_extend, dst, index, base);
  memory_indexed(dst, base, index, 0, disp);
}

inline void Encoder::store_indexed(Size size, Reg base, Reg index, Reg src, uint32_t disp) {
  store_opcode(size, src, index, base);
  memory_indexed(src, base, index, 0, disp);
}

inline void Encoder::load_at(Size size, bool sign_extend, Reg dst, Reg base, int32_t disp) {
  load_opcode(size, sign_extend, dst, RAX, base);
  memory_disp32(dst, base, disp);
}

inline void Encoder::store_at(Size size, Reg base, int32_t disp, Reg src) {
  store_opcode(size, src, RAX, base);
  memory_disp32(src, base, disp);
}

inline void Encoder::compare_indexed_byte(Size size, Reg base, Reg index, uint32_t disp, uint8_t value) {
  if (size == WORD) put(0x66);
  rex(false, 0, index, base);
  put(size == BYTE ? 0x80 : 0x83);
  memory_indexed(ALU_CMP, base, index, 0, disp);
  put(value);
}

inline void Encoder::mov_imm64(Reg r, uint64_t value) {
  rex(true, 0, 0, r);
  put(static_cast<uint8_t>(0xb8 | (r & 7)));
  imm64(value);
}

inline void Encoder::load64(Reg dst, Reg base, int8_t disp) { with_memory(true, {0x8b}, dst, base, disp); }

inline void Encoder::store64(Reg base, int8_t disp, Reg src) { with_memory(true, {0x89}, src, base, disp); }

inline void Encoder::load64_scaled8(Reg dst, Reg base, Reg index) {
  rex(true, dst, index, base);
  put(0x8b);
  memory_indexed(dst, base, index, 3);
}

inline void Encoder::alu64_imm(Alu op, Reg r, uint32_t value) {
  with_register(true, {0x81}, op, r);
  imm32(value);
}

inline void Encoder::alu64_imm8(Alu op, Reg r, int8_t value) {
  with_register(true, {0x83}, op, r);
  put(static_cast<uint8_t>(value));
}

inline void Encoder::test64(Reg a, Reg b) { with_register(true, {0x85}, b, a); }

inline void Encoder::lea_rip(Reg dst, const uint8_t* target) {
  rex(true, dst, 0, 0);
  put(0x8d);
  modrm(0, dst, 5);  // [rip + disp32]
  uint8_t* field = at_;
  imm32(0);
  link(field, target);
}

inline void Encoder::lea(Reg dst, Reg base, int32_t disp) {
  rex(false, dst, 0, base);
  put(0x8d);
  if (disp >= -128 && disp <= 127) {
    memory(dst, base, static_cast<int8_t>(disp));
    return;
  }
  modrm(2, dst, base);
  if ((base & 7) == RSP) put(0x24);
  imm32(static_cast<uint32_t>(disp));
}

inline void Encoder::push(Reg r) {
  rex(false, 0, 0, r);
  put(static_cast<uint8_t>(0x50 | (r & 7)));
}

inline void Encoder::pop(Reg r) {
  rex(false, 0, 0, r);
  put(static_cast<uint8_t>(0x58 | (r & 7)));
}

inline void Encoder::ret() { put(0xc3); }

inline void Encoder::jump_reg(Reg r) { with_register(false, {0xff}, 4, r); }

inline void Encoder::call_reg(Reg r) { with_register(false, {0xff}, 2, r); }

inline uint8_t* Encoder::jump() {
  put(0xe9);
  uint8_t* field = at_;
  imm32(0);
  return field;
}

inline uint8_t* Encoder::jump_if(Cond cc) {
  bytes({0x0f, static_cast<uint8_t>(0x80 | cc)});
  uint8_t* field = at_;
  imm32(0);
  return field;
}

inline void Encoder::link(uint8_t* field, const uint8_t* target) const {
  const int32_t rel = static_cast<int32_t>(target - (field + 4));
  std::memcpy(field + write_offset_, &rel, sizeof rel);
}

}  // namespace x86
