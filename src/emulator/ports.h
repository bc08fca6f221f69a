// The interpreter's slow paths: a fault and its report, what a run does
// to no effect told to the machine's hook, and the loads and stores at the
// top of memory, where the console ports are.
#pragma once

#include <cstdint>

#include "emulator/executor.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"

namespace executor_detail {

// Records the fault and reports "Accesso fuori memoria".
ExecResult fault(Machine& m, FaultKind kind, uint32_t pc, uint32_t address);

// Calls the machine's run event hook, if it has one.
void tell(const Machine& m, RunEventKind kind, uint32_t pc, uint32_t address, uint32_t value);

// A load at IO_PUT_INT or above: a port, the end of memory, or outside it.
// insn_pc is the address of the load, for a fault.
ExecResult load_high(Machine& m, uint32_t address, uint32_t& target, uint32_t width, Extend extend, uint32_t insn_pc);

// A store at IO_PUT_INT or above; insn_pc is its address, for a fault.
ExecResult store_high(Machine& m, uint32_t address, uint32_t value, uint32_t width, uint32_t insn_pc);

}  // namespace executor_detail
