// Layout of a 32-bit instruction word, shared by the encoder and the
// executor so that both agree by construction:
//
//   31      26 25   21 20   16 15   11 10    6 5       0
//  +----------+-------+-------+-------+-------+---------+
//  |  opcode  |  rs   |  rt   |  rd   | shamt |  funct  |   register format
//  +----------+-------+-------+-------+-------+---------+
//  |  opcode  |  rs   |  rt   |       immediate         |   immediate format
//  +----------+-------+-------+-------------------------+
//  |  opcode  |               target                    |   jump format
//  +----------+-----------------------------------------+
#pragma once

#include <cstdint>

inline constexpr int SHIFT_OPCODE = 26;
inline constexpr int SHIFT_RS = 21;
inline constexpr int SHIFT_RT = 16;
inline constexpr int SHIFT_RD = 11;
inline constexpr int SHIFT_SHAMT = 6;

constexpr uint32_t field_opcode(uint32_t word) { return word >> SHIFT_OPCODE; }
constexpr uint32_t field_rs(uint32_t word) { return (word >> SHIFT_RS) & 31; }
constexpr uint32_t field_rt(uint32_t word) { return (word >> SHIFT_RT) & 31; }
constexpr uint32_t field_rd(uint32_t word) { return (word >> SHIFT_RD) & 31; }
constexpr uint32_t field_shamt(uint32_t word) { return (word >> SHIFT_SHAMT) & 31; }
constexpr uint32_t field_funct(uint32_t word) { return word & 63; }
constexpr uint32_t field_immediate(uint32_t word) { return word & 0xffff; }
constexpr uint32_t field_target(uint32_t word) { return word & 0x3ffffff; }

// immediate sign-extended (simm) and zero-extended (zimm).
constexpr uint32_t field_simm(uint32_t word) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xffff)));
}
constexpr uint32_t field_zimm(uint32_t word) { return word & 0xffff; }

// Field values shifted into place; the caller keeps each value in range.
constexpr uint32_t put_opcode(uint32_t v) { return v << SHIFT_OPCODE; }
constexpr uint32_t put_rs(uint32_t v) { return v << SHIFT_RS; }
constexpr uint32_t put_rt(uint32_t v) { return v << SHIFT_RT; }
constexpr uint32_t put_rd(uint32_t v) { return v << SHIFT_RD; }
constexpr uint32_t put_shamt(uint32_t v) { return v << SHIFT_SHAMT; }
