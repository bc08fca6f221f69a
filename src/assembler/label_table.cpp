#include "assembler/label_table.h"

#include <cstring>

#include "assembler/assembler.h"
#include "isa/machine.h"

void add_label(Assembler& as, const Machine& m) {
  LabelEntry entry{};
  std::memcpy(entry.name, as.token.text, sizeof entry.name);
  entry.name[sizeof entry.name - 1] = '\0';
  entry.address = m.pc;
  as.label_index.emplace(std::string(entry.name), as.label_table.size());
  as.label_table.push_back(entry);
}

int find_label(const Assembler& as, const char* name, uint32_t* address) {
  if (as.label_table.empty()) return 0;
  auto found = as.label_index.find(std::string_view(name));
  if (found == as.label_index.end()) return 0;
  *address = as.label_table[found->second].address;
  return 1;
}
