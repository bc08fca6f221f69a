// The encoder's bytes against GNU as. Every case is one call on the
// encoder and the same instruction in Intel syntax; the texts are
// assembled together into one .text section, each between a begin and an
// end label, and the encoder writes each case at the offset where as put
// it, so a rel32 to a label outside the case (back_target at offset 0,
// ahead_target at 0x4000) has the same displacement on both sides.
//
// Most cases compare bytes. Where as picks a shorter form for the same
// instruction and has no way to be told otherwise (the eax/rax forms 05,
// 3d ... of op eax, imm32; the imm8 form 83 of op r, imm32 when the value
// fits a byte; d1 for a shift by 1), the case is marked DECODING: the
// encoder's bytes and as's bytes are each disassembled by objdump, and the
// encoder's bytes must be exactly one instruction, as long as all of them,
// that decodes to the same text as as's. Where a pseudo-prefix picks the
// encoder's form, the text carries it and the bytes are compared: {disp8}
// for [base + 0], {load} for the op r32, r/m32 form of reg-reg ALU
// operations, {disp32} for rel32 jumps, movabs for mov r64, imm64.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "translator/x86_encoder.h"

namespace {

using namespace x86;
namespace fs = std::filesystem;

const char* const NAME64[] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                              "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
const char* const NAME32[] = {"eax", "ecx", "edx",  "ebx",  "esp",  "ebp",  "esi",  "edi",
                              "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d"};
const char* const NAME16[] = {"ax",  "cx",  "dx",   "bx",   "sp",   "bp",   "si",   "di",
                              "r8w", "r9w", "r10w", "r11w", "r12w", "r13w", "r14w", "r15w"};
const char* const NAME8[] = {"al",  "cl",  "dl",   "bl",   "spl",  "bpl",  "sil",  "dil",
                             "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b"};

const Alu ALL_ALU[] = {ALU_ADD, ALU_OR, ALU_AND, ALU_SUB, ALU_XOR, ALU_CMP};
const Shift ALL_SHIFTS[] = {SHIFT_LEFT, SHIFT_RIGHT};
const Cond ALL_CONDS[] = {CC_B, CC_AE, CC_E, CC_NE, CC_BE, CC_A, CC_L, CC_GE, CC_LE, CC_G};
const Size ALL_SIZES[] = {BYTE, WORD, DWORD};

std::string alu_name(Alu op) {
  switch (op) {
    case ALU_ADD:
      return "add";
    case ALU_OR:
      return "or";
    case ALU_AND:
      return "and";
    case ALU_SUB:
      return "sub";
    case ALU_XOR:
      return "xor";
    case ALU_CMP:
      return "cmp";
  }
  return "?";
}

std::string shift_name(Shift op) { return op == SHIFT_LEFT ? "shl" : "shr"; }

std::string cond_name(Cond cc) {
  switch (cc) {
    case CC_B:
      return "b";
    case CC_AE:
      return "ae";
    case CC_E:
      return "e";
    case CC_NE:
      return "ne";
    case CC_BE:
      return "be";
    case CC_A:
      return "a";
    case CC_L:
      return "l";
    case CC_GE:
      return "ge";
    case CC_LE:
      return "le";
    case CC_G:
      return "g";
  }
  return "?";
}

std::string size_name(Size size) { return size == BYTE ? "byte" : size == WORD ? "word" : "dword"; }

// [base + disp] with a displacement byte, the only form the encoder writes.
std::string disp8(Reg base, int disp) {
  return "[" + std::string(NAME64[base]) + (disp < 0 ? "" : "+") + std::to_string(disp) + "]";
}

std::string indexed(Reg base, Reg index, int scale) {
  return "[" + std::string(NAME64[base]) + "+" + NAME64[index] + "*" + std::to_string(scale) + "]";
}

std::string hex(uint64_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

// Where jumps and lea_rip go, as addresses in the run view: offset 0 and
// offset 0x4000 of the section, and the start of the case itself. The
// assembly names them back_target, ahead_target and @begin.
struct Targets {
  const uint8_t* back;
  const uint8_t* ahead;
  const uint8_t* begin;
};

enum Check { BYTES, DECODING };

struct Case {
  std::function<void(Encoder&, const Targets&)> emit;
  std::string assembly;  // Intel syntax; @begin and @end name the case's own labels
  Check check = BYTES;
};

std::vector<Case> encoder_cases() {
  std::vector<Case> cases;
  auto add = [&](std::function<void(Encoder&, const Targets&)> emit, std::string assembly, Check check = BYTES) {
    cases.push_back({std::move(emit), std::move(assembly), check});
  };

  // [base + disp8]: rsp and r12 take a SIB byte, rbp and r13 (like every
  // base here) a displacement byte even when it is 0.
  struct Mem {
    Reg reg, base;
    int8_t disp;
  };
  const Mem mems[] = {{RAX, RCX, 8},    {RDX, RSP, 4}, {RBX, RBP, 0},  {R8, RAX, -4},    {RSI, R12, 127},
                      {R15, R13, -128}, {RDI, R9, 0},  {RCX, RSP, -8}, {R12, R12, 0x40}, {R11, RDX, 0}};
  for (const Mem& m : mems) {
    add([m](Encoder& e, const Targets&) { e.load(m.reg, m.base, m.disp); },
        "{disp8} mov " + std::string(NAME32[m.reg]) + ", dword ptr " + disp8(m.base, m.disp));
    add([m](Encoder& e, const Targets&) { e.store(m.base, m.disp, m.reg); },
        "{disp8} mov dword ptr " + disp8(m.base, m.disp) + ", " + NAME32[m.reg]);
    add([m](Encoder& e, const Targets&) { e.load_byte_zx(m.reg, m.base, m.disp); },
        "{disp8} movzx " + std::string(NAME32[m.reg]) + ", byte ptr " + disp8(m.base, m.disp));
    add([m](Encoder& e, const Targets&) { e.load64(m.reg, m.base, m.disp); },
        "{disp8} mov " + std::string(NAME64[m.reg]) + ", qword ptr " + disp8(m.base, m.disp));
    add([m](Encoder& e, const Targets&) { e.store64(m.base, m.disp, m.reg); },
        "{disp8} mov qword ptr " + disp8(m.base, m.disp) + ", " + NAME64[m.reg]);
    add([m](Encoder& e, const Targets&) { e.compare_byte_at(m.base, m.disp); },
        "{disp8} cmp byte ptr " + disp8(m.base, m.disp) + ", 0");
    for (Alu op : ALL_ALU) {
      add([m, op](Encoder& e, const Targets&) { e.alu_load(op, m.reg, m.base, m.disp); },
          "{disp8} " + alu_name(op) + " " + NAME32[m.reg] + ", dword ptr " + disp8(m.base, m.disp));
    }
  }
  struct MemImm {
    Reg base;
    int8_t disp;
    uint32_t value;
  };
  for (const MemImm& m : {MemImm{RBX, 12, 0x12345678}, MemImm{R12, -16, 0xffffffff}, MemImm{RBP, 0, 0},
                          MemImm{R11, 4, 0x80000000}, MemImm{RSP, 0, 5}, MemImm{R13, 1, 0x7f}}) {
    add([m](Encoder& e, const Targets&) { e.store_imm(m.base, m.disp, m.value); },
        "{disp8} mov dword ptr " + disp8(m.base, m.disp) + ", " + hex(m.value));
  }

  // Register to register, 32-bit and 64-bit: low registers, REX.R, REX.B and both.
  struct Pair {
    Reg a, b;
  };
  const Pair pairs[] = {{RAX, RCX}, {R8, RDX}, {RBX, R11}, {R14, R9}, {RSP, RBP}, {RDI, RSI}};
  for (const Pair& p : pairs) {
    add([p](Encoder& e, const Targets&) { e.mov(p.a, p.b); }, "mov " + std::string(NAME32[p.a]) + ", " + NAME32[p.b]);
    add([p](Encoder& e, const Targets&) { e.mov64(p.a, p.b); }, "mov " + std::string(NAME64[p.a]) + ", " + NAME64[p.b]);
    add([p](Encoder& e, const Targets&) { e.test(p.a, p.b); }, "test " + std::string(NAME32[p.a]) + ", " + NAME32[p.b]);
    add([p](Encoder& e, const Targets&) { e.test64(p.a, p.b); },
        "test " + std::string(NAME64[p.a]) + ", " + NAME64[p.b]);
    add([p](Encoder& e, const Targets&) { e.imul(p.a, p.b); }, "imul " + std::string(NAME32[p.a]) + ", " + NAME32[p.b]);
  }
  for (Alu op : ALL_ALU) {
    for (const Pair& p : {pairs[0], pairs[1], pairs[2], pairs[3]}) {
      add([op, p](Encoder& e, const Targets&) { e.alu(op, p.a, p.b); },
          "{load} " + alu_name(op) + " " + NAME32[p.a] + ", " + NAME32[p.b]);
    }
  }
  for (Reg r : {RAX, RDX, R12, R15}) {
    add([r](Encoder& e, const Targets&) { e.clear(r); }, "{load} xor " + std::string(NAME32[r]) + ", " + NAME32[r]);
  }

  // ALU with an immediate. A value that fits no byte on a register other
  // than eax/rax is the one form as also writes; the others are decoded.
  for (Alu op : ALL_ALU) {
    const std::string name = alu_name(op);
    add([op](Encoder& e, const Targets&) { e.alu_imm(op, RCX, 0x12345678); }, name + " ecx, 0x12345678");
    add([op](Encoder& e, const Targets&) { e.alu_imm(op, R10, 0x80000000); }, name + " r10d, 0x80000000");
    add([op](Encoder& e, const Targets&) { e.alu_imm(op, RAX, 0x12345678); }, name + " eax, 0x12345678", DECODING);
    add([op](Encoder& e, const Targets&) { e.alu_imm(op, RDX, 1); }, name + " edx, 1", DECODING);
    add([op](Encoder& e, const Targets&) { e.alu_imm(op, R9, 0xffffffff); }, name + " r9d, 0xffffffff", DECODING);

    add([op](Encoder& e, const Targets&) { e.alu_imm8(op, RCX, 127); }, name + " ecx, 127");
    add([op](Encoder& e, const Targets&) { e.alu_imm8(op, RAX, -1); }, name + " eax, -1");
    add([op](Encoder& e, const Targets&) { e.alu_imm8(op, R13, -128); }, name + " r13d, -128");

    add([op](Encoder& e, const Targets&) { e.alu64_imm(op, RCX, 0x12345678); }, name + " rcx, 0x12345678");
    add([op](Encoder& e, const Targets&) { e.alu64_imm(op, R12, 0x80000000); }, name + " r12, -0x80000000");
    add([op](Encoder& e, const Targets&) { e.alu64_imm(op, RAX, 0x7fffffff); }, name + " rax, 0x7fffffff", DECODING);
    add([op](Encoder& e, const Targets&) { e.alu64_imm(op, RSP, 8); }, name + " rsp, 8", DECODING);
    add([op](Encoder& e, const Targets&) { e.alu64_imm8(op, RSP, 8); }, name + " rsp, 8");
    add([op](Encoder& e, const Targets&) { e.alu64_imm8(op, R13, -128); }, name + " r13, -128");
  }

  // Shifts, mul and div.
  for (Shift op : ALL_SHIFTS) {
    const std::string name = shift_name(op);
    add([op](Encoder& e, const Targets&) { e.shift_imm(op, RCX, 5); }, name + " ecx, 5");
    add([op](Encoder& e, const Targets&) { e.shift_imm(op, R11, 31); }, name + " r11d, 31");
    add([op](Encoder& e, const Targets&) { e.shift_imm(op, RAX, 0); }, name + " eax, 0");
    add([op](Encoder& e, const Targets&) { e.shift_imm(op, RDX, 1); }, name + " edx, 1", DECODING);
    add([op](Encoder& e, const Targets&) { e.shift_cl(op, RAX); }, name + " eax, cl");
    add([op](Encoder& e, const Targets&) { e.shift_cl(op, R9); }, name + " r9d, cl");
  }
  for (Reg r : {RCX, RBX, RSI, R9, R15}) {
    add([r](Encoder& e, const Targets&) { e.div(r); }, "div " + std::string(NAME32[r]));
  }

  // Byte registers: from spl up a REX (even an empty one) is what selects
  // spl .. dil rather than ah .. bh.
  for (Cond cc : ALL_CONDS) {
    add([cc](Encoder& e, const Targets&) { e.setcc(cc, RAX); }, "set" + cond_name(cc) + " al");
  }
  for (Reg r : {RBX, RSP, RBP, RSI, RDI, R8, R15}) {
    add([r](Encoder& e, const Targets&) { e.setcc(CC_NE, r); }, "setne " + std::string(NAME8[r]));
  }
  for (const Pair& p : {Pair{RAX, RCX}, Pair{RAX, RSP}, Pair{RDX, RSI}, Pair{RCX, RDI}, Pair{R12, RBP}, Pair{RSI, RBX},
                        Pair{R9, RBX}, Pair{RAX, R10}, Pair{R14, R15}}) {
    add([p](Encoder& e, const Targets&) { e.movzx_byte(p.a, p.b); },
        "movzx " + std::string(NAME32[p.a]) + ", " + NAME8[p.b]);
  }

  for (Reg r : {RCX, RBX, RSP, RSI, RDI, R8, R11, R15}) {  // (as has a shorter form for al)
    add([r](Encoder& e, const Targets&) { e.compare_byte(r, 10); }, "cmp " + std::string(NAME8[r]) + ", 0xa");
  }

  // Immediates into registers.
  for (Reg r : {RAX, RDI, R8, R15}) {
    add([r](Encoder& e, const Targets&) { e.mov_imm(r, 0x12345678); },
        "mov " + std::string(NAME32[r]) + ", 0x12345678");
  }
  add([](Encoder& e, const Targets&) { e.mov_imm(R11, 0); }, "mov r11d, 0");
  // The nops of every length, and a run of them longer than the longest.
  const char* nop_forms[] = {"nop",
                             "xchg ax, ax",
                             "nop dword ptr [rax]",
                             "{disp8} nop dword ptr [rax+0]",
                             "{disp8} nop dword ptr [rax+rax*1+0]",
                             "{disp8} nop word ptr [rax+rax*1+0]",
                             "{disp32} nop dword ptr [rax+0]",
                             "{disp32} nop dword ptr [rax+rax*1+0]",
                             "{disp32} nop word ptr [rax+rax*1+0]"};
  for (std::size_t n = 1; n <= 9; ++n) add([n](Encoder& e, const Targets&) { e.nops(n); }, nop_forms[n - 1]);
  add([](Encoder& e, const Targets&) { e.nops(20); },
      std::string(nop_forms[8]) + "\n" + nop_forms[8] + "\n" + nop_forms[1]);
  add([](Encoder& e, const Targets&) { e.mov_imm(RSI, 0xffffffff); }, "mov esi, 0xffffffff");
  for (Reg r : {RAX, RBX, R11, R15}) {
    add([r](Encoder& e, const Targets&) { e.mov_imm64(r, 0x123456789abcdef0); },
        "movabs " + std::string(NAME64[r]) + ", 0x123456789abcdef0");
  }
  add([](Encoder& e, const Targets&) { e.mov_imm64(RCX, 1); }, "movabs rcx, 1");
  add([](Encoder& e, const Targets&) { e.mov_imm64(R9, ~uint64_t{0}); }, "movabs r9, -1");
  add([](Encoder& e, const Targets&) { e.mov_address(RDX, reinterpret_cast<const void*>(uintptr_t{0x7fff12345678})); },
      "movabs rdx, 0x7fff12345678");

  // memory[base + index]: the SIB byte with every base, REX.X for an index
  // from r8 up, and rbp/r13 as a base with a zero displacement byte.
  struct Indexed {
    Reg reg, base, index;
  };
  const Indexed indexes[] = {{RAX, RCX, RDX}, {R8, RBX, RSI},  {RAX, R9, RCX},  {RDX, RCX, R10},
                             {R15, R13, R12}, {RSI, RBP, RDI}, {RDI, RSP, RAX}, {RCX, R12, R11}};
  for (Size size : ALL_SIZES) {
    for (bool sign : {false, true}) {
      for (const Indexed& x : indexes) {
        const std::string source = size_name(size) + " ptr " + indexed(x.base, x.index, 1);
        const std::string mnemonic = size == DWORD ? "mov" : sign ? "movsx" : "movzx";
        add([=](Encoder& e, const Targets&) { e.load_indexed(size, sign, x.reg, x.base, x.index); },
            mnemonic + " " + NAME32[x.reg] + ", " + source);
      }
    }
  }
  const Indexed stores[] = {{RAX, RCX, RDX}, {RBX, RSI, RDI}, {RSP, RAX, RCX}, {RBP, RDX, RBX}, {RSI, R13, RCX},
                            {RDI, RSP, R12}, {R8, RBP, RAX},  {R15, R12, R9},  {RCX, R10, R14}};
  for (Size size : ALL_SIZES) {
    const char* const* names = size == BYTE ? NAME8 : size == WORD ? NAME16 : NAME32;
    for (const Indexed& x : stores) {
      add([=](Encoder& e, const Targets&) { e.store_indexed(size, x.base, x.index, x.reg); },
          "mov " + size_name(size) + " ptr " + indexed(x.base, x.index, 1) + ", " + names[x.reg]);
    }
    for (const Indexed& x : indexes) {
      add([=](Encoder& e, const Targets&) { e.compare_indexed_zero(size, x.base, x.index); },
          "cmp " + size_name(size) + " ptr " + indexed(x.base, x.index, 1) + ", 0");
      add([=](Encoder& e, const Targets&) { e.compare_indexed_ones(size, x.base, x.index, 0); },
          "cmp " + size_name(size) + " ptr " + indexed(x.base, x.index, 1) + ", -1");
    }
  }
  // memory[base + index + disp] with a 32-bit displacement, a small one
  // too (as would pick a byte for it unless told).
  for (const uint32_t disp : {0x4u, 0xfff4u}) {
    const auto at = [disp](Reg base, Reg index) {
      return "[" + std::string(NAME64[base]) + "+" + NAME64[index] + "*1+" + hex(disp) + "]";
    };
    for (Size size : ALL_SIZES) {
      const char* const* names = size == BYTE ? NAME8 : size == WORD ? NAME16 : NAME32;
      for (const Indexed& x : indexes) {
        const std::string mnemonic = size == DWORD ? "mov" : x.reg % 2 != 0 ? "movsx" : "movzx";
        add([=](Encoder& e, const Targets&) { e.load_indexed(size, x.reg % 2 != 0, x.reg, x.base, x.index, disp); },
            "{disp32} " + mnemonic + " " + NAME32[x.reg] + ", " + size_name(size) + " ptr " + at(x.base, x.index));
        add([=](Encoder& e, const Targets&) { e.compare_indexed_zero(size, x.base, x.index, disp); },
            "{disp32} cmp " + size_name(size) + " ptr " + at(x.base, x.index) + ", 0");
        add([=](Encoder& e, const Targets&) { e.compare_indexed_ones(size, x.base, x.index, disp); },
            "{disp32} cmp " + size_name(size) + " ptr " + at(x.base, x.index) + ", -1");
      }
      for (const Indexed& x : stores) {
        add([=](Encoder& e, const Targets&) { e.store_indexed(size, x.base, x.index, x.reg, disp); },
            "{disp32} mov " + size_name(size) + " ptr " + at(x.base, x.index) + ", " + names[x.reg]);
      }
    }
  }
  // [base + disp32] alone, loads of every width and stores from every
  // register, with the bases that take a SIB byte or a displacement.
  for (Size size : ALL_SIZES) {
    const char* const* names = size == BYTE ? NAME8 : size == WORD ? NAME16 : NAME32;
    for (const Pair& p : {Pair{RAX, RBP}, Pair{RSI, RSP}, Pair{R9, R12}, Pair{RDI, R13}, Pair{RBX, RCX}}) {
      for (const int32_t disp : {-0x10040, 0x20}) {
        const std::string at = size_name(size) + " ptr [" + NAME64[p.b] + (disp < 0 ? "-" : "+") +
                               hex(static_cast<uint32_t>(disp < 0 ? -disp : disp)) + "]";
        for (bool sign : {false, true}) {
          const std::string mnemonic = size == DWORD ? "mov" : sign ? "movsx" : "movzx";
          add([=](Encoder& e, const Targets&) { e.load_at(size, sign, p.a, p.b, disp); },
              "{disp32} " + mnemonic + " " + NAME32[p.a] + ", " + at);
        }
        add([=](Encoder& e, const Targets&) { e.store_at(size, p.b, disp, p.a); },
            "{disp32} mov " + at + ", " + names[p.a]);
      }
    }
  }
  // lea of a 32-bit sum: the byte form and the 32-bit one, negative too,
  // with rsp and r12 (a SIB byte) and rbp and r13 as bases.
  for (const Pair& p : {Pair{RAX, RCX}, Pair{RDI, RSI}, Pair{R8, R11}, Pair{RSI, RSP}, Pair{R10, R12},
                        Pair{R9, RBP}, Pair{RDX, R13}}) {
    for (const int32_t disp : {1, -1, 127, -128, 128, -129, 0x7fff, -0x8000}) {
      add([=](Encoder& e, const Targets&) { e.lea(p.a, p.b, disp); },
          std::string(disp >= -128 && disp <= 127 ? "{disp8}" : "{disp32}") + " lea " + NAME32[p.a] + ", [" +
              NAME64[p.b] + (disp < 0 ? "-" : "+") + hex(static_cast<uint32_t>(disp < 0 ? -disp : disp)) + "]");
    }
  }
  for (const Indexed& x : indexes) {
    add([x](Encoder& e, const Targets&) { e.load64_scaled8(x.reg, x.base, x.index); },
        "mov " + std::string(NAME64[x.reg]) + ", qword ptr " + indexed(x.base, x.index, 8));
  }

  // The stack and indirect control flow.
  for (Reg r : {RAX, RBX, RSP, RBP, R8, R12, R13, R15}) {
    add([r](Encoder& e, const Targets&) { e.push(r); }, "push " + std::string(NAME64[r]));
    add([r](Encoder& e, const Targets&) { e.pop(r); }, "pop " + std::string(NAME64[r]));
  }
  add([](Encoder& e, const Targets&) { e.ret(); }, "ret");
  for (Reg r : {RAX, RSP, R11, R13}) {
    add([r](Encoder& e, const Targets&) { e.jump_reg(r); }, "jmp " + std::string(NAME64[r]));
    add([r](Encoder& e, const Targets&) { e.call_reg(r); }, "call " + std::string(NAME64[r]));
  }

  // rel32 fields: back, ahead, onto the case itself and onto the byte
  // after it. The field is linked after the jump is written, as the block
  // cache does.
  add(
      [](Encoder& e, const Targets& t) {
        uint8_t* field = e.jump();
        e.link(field, t.back);
      },
      "{disp32} jmp back_target");
  add(
      [](Encoder& e, const Targets& t) {
        uint8_t* field = e.jump();
        e.link(field, t.ahead);
      },
      "{disp32} jmp ahead_target");
  add(
      [](Encoder& e, const Targets& t) {
        uint8_t* field = e.jump();
        e.link(field, t.begin);
      },
      "{disp32} jmp @begin");
  add(
      [](Encoder& e, const Targets&) {
        uint8_t* field = e.jump();
        e.link(field, e.here());
      },
      "{disp32} jmp @end");
  for (Cond cc : ALL_CONDS) {
    add(
        [cc](Encoder& e, const Targets& t) {
          uint8_t* field = e.jump_if(cc);
          e.link(field, t.ahead);
        },
        "{disp32} j" + cond_name(cc) + " ahead_target");
  }
  add(
      [](Encoder& e, const Targets& t) {
        uint8_t* field = e.jump_if(CC_E);
        e.link(field, t.back);
      },
      "{disp32} je back_target");
  add(
      [](Encoder& e, const Targets& t) {
        uint8_t* field = e.jump_if(CC_L);
        e.link(field, t.begin);
      },
      "{disp32} jl @begin");
  add([](Encoder& e, const Targets& t) { e.lea_rip(RAX, t.back); }, "lea rax, [rip+back_target]");
  add([](Encoder& e, const Targets& t) { e.lea_rip(R15, t.ahead); }, "lea r15, [rip+ahead_target]");
  add([](Encoder& e, const Targets& t) { e.lea_rip(RCX, t.begin); }, "lea rcx, [rip+@begin]");
  add([](Encoder& e, const Targets&) { e.lea_rip(R12, e.here() + 7); }, "lea r12, [rip+@end]");
  return cases;
}

// ---------------------------------------------------------------------------
// Running binutils.

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    std::error_code error;
    if (fs::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

struct Output {
  int status;
  std::string text;  // standard output and error together
};

Output run(const std::string& command) {
  Output out{-1, ""};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.text.append(chunk, n);
  out.status = pclose(pipe);
  return out;
}

std::string shell_quoted(const std::string& p) { return "'" + p + "'"; }

std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
  std::ostringstream out;
  out << std::hex;
  for (uint8_t b : bytes) out << (b < 16 ? "0" : "") << int{b} << ' ';
  return out.str();
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "x86_encoder_test.XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// One instruction of objdump's listing of a flat binary: its text with the
// spaces between mnemonic and operands squeezed to one.
using Listing = std::map<std::size_t, std::string>;

Listing disassemble(const std::string& objdump, const fs::path& file, std::string& error) {
  const Output out = run(objdump + " -D -b binary -m i386:x86-64 -M intel " + shell_quoted(file));
  Listing listing;
  if (out.status != 0) {
    error = out.text;
    return listing;
  }
  std::istringstream lines(out.text);
  std::string line;
  while (std::getline(lines, line)) {
    // "   1c:\t81 c1 01 00 00 00 \tadd    ecx,0x1"; a long instruction's
    // further bytes come on a line with no text.
    const std::size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    const std::size_t text_tab = line.find('\t', colon + 2);
    if (text_tab == std::string::npos) continue;
    std::size_t address;
    std::istringstream(line.substr(0, colon)) >> std::hex >> address;
    std::istringstream words(line.substr(text_tab + 1));
    std::string word, text;
    while (words >> word) text += (text.empty() ? "" : " ") + word;
    // objdump writes the implied count of the shift-by-one form d1 as "1"
    // and an imm8 count as "0x1".
    if (text.ends_with(",1")) text.insert(text.size() - 1, "0x");
    listing[address] = text;
  }
  return listing;
}

// The instruction at `at` if it is the only one in [at, at + length).
std::string single_instruction(const Listing& listing, std::size_t at, std::size_t length) {
  auto it = listing.find(at);
  if (it == listing.end()) return "(no instruction starts here)";
  auto next = std::next(it);
  if (next != listing.end() && next->first < at + length) return it->second + " (and more instructions)";
  return it->second;
}

constexpr std::size_t CASES_START = 0x100;
constexpr std::size_t AHEAD_TARGET = 0x4000;

TEST(X86Encoder, EncodingsMatchGnuAs) {
  const std::string as = find_program("as");
  if (as.empty()) GTEST_SKIP() << "GNU as is not on PATH (apt-get install binutils)";
  const std::string objcopy = find_program("objcopy"), objdump = find_program("objdump"), nm = find_program("nm");
  ASSERT_FALSE(objcopy.empty() || objdump.empty() || nm.empty()) << "as is here but objcopy, objdump or nm is not";

  const TempFolder folder;
  ASSERT_FALSE(folder.path().empty()) << "no temporary folder";
  const std::vector<Case> cases = encoder_cases();

  std::ostringstream source;
  source << ".intel_syntax noprefix\n.text\nback_target:\n.org " << CASES_START << ", 0xcc\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string begin = "case" + std::to_string(i) + "_begin", end = "case" + std::to_string(i) + "_end";
    source << begin << ":\n"
           << replace_all(replace_all(cases[i].assembly, "@begin", begin), "@end", end) << "\n"
           << end << ":\n";
  }
  source << ".org " << AHEAD_TARGET << ", 0xcc\nahead_target:\nint3\n";
  {
    std::ofstream out(folder.path() / "cases.s");
    out << source.str();
  }
  const Output assembled = run(shell_quoted(as) + " --64 -o " + shell_quoted(folder.path() / "cases.o") + " " +
                               shell_quoted(folder.path() / "cases.s"));
  ASSERT_EQ(assembled.status, 0) << assembled.text;
  const Output copied = run(shell_quoted(objcopy) + " -O binary -j .text " + shell_quoted(folder.path() / "cases.o") +
                            " " + shell_quoted(folder.path() / "cases.bin"));
  ASSERT_EQ(copied.status, 0) << copied.text;
  const Output symbols = run(shell_quoted(nm) + " " + shell_quoted(folder.path() / "cases.o"));
  ASSERT_EQ(symbols.status, 0) << symbols.text;
  const std::vector<uint8_t> text = read_bytes(folder.path() / "cases.bin");
  ASSERT_GT(text.size(), AHEAD_TARGET);

  std::map<std::string, std::size_t> labels;
  std::istringstream lines(symbols.text);
  std::string address, kind, name;
  while (lines >> address >> kind >> name) labels[name] = std::stoull(address, nullptr, 16);
  ASSERT_EQ(labels["ahead_target"], AHEAD_TARGET);

  // Code is addressed in `run` and written at `write`, the second half of
  // the same block, as the block cache does with its two views: every byte
  // must go through the offset, and every rel32 must be counted from `run`.
  std::vector<uint8_t> memory(2 * text.size(), 0xcc);
  uint8_t* const run_view = memory.data();
  uint8_t* const write_view = memory.data() + text.size();
  const std::ptrdiff_t write_offset = write_view - run_view;
  const Targets targets{run_view, run_view + AHEAD_TARGET, nullptr};

  std::vector<uint8_t> decode_ours, decode_theirs;
  struct Decoded {
    std::size_t case_index, ours_at, ours_length, theirs_at, theirs_length;
  };
  std::vector<Decoded> decoded;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto begin = labels.find("case" + std::to_string(i) + "_begin");
    const auto end = labels.find("case" + std::to_string(i) + "_end");
    ASSERT_TRUE(begin != labels.end() && end != labels.end()) << c.assembly;
    const std::vector<uint8_t> theirs(text.begin() + begin->second, text.begin() + end->second);

    Encoder e(run_view + begin->second, write_offset);
    c.emit(e, Targets{targets.back, targets.ahead, run_view + begin->second});
    const std::vector<uint8_t> ours(write_view + begin->second, write_view + (e.here() - run_view));

    if (c.check == BYTES) {
      EXPECT_EQ(hex_bytes(ours), hex_bytes(theirs)) << "case " << i << ": " << c.assembly;
    } else {
      decoded.push_back({i, decode_ours.size(), ours.size(), decode_theirs.size(), theirs.size()});
      decode_ours.insert(decode_ours.end(), ours.begin(), ours.end());
      decode_theirs.insert(decode_theirs.end(), theirs.begin(), theirs.end());
    }
  }
  EXPECT_EQ(std::count(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(text.size()), 0xcc),
            static_cast<std::ptrdiff_t>(text.size()))
      << "bytes written at the run address instead of through the write offset";

  ASSERT_FALSE(decoded.empty());
  write_bytes(folder.path() / "ours.bin", decode_ours);
  write_bytes(folder.path() / "theirs.bin", decode_theirs);
  std::string error;
  const Listing ours = disassemble(objdump, folder.path() / "ours.bin", error);
  ASSERT_TRUE(error.empty()) << error;
  const Listing theirs = disassemble(objdump, folder.path() / "theirs.bin", error);
  ASSERT_TRUE(error.empty()) << error;
  for (const Decoded& d : decoded) {
    const std::string want = single_instruction(theirs, d.theirs_at, d.theirs_length);
    const std::string got = single_instruction(ours, d.ours_at, d.ours_length);
    const std::vector<uint8_t> bytes(decode_ours.begin() + static_cast<std::ptrdiff_t>(d.ours_at),
                                     decode_ours.begin() + static_cast<std::ptrdiff_t>(d.ours_at + d.ours_length));
    EXPECT_EQ(got, want) << "case " << d.case_index << ": " << cases[d.case_index].assembly
                         << "\nours: " << hex_bytes(bytes);
  }
}

}  // namespace
