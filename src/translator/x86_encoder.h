// An x86-64 encoder: the bytes of the few host instructions that
// translated blocks are made of, and nothing about the guest. Code is
// addressed where it will run; the bytes go through a second, writable
// view of the same memory at a fixed distance (0 for plain memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace x86 {

enum Reg : uint8_t { RAX, RCX, RDX, RBX, RSP, RBP, RSI, RDI, R8, R9, R10, R11, R12, R13, R14, R15 };

// Condition codes of jcc and setcc.
enum Cond : uint8_t { CC_B = 0x2, CC_AE = 0x3, CC_E = 0x4, CC_NE = 0x5, CC_BE = 0x6, CC_A = 0x7, CC_L = 0xc };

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

  void bytes(std::initializer_list<uint8_t> values);
  void imm32(uint32_t value);
  void imm64(uint64_t value);

  // 32-bit moves and operations; memory operands are [base + disp8].
  void load(Reg dst, Reg base, int8_t disp);              // mov dst, [base + disp]
  void store(Reg base, int8_t disp, Reg src);             // mov [base + disp], src
  void store_imm(Reg base, int8_t disp, uint32_t value);  // mov dword [base + disp], value
  void load_byte_zx(Reg dst, Reg base, int8_t disp);      // movzx dst, byte [base + disp]
  void mov(Reg dst, Reg src);                             // mov dst, src
  void alu(Alu op, Reg dst, Reg src);                     // op dst, src
  void alu_imm(Alu op, Reg dst, uint32_t value);          // op dst, imm32
  void alu_imm8(Alu op, Reg dst, int8_t value);           // op dst, imm8 (sign-extended)
  void test(Reg a, Reg b);                                // test a, b
  void clear(Reg r) { alu(ALU_XOR, r, r); }               // xor r, r (the flags change)
  void shift_imm(Shift op, Reg r, uint8_t count);         // shl/shr r, count
  void shift_cl(Shift op, Reg r);                         // shl/shr r, cl
  void imul(Reg dst, Reg src);                            // imul dst, src
  void div(Reg divisor);                                  // div divisor: edx:eax / divisor
  void setcc(Cond cc, Reg r);                             // setcc r8
  void movzx_byte(Reg dst, Reg src);                      // movzx dst, src8
  void mov_imm(Reg r, uint32_t value);                    // mov r32, imm32

  // Accesses of memory[base + index] (both 64-bit registers).
  void load_indexed(Size size, bool sign_extend, Reg dst, Reg base, Reg index);  // mov/movzx/movsx
  void store_indexed(Size size, Reg base, Reg index, Reg src);                   // mov [base + index], src
  void compare_indexed_zero(Size size, Reg base, Reg index);                     // cmp [base + index], 0

  // 64-bit forms.
  void mov_imm64(Reg r, uint64_t value);  // mov r64, imm64
  void mov_address(Reg r, const void* p) { mov_imm64(r, reinterpret_cast<uintptr_t>(p)); }
  void load64(Reg dst, Reg base, int8_t disp);        // mov dst, [base + disp]
  void store64(Reg base, int8_t disp, Reg src);       // mov [base + disp], src
  void load64_scaled8(Reg dst, Reg base, Reg index);  // mov dst, [base + index * 8]
  void alu64_imm(Alu op, Reg r, uint32_t value);      // op r64, imm32 (sign-extended)
  void test64(Reg a, Reg b);                          // test a, b
  void lea_rip(Reg dst, const uint8_t* target);       // lea dst, [rip + to target]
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
  void memory_indexed(uint8_t reg, Reg base, Reg index, uint8_t scale);

  uint8_t* at_;
  std::ptrdiff_t write_offset_;
};

}  // namespace x86
