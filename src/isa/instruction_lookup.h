// Maps an instruction word back to its opcode_table row, through a map
// built from the table at compile time: the decoder of the emulator and
// the disassembler both read it.
#pragma once

#include <array>
#include <cstdint>

#include "isa/instruction_table.h"
#include "isa/instruction_word.h"

namespace lookup_detail {

// decode_key = opcode * 64 + selector: funct for opcode 0, rt for opcode 1.
constexpr uint32_t decode_key(uint32_t word) {
  uint32_t opcode = field_opcode(word);
  uint32_t selector = opcode == 0 ? field_funct(word) : opcode == 1 ? field_rt(word) : 0;
  return opcode * 64 + selector;
}

// Key -> row, built from opcode_table; the first row in table order wins,
// as in a walk of the table. -1 where no row matches.
constexpr std::array<int8_t, 64 * 64> build_decode_map() {
  std::array<int8_t, 64 * 64> map{};
  for (auto& row : map) row = -1;
  for (int i = OPCODE_COUNT - 1; i >= 0; --i) {
    const OpcodeEntry& e = opcode_table[static_cast<std::size_t>(i)];
    map[static_cast<std::size_t>(e.opcode * 64 + e.subcode)] = static_cast<int8_t>(i);
  }
  return map;
}

inline constexpr std::array<int8_t, 64 * 64> decode_map = build_decode_map();

}  // namespace lookup_detail

// Row of the word's instruction, or -1 when no row matches. Inline so
// that the run loop decodes without a call.
constexpr int lookup_instruction(uint32_t word) { return lookup_detail::decode_map[lookup_detail::decode_key(word)]; }
