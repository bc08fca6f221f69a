#include "debugger/breakpoint_list.h"

#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/machine.h"

namespace {

void print_break(int32_t position) { out_message(MessageId::console_break, position); }

template <typename T>
bool relation_holds(uint32_t flags, T left, T right) {
  // The relation bits are alternatives: BP_GT | BP_EQ with 5 and 5 fails the first test but holds
  // by the third.
  return ((flags & BP_GT) && left > right) || ((flags & BP_LT) && left < right) || ((flags & BP_EQ) && left == right) ||
         ((flags & BP_NE) && left != right);
}

}  // namespace

void add_breakpoint(BreakpointList& list, uint32_t flags, uint32_t address, uint32_t reg_a, uint32_t operand_b) {
  list.push_back(Breakpoint{flags, address, reg_a, operand_b});
}

void remove_breakpoint_at(BreakpointList& list, int32_t position) { list.erase(list.begin() + position); }

void clear_breakpoints(BreakpointList& list) { list.clear(); }

int test_breakpoint(const Machine& m, const Breakpoint* breakpoint, int32_t position) {
  uint32_t flags = breakpoint->flags;
  uint32_t left = m.regs[breakpoint->reg_a & 31];
  bool holds;
  if (flags & BP_CONST) {
    if (flags & BP_SIGNED)
      holds = relation_holds(flags, static_cast<int32_t>(left), static_cast<int32_t>(breakpoint->operand_b));
    else
      holds = relation_holds(flags, left, breakpoint->operand_b);
  } else if (flags & BP_REGISTER) {
    holds = relation_holds(flags, left, m.regs[breakpoint->operand_b & 31]);
  } else {
    holds = false;
  }
  if (!holds) return 0;
  print_break(position);
  return 1;
}

int check_breakpoints(const Machine& m, const BreakpointList& list) {
  int32_t position = 0;
  for (const Breakpoint& b : list) {
    if (b.flags & BP_ADDRESS) {
      if (m.pc != b.address) {
        ++position;
        continue;
      }
      if (!(b.flags & (BP_CONST | BP_REGISTER))) {
        print_break(position);
        return 1;
      }
    }
    if (test_breakpoint(m, &b, position)) return 1;
    ++position;
  }
  return 0;
}
