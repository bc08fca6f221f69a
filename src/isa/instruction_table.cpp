#include "isa/instruction_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// The assembler looks up every word of the source as a mnemonic and as a
// directive, so each table has an index: open addressing over a hash of
// the name, built at compile time from the table itself. A lookup hashes
// the text once and compares it with the names that share its hash's
// slots, the first of them nearly always the only one.
constexpr uint32_t name_hash(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return hash;
}

template <std::size_t Slots>
struct NameIndex {
  static_assert((Slots & (Slots - 1)) == 0, "a power of two");
  std::array<int8_t, Slots> rows{};  // -1: empty

  static constexpr std::size_t first_slot(std::string_view name) { return name_hash(name) & (Slots - 1); }
  static constexpr std::size_t next_slot(std::size_t slot) { return (slot + 1) & (Slots - 1); }

  // Rows go in table order, so that of two rows of one name the first is
  // found, as a scan of the table would.
  template <typename Table, typename Name>
  constexpr NameIndex(const Table& table, Name name) {
    rows.fill(-1);
    for (std::size_t row = 0; row < table.size(); ++row) {
      std::size_t slot = first_slot(name(table[row]));
      while (rows[slot] >= 0) slot = next_slot(slot);
      rows[slot] = static_cast<int8_t>(row);
    }
  }

  template <typename Table, typename Name>
  int find(const Table& table, Name name, std::string_view text) const {
    for (std::size_t slot = first_slot(text); rows[slot] >= 0; slot = next_slot(slot))
      if (name(table[static_cast<std::size_t>(rows[slot])]) == text) return rows[slot];
    return -1;
  }
};

constexpr auto mnemonic_of = [](const OpcodeEntry& e) { return std::string_view(e.mnemonic); };
constexpr auto keyword_of = [](const DirectiveEntry& e) { return std::string_view(e.keyword); };

// At most half full, so that a probe meets an empty slot soon.
constexpr NameIndex<128> mnemonic_index(opcode_table, mnemonic_of);
constexpr NameIndex<16> directive_index(directive_table, keyword_of);
static_assert(2 * OPCODE_COUNT <= 128 && 2 * DIRECTIVE_COUNT <= 16);

}  // namespace

int find_mnemonic(const char* text) { return mnemonic_index.find(opcode_table, mnemonic_of, text); }

int find_directive(const char* text) { return directive_index.find(directive_table, keyword_of, text); }
