#include "debugger/breakpoint_list.h"

#include "driver/console_io.h"
#include "emulator/machine.h"

BreakpointList breakpoint_list{};
int32_t breakpoint_count = 0;

namespace {

void print_break(int32_t position) { out_format("BREAK (%d)", position); }

template <typename T>
bool relation_holds(uint32_t flags, T left, T right) {
  return ((flags & BP_GT) && left > right) || ((flags & BP_LT) && left < right) || ((flags & BP_EQ) && left == right) ||
         ((flags & BP_NE) && left != right);
}

}  // namespace

void create_breakpoint_list() {
  breakpoint_list.head = Breakpoint{&breakpoint_list.tail, nullptr, 0, 0, 0, 0};
  breakpoint_list.tail = Breakpoint{nullptr, &breakpoint_list.head, 0, 0, 0, 0};
  breakpoint_count = 0;
}

void add_breakpoint(uint32_t flags, uint32_t address, uint32_t reg_a, uint32_t operand_b) {
  Breakpoint* last = breakpoint_list.tail.prev;
  Breakpoint* record = new Breakpoint{&breakpoint_list.tail, last, flags, address, reg_a, operand_b};
  last->next = record;
  breakpoint_list.tail.prev = record;
  ++breakpoint_count;
}

void remove_breakpoint_at(int32_t position) {
  Breakpoint* record = breakpoint_list.head.next;
  for (int32_t i = 0; i < position; ++i) record = record->next;
  record->prev->next = record->next;
  record->next->prev = record->prev;
  delete record;
  --breakpoint_count;
}

void clear_breakpoints() {
  if (breakpoint_count == 0) return;
  Breakpoint* record = breakpoint_list.head.next;
  while (record != &breakpoint_list.tail) {
    Breakpoint* next = record->next;
    delete record;
    --breakpoint_count;
    record = next;
  }
  create_breakpoint_list();
}

int test_breakpoint(const Breakpoint* breakpoint, int32_t position) {
  uint32_t flags = breakpoint->flags;
  uint32_t left = machine.regs[breakpoint->reg_a & 31];
  bool holds;
  if (flags & BP_CONST) {
    if (flags & BP_SIGNED)
      holds = relation_holds(flags, static_cast<int32_t>(left), static_cast<int32_t>(breakpoint->operand_b));
    else
      holds = relation_holds(flags, left, breakpoint->operand_b);
  } else if (flags & BP_REGISTER) {
    holds = relation_holds(flags, left, machine.regs[breakpoint->operand_b & 31]);
  } else {
    holds = false;
  }
  if (!holds) return 0;
  print_break(position);
  return 1;
}

int check_breakpoints() {
  if (breakpoint_count == 0) return 0;
  int32_t position = 0;
  for (const Breakpoint* b = breakpoint_list.head.next; b != &breakpoint_list.tail; b = b->next, ++position) {
    if (b->flags & BP_ADDRESS) {
      if (machine.pc != b->address) continue;
      if (!(b->flags & (BP_CONST | BP_REGISTER))) {
        print_break(position);
        return 1;
      }
    }
    if (test_breakpoint(b, position)) return 1;
  }
  return 0;
}
