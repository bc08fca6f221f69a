#include "assembler/label_table.h"
#include "assembler/target_machine.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "assembler/token.h"
#include "isa/machine.h"

std::vector<LabelEntry> label_table;

namespace {
// Looks names up as views, without making a string for each lookup.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
// Name -> position in label_table.
std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> label_index;
}  // namespace

void create_label_table() {
  label_table.clear();
  label_index.clear();
}

void add_label() {
  LabelEntry entry{};
  std::memcpy(entry.name, token.text, sizeof entry.name);
  entry.name[sizeof entry.name - 1] = '\0';
  entry.address = (*target_machine).pc;
  label_index.emplace(std::string(entry.name), label_table.size());
  label_table.push_back(entry);
}

int find_label(const char* name, uint32_t* address) {
  if (label_table.empty()) return 0;
  auto found = label_index.find(std::string_view(name));
  if (found == label_index.end()) return 0;
  *address = label_table[found->second].address;
  return 1;
}

void clear_labels() { create_label_table(); }
