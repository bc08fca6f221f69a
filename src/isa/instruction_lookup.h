// Maps an instruction word back to its opcode_table row, through a map
// built from the table at compile time: the decoder of the emulator and
// the disassembler both read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "isa/instruction_table.h"
#include "isa/instruction_word.h"

namespace lookup_detail {

// For each opcode, the selector its rows use (BY_OPCODE for an opcode with
// no row), from the table's selector column.
constexpr std::array<Selector, 64> build_opcode_selectors() {
  std::array<Selector, 64> selectors{};
  selectors.fill(BY_OPCODE);
  for (const OpcodeEntry& e : opcode_table) selectors[static_cast<std::size_t>(e.opcode)] = e.selector;
  return selectors;
}

inline constexpr std::array<Selector, 64> opcode_selectors = build_opcode_selectors();

// decode_key = opcode * 64 + the value of the opcode's selector field.
constexpr uint32_t decode_key(uint32_t word) {
  const uint32_t opcode = field_opcode(word);
  const Selector selector = opcode_selectors[opcode];
  return opcode * 64 + ((word >> selector_shift(selector)) & selector_mask(selector));
}

// Key -> row, built from opcode_table (rows_select_apart: one row a key).
// -1 where no row matches.
constexpr std::array<int8_t, 64 * 64> build_decode_map() {
  std::array<int8_t, 64 * 64> map{};
  map.fill(-1);
  for (int i = 0; i < OPCODE_COUNT; ++i)
    map[decode_key(row_bits(opcode_table[static_cast<std::size_t>(i)]))] = static_cast<int8_t>(i);
  return map;
}

inline constexpr std::array<int8_t, 64 * 64> decode_map = build_decode_map();

}  // namespace lookup_detail

// Row of the word's instruction, or -1 when no row matches. Inline so
// that the run loop decodes without a call.
constexpr int lookup_instruction(uint32_t word) { return lookup_detail::decode_map[lookup_detail::decode_key(word)]; }
