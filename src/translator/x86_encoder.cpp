/*
 * Builds x86-64 instructions byte by byte at a cursor that holds the address where the code will
 * run, while each write lands a fixed offset away in the writable view. The public methods pick an
 * opcode and operands; shared helpers add the prefix, the ModRM byte and any SIB byte or
 * displacement, and immediates follow last. Forward jumps are emitted with an empty distance
 * field, which link fills in once the target is known.
 */
#include "translator/x86_encoder.h"

#include <cstring>

namespace x86 {

void Encoder::put(uint8_t value) { *(at_++ + write_offset_) = value; }

// Address 0x1003 with to = 16 moves on by 13 to 0x1010; the outer remainder keeps an aligned
// address where it is. The skipped bytes are not written, so execution must not fall through them.
void Encoder::align(std::size_t to) {
  const auto address = reinterpret_cast<uintptr_t>(at_);
  at_ += (to - address % to) % to;
}

void Encoder::bytes(std::initializer_list<uint8_t> values) {
  for (uint8_t b : values) put(b);
}

void Encoder::imm32(uint32_t value) {
  std::memcpy(at_ + write_offset_, &value, sizeof value);
  at_ += sizeof value;
}

void Encoder::imm64(uint64_t value) {
  std::memcpy(at_ + write_offset_, &value, sizeof value);
  at_ += sizeof value;
}

// The REX prefix when one is needed: a 64-bit operand, a register from r8
// up in any field, or a byte register from spl up in the reg field
// (byte_reg) or as a register r/m operand (byte_rm), which without REX
// would mean ah .. bh.
void Encoder::rex(bool wide, uint8_t reg, uint8_t index, uint8_t base, bool byte_reg, bool byte_rm) {
  // The low bits of REX are W, R, X and B: a 64-bit operand with r9 as reg and rax as base gives 8
  // | 4, so the prefix is 0x4c.
  const uint8_t bits =
      static_cast<uint8_t>((wide ? 8 : 0) | (reg >= 8 ? 4 : 0) | (index >= 8 ? 2 : 0) | (base >= 8 ? 1 : 0));
  const bool byte_needs = (byte_reg && reg >= 4 && reg < 8) || (byte_rm && base >= 4 && base < 8);
  if (bits != 0 || byte_needs) put(0x40 | bits);
}

// Mode 1 carries a disp8 even when it is zero, so rbp and r13 need no special case here.
void Encoder::memory(uint8_t reg, Reg base, int8_t disp) {
  modrm(1, reg, base);
  if ((base & 7) == RSP) put(0x24);  // rsp and r12 as a base need a SIB byte
  put(static_cast<uint8_t>(disp));
}

// RSP in the r/m field announces a SIB byte. scale is a power of two (3 means index * 8), and
// index must not be RSP, whose number there means no index; r12 works through REX.X.
void Encoder::memory_indexed(uint8_t reg, Reg base, Reg index, uint8_t scale) {
  const bool needs_disp = (base & 7) == RBP;  // rbp and r13 as a base have no form without a displacement
  modrm(needs_disp ? 1 : 0, reg, RSP);
  put(static_cast<uint8_t>(scale << 6 | (index & 7) << 3 | (base & 7)));
  if (needs_disp) put(0);
}

void Encoder::with_memory(bool wide, std::initializer_list<uint8_t> opcode, uint8_t reg, Reg base, int8_t disp) {
  rex(wide, reg, 0, base);
  bytes(opcode);
  memory(reg, base, disp);
}

void Encoder::with_register(bool wide, std::initializer_list<uint8_t> opcode, uint8_t reg, Reg rm) {
  rex(wide, reg, 0, rm);
  bytes(opcode);
  modrm(3, reg, rm);
}

void Encoder::load(Reg dst, Reg base, int8_t disp) { with_memory(false, {0x8b}, dst, base, disp); }

void Encoder::store(Reg base, int8_t disp, Reg src) { with_memory(false, {0x89}, src, base, disp); }

void Encoder::store_imm(Reg base, int8_t disp, uint32_t value) {
  with_memory(false, {0xc7}, 0, base, disp);
  imm32(value);
}

void Encoder::load_byte_zx(Reg dst, Reg base, int8_t disp) { with_memory(false, {0x0f, 0xb6}, dst, base, disp); }

void Encoder::mov(Reg dst, Reg src) { with_register(false, {0x89}, src, dst); }

// ALU_SUB gives 5 << 3 | 3 = 0x2b.
void Encoder::alu(Alu op, Reg dst, Reg src) {
  with_register(false, {static_cast<uint8_t>(op << 3 | 3)}, dst, src);  // op r32, r/m32
}

// With an immediate, the operation's number goes in the reg field instead of the opcode.
void Encoder::alu_imm(Alu op, Reg dst, uint32_t value) {
  with_register(false, {0x81}, op, dst);
  imm32(value);
}

void Encoder::alu_imm8(Alu op, Reg dst, int8_t value) {
  with_register(false, {0x83}, op, dst);
  put(static_cast<uint8_t>(value));
}

void Encoder::test(Reg a, Reg b) { with_register(false, {0x85}, b, a); }

void Encoder::shift_imm(Shift op, Reg r, uint8_t count) {
  with_register(false, {0xc1}, op, r);
  put(count);
}

// The processor uses only the low five bits of cl, so a count of 32 leaves the value unchanged.
void Encoder::shift_cl(Shift op, Reg r) { with_register(false, {0xd3}, op, r); }

void Encoder::imul(Reg dst, Reg src) { with_register(false, {0x0f, 0xaf}, dst, src); }

// Unsigned; edx must be set beforehand, and a zero divisor or a quotient over 32 bits raises a
// host exception.
void Encoder::div(Reg divisor) { with_register(false, {0xf7}, 6, divisor); }

// Only the low byte of r changes; movzx_byte can widen it afterwards.
void Encoder::setcc(Cond cc, Reg r) {
  rex(false, 0, 0, r, false, true);
  bytes({0x0f, static_cast<uint8_t>(0x90 | cc)});
  modrm(3, 0, r);
}

void Encoder::movzx_byte(Reg dst, Reg src) {
  rex(false, dst, 0, src, false, true);
  bytes({0x0f, 0xb6});
  modrm(3, dst, src);
}

void Encoder::mov_imm(Reg r, uint32_t value) {
  rex(false, 0, 0, r);
  put(static_cast<uint8_t>(0xb8 | (r & 7)));
  imm32(value);
}

void Encoder::load_indexed(Size size, bool sign_extend, Reg dst, Reg base, Reg index) {
  rex(false, dst, index, base);
  if (size == DWORD)
    put(0x8b);
  else
    bytes({0x0f, static_cast<uint8_t>((sign_extend ? 0xbe : 0xb6) | (size == WORD ? 1 : 0))});
  memory_indexed(dst, base, index, 0);
}

// The 0x66 prefix must precede REX, which counts only directly before the opcode.
void Encoder::store_indexed(Size size, Reg base, Reg index, Reg src) {
  if (size == WORD) put(0x66);
  rex(false, src, index, base, size == BYTE);
  put(size == BYTE ? 0x88 : 0x89);
  memory_indexed(src, base, index, 0);
}

// 0x83 takes a one-byte immediate for words and dwords too, so a single zero ends every size.
void Encoder::compare_indexed_zero(Size size, Reg base, Reg index) {
  if (size == WORD) put(0x66);
  rex(false, 0, index, base);
  put(size == BYTE ? 0x80 : 0x83);
  memory_indexed(ALU_CMP, base, index, 0);
  put(0);
}

void Encoder::mov_imm64(Reg r, uint64_t value) {
  rex(true, 0, 0, r);
  put(static_cast<uint8_t>(0xb8 | (r & 7)));
  imm64(value);
}

void Encoder::load64(Reg dst, Reg base, int8_t disp) { with_memory(true, {0x8b}, dst, base, disp); }

void Encoder::store64(Reg base, int8_t disp, Reg src) { with_memory(true, {0x89}, src, base, disp); }

void Encoder::load64_scaled8(Reg dst, Reg base, Reg index) {
  rex(true, dst, index, base);
  put(0x8b);
  memory_indexed(dst, base, index, 3);
}

void Encoder::alu64_imm(Alu op, Reg r, uint32_t value) {
  with_register(true, {0x81}, op, r);
  imm32(value);
}

void Encoder::test64(Reg a, Reg b) { with_register(true, {0x85}, b, a); }

// The displacement is the instruction's last field, so its end is the rip value that link measures
// from.
void Encoder::lea_rip(Reg dst, const uint8_t* target) {
  rex(true, dst, 0, 0);
  put(0x8d);
  modrm(0, dst, 5);  // [rip + disp32]
  uint8_t* field = at_;
  imm32(0);
  link(field, target);
}

// Push and pop are 64-bit by default, so REX is needed only for r8 and up.
void Encoder::push(Reg r) {
  rex(false, 0, 0, r);
  put(static_cast<uint8_t>(0x50 | (r & 7)));
}

void Encoder::pop(Reg r) {
  rex(false, 0, 0, r);
  put(static_cast<uint8_t>(0x58 | (r & 7)));
}

void Encoder::ret() { put(0xc3); }

void Encoder::jump_reg(Reg r) { with_register(false, {0xff}, 4, r); }

void Encoder::call_reg(Reg r) { with_register(false, {0xff}, 2, r); }

uint8_t* Encoder::jump() {
  put(0xe9);
  uint8_t* field = at_;
  imm32(0);
  return field;
}

uint8_t* Encoder::jump_if(Cond cc) {
  bytes({0x0f, static_cast<uint8_t>(0x80 | cc)});
  uint8_t* field = at_;
  imm32(0);
  return field;
}

// The distance counts from the end of the field: field 0x1001 and target 0x1020 give 0x1b. Both
// are run addresses and must lie within 2 GiB of each other; only the write uses the offset.
void Encoder::link(uint8_t* field, const uint8_t* target) const {
  const int32_t rel = static_cast<int32_t>(target - (field + 4));
  std::memcpy(field + write_offset_, &rel, sizeof rel);
}

}  // namespace x86
