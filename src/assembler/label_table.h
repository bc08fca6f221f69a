// Labels defined so far, in order of entry, with a hash index by name so
// that lookups stay fast in large sources. Names are unique: a label is
// entered only when it is not in the table yet.
#pragma once

#include <cstdint>
#include <vector>

struct LabelEntry {
  char name[12];
  uint32_t address;
};

extern std::vector<LabelEntry> label_table;

// Makes the table empty.
void create_label_table();
// Appends the current token's text at the current pc.
void add_label();
// 1 and the address when the name is in the table, else 0.
int find_label(const char* name, uint32_t* address);
// Drops every entry; the table is empty afterwards.
void clear_labels();
