// Labels defined so far, in order of entry: a doubly linked list between
// two sentinels, with a hash index beside it so that lookups stay fast in
// large sources (names are unique, so the index finds what a walk finds).
#pragma once

#include <cstdint>

struct LabelEntry {
  LabelEntry* next;
  LabelEntry* prev;
  char name[12];
  uint32_t address;
};

struct LabelTable {
  LabelEntry head;  // sentinel before the first entry
  LabelEntry tail;  // sentinel after the last entry
};

extern LabelTable label_table;
extern int32_t label_count;

// Makes the empty table (the two sentinels linked to each other).
void create_label_table();
// Appends the current token's text at the current pc.
void add_label();
// 1 and the address when the name is in the table, else 0.
int find_label(const char* name, uint32_t* address);
// Frees every entry; the table is empty afterwards.
void clear_labels();
