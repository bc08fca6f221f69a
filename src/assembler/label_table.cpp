#include "assembler/label_table.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "assembler/token.h"
#include "emulator/machine.h"

LabelTable label_table{};
int32_t label_count = 0;

namespace {
// Name -> entry; the views point into the entries' own name fields.
std::unordered_map<std::string_view, LabelEntry*> label_index;
}  // namespace

void create_label_table() {
  label_table.head.next = &label_table.tail;
  label_table.head.prev = nullptr;
  label_table.tail.prev = &label_table.head;
  label_table.tail.next = nullptr;
  label_count = 0;
  label_index.clear();
}

void add_label() {
  LabelEntry* entry = new LabelEntry{};
  std::memcpy(entry->name, token.text, sizeof entry->name);
  entry->name[sizeof entry->name - 1] = '\0';
  entry->address = machine.pc;
  entry->next = &label_table.tail;
  entry->prev = label_table.tail.prev;
  label_table.tail.prev->next = entry;
  label_table.tail.prev = entry;
  ++label_count;
  label_index.emplace(std::string_view(entry->name), entry);
}

int find_label(const char* name, uint32_t* address) {
  if (label_count == 0) return 0;
  auto found = label_index.find(std::string_view(name));
  if (found == label_index.end()) return 0;
  *address = found->second->address;
  return 1;
}

void clear_labels() {
  LabelEntry* entry = label_table.head.next;
  while (entry != nullptr && entry != &label_table.tail) {
    LabelEntry* next = entry->next;
    delete entry;
    entry = next;
  }
  create_label_table();
}
