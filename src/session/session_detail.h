// What debug_session.cpp and reverse_execution.cpp share of the session's
// reading of instruction words; not for the front ends.
#pragma once

#include <cstdint>
#include <optional>

struct Machine;

namespace session::detail {

// jal, jalr, bgezal: the rows that link and go elsewhere.
bool word_is_call(uint32_t word);
// The registers (bit N for $N, REG_HI, REG_LO) the word may change.
uint64_t word_writes(uint32_t word);
// Where a call about to run at pc goes, when it does.
std::optional<uint32_t> word_call_target(const Machine& machine, uint32_t pc, uint32_t word);
// Drops translated blocks, keeping the translator's setting.
void forget_translations(Machine& machine);
// A register by the session's numbering, from the machine.
uint32_t register_now(const Machine& machine, int reg);

}  // namespace session::detail
