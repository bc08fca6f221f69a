// Labels defined so far, in order of entry, with a hash index by name so
// that lookups stay fast in large sources. Names are unique: a label is
// entered only when it is not in the table yet. The table is the
// Assembler's (label_table and label_index).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

struct Assembler;
struct Machine;

struct LabelEntry {
  char name[12];
  uint32_t address;
};

// Looks names up as views, without making a string for each lookup.
struct LabelNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
// Name -> position in the label table.
using LabelIndex = std::unordered_map<std::string, std::size_t, LabelNameHash, std::equal_to<>>;

// Appends the current token's text at the current pc.
void add_label(Assembler& as, const Machine& m);
// 1 and the address when the name is in the table, else 0.
int find_label(const Assembler& as, const char* name, uint32_t* address);
