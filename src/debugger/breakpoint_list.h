// Breakpoints, tested by the debug console after each instruction it runs,
// in order of creation. A breakpoint's only number is its position in the
// list.
#pragma once

#include <cstdint>
#include <vector>

#include "isa/machine.h"

inline constexpr uint32_t BP_ADDRESS = 0x01;   // fires only when pc == address
inline constexpr uint32_t BP_CONST = 0x02;     // reg_a compared with the constant operand_b
inline constexpr uint32_t BP_REGISTER = 0x04;  // reg_a compared with register operand_b
inline constexpr uint32_t BP_EQ = 0x08;
inline constexpr uint32_t BP_NE = 0x10;
inline constexpr uint32_t BP_GT = 0x20;
inline constexpr uint32_t BP_LT = 0x40;
inline constexpr uint32_t BP_SIGNED = 0x80;  // with BP_CONST: signed comparison

struct Breakpoint {
  uint32_t flags;
  uint32_t address;
  uint32_t reg_a;
  uint32_t operand_b;
};

// The console's breakpoints, in order of creation.
using BreakpointList = std::vector<Breakpoint>;

void add_breakpoint(BreakpointList& list, uint32_t flags, uint32_t address, uint32_t reg_a, uint32_t operand_b);
// The caller guarantees 0 <= position < list.size().
void remove_breakpoint_at(BreakpointList& list, int32_t position);
void clear_breakpoints(BreakpointList& list);
// 1 after printing "BREAK (position)" when the condition holds, else 0.
int test_breakpoint(const Machine& m, const Breakpoint* breakpoint, int32_t position);
// 1 when the first breakpoint that fires has printed its BREAK line.
int check_breakpoints(const Machine& m, const BreakpointList& list);
