#include "debugger/debug_console.h"

#include <array>
#include <cstring>
#include <vector>

#include "debugger/breakpoint_commands.h"
#include "debugger/breakpoint_list.h"
#include "debugger/console_input.h"
#include "emulator/executor.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"
#include "runner/free_run.h"
#include "runner/run.h"

namespace {

// Holds a two-letter command; longer words are consumed but not kept.
constexpr std::size_t COMMAND_SIZE = 4;

void print_instruction_line(const Machine& m, int insn_index, uint32_t word) {
  out_message(MessageId::console_instruction_line, opcode_table[static_cast<std::size_t>(insn_index)].mnemonic,
              static_cast<unsigned>(word), static_cast<int32_t>(m.pc));
}

// Where a breakpoint can fire during a run: breakpoints cannot change
// while "ex" runs, so the run tests the list only where it may fire. A
// condition-only breakpoint can start to hold only when one of its
// registers is written, or after the run's first step; an address that
// has only address-and-condition breakpoints needs a stop only when one of
// their conditions holds.
struct BreakpointFilter {
  bool any = false;       // the list is not empty
  bool every_pc = false;  // a condition on register 0 (cleared by every step), or an address past memory
  std::vector<RegisterCondition> conditions;  // those of the condition-only breakpoints
  std::vector<PcCondition> at;                // those of the addresses with conditions only
  StopBits address_bits{};
};

RegisterCondition condition_of(const Breakpoint& b) {
  const uint32_t relations = (b.flags & BP_GT ? REL_GREATER : 0) | (b.flags & BP_LT ? REL_LESS : 0) |
                             (b.flags & BP_EQ ? REL_EQUAL : 0) | (b.flags & BP_NE ? REL_NOT_EQUAL : 0);
  return b.flags & BP_CONST ? RegisterCondition{b.reg_a & 31, b.operand_b, false, (b.flags & BP_SIGNED) != 0, relations}
                            : RegisterCondition{b.reg_a & 31, b.operand_b & 31, true, false, relations};
}

void build_filter(const BreakpointList& list, BreakpointFilter& filter) {
  filter.any = !list.empty();
  filter.every_pc = false;
  filter.conditions.clear();
  filter.at.clear();
  filter.address_bits.fill(0);
  StopBits plain{};  // addresses with a breakpoint that has no condition
  for (const Breakpoint& b : list)
    if ((b.flags & BP_ADDRESS) && !(b.flags & (BP_CONST | BP_REGISTER)) && b.address <= MEMORY_LAST)
      mark_stop(plain, b.address);
  for (const Breakpoint& b : list) {
    const bool has_condition = (b.flags & (BP_CONST | BP_REGISTER)) != 0;
    if (b.flags & BP_ADDRESS) {
      if (b.address > MEMORY_LAST) {
        filter.every_pc = true;
      } else {
        mark_stop(filter.address_bits, b.address);
        if (has_condition && !stop_marked(plain.data(), b.address))
          filter.at.push_back(PcCondition{b.address, condition_of(b)});
      }
      continue;
    }
    if (!has_condition) continue;  // never fires
    const RegisterCondition c = condition_of(b);
    if (c.a == 0 || (c.b_register && c.b == 0)) filter.every_pc = true;
    filter.conditions.push_back(c);
  }
}

// "ex" runs the machine in slices of at most this many steps and looks
// between them whether Ctrl-C asked it to stop (a few milliseconds apart).
constexpr int64_t SLICE_STEPS = int64_t{1} << 20;

// What the run's stop test looks at: the machine, its breakpoints, and
// whether Ctrl-C stopped the run.
struct RunStop {
  const Machine& m;
  const BreakpointList& list;
  bool interrupted;
};

// The run's stop test: a breakpoint first, then Ctrl-C.
int stop_for_breakpoint_or_interrupt(void* context) {
  auto& stop = *static_cast<RunStop*>(context);
  if (check_breakpoints(stop.m, stop.list)) return 1;
  if (interrupt_requested == 0) return 0;
  stop.interrupted = true;
  return 1;
}

// One run as run_steps_watching (or run_steps_every) would make it with
// the machine's step budget, made in slices; Ctrl-C, seen after a slice that was used up
// or at a pc where a breakpoint may fire, ends the run with ER_INTERRUPTED.
// Each slice goes on exactly where the last one stopped (its first step
// runs even on a marked pc, as that pc was tested when the last slice
// reached it), so a run that is not interrupted gives the same output, pc
// and budget as one call.
ExecResult run_in_slices(Machine& m, const BreakpointList& list, const uint64_t* stop_bits, const Watchlist& watch,
                         bool every_pc) {
  RunStop stop{m, list, false};
  const StopTest stop_test{stop_for_breakpoint_or_interrupt, &stop};
  for (;;) {
    const int64_t given = m.step_budgeted && m.step_budget < SLICE_STEPS ? m.step_budget : SLICE_STEPS;
    int64_t slice = given;
    const ExecResult result =
        every_pc ? run_steps_every(m, &slice, stop_test) : run_steps_watching(m, stop_bits, watch, &slice, stop_test);
    if (m.step_budgeted) m.step_budget -= given - slice;
    if (stop.interrupted) return ER_INTERRUPTED;
    if (result != ER_BUDGET || (m.step_budgeted && m.step_budget == 0)) return result;
    if (interrupt_requested != 0) return ER_INTERRUPTED;
  }
}

// "ex": run until a breakpoint fires, a fault, IO_EXIT (result 1) or
// Ctrl-C. The run goes at full speed between the pcs where a breakpoint
// may fire.
int run_until_break(Machine& m, const BreakpointList& list) {
  BreakpointFilter filter;
  build_filter(list, filter);
  // The run asks the list at every pc where a breakpoint may fire and goes
  // on at full speed when none does.
  const uint64_t* stop_bits = filter.any ? filter.address_bits.data() : nullptr;
  interrupt_requested = 0;
  interrupt_catching = 1;
  out_start_timed_flush();
  const ExecResult result =
      run_in_slices(m, list, stop_bits,
                    Watchlist{filter.conditions.data(), filter.conditions.size(), filter.at.data(), filter.at.size()},
                    filter.every_pc);
  out_stop_timed_flush();
  interrupt_catching = 0;
  interrupt_requested = 0;
  if (result == ER_INTERRUPTED) out_message(MessageId::console_interrupted);
  return result == ER_EXIT ? 1 : 0;
}

}  // namespace

void dump_registers(const Machine& m, int insn_index, uint32_t word) {
  print_instruction_line(m, insn_index, word);
  dump_register_lines(m);
}

void dump_register_lines(const Machine& m) {
  out_message(MessageId::console_hi_lo_line, static_cast<int32_t>(m.hi), static_cast<int32_t>(m.lo));
  for (int line = 0; line < 4; ++line) {
    out_text(line == 0 ? "\tRegs:" : "\n\tRegs:");
    for (int r = line * 8; r < line * 8 + 8; ++r)
      out_format(" %d[%d]", r, static_cast<int32_t>(m.regs[static_cast<std::size_t>(r)]));
  }
  out_char('\n');
}

int debug_console(Machine& m, BreakpointList& breakpoints) {
  m.pc = 0;
  for (;;) {
    out_message(MessageId::console_prompt, static_cast<int32_t>(m.pc));
    char command[COMMAND_SIZE];
    int length = read_console_word(command, COMMAND_SIZE);
    if (length < 0) return 1;  // end of input: as "xx"
    if (length != 2) {
      out_message(MessageId::console_unknown_command);
      continue;
    }
    if (std::strcmp(command, "ai") == 0) {
      out_message(MessageId::console_help);
    } else if (std::strcmp(command, "ex") == 0) {
      if (run_until_break(m, breakpoints)) return 1;
    } else if (std::strcmp(command, "ba") == 0) {
      set_address_breakpoint(breakpoints);
    } else if (std::strcmp(command, "bc") == 0) {
      set_condition_breakpoint(breakpoints);
    } else if (std::strcmp(command, "bm") == 0) {
      set_address_condition_breakpoint(breakpoints);
    } else if (std::strcmp(command, "lb") == 0) {
      list_breakpoints(breakpoints);
    } else if (std::strcmp(command, "rb") == 0) {
      remove_breakpoint(breakpoints);
    } else if (std::strcmp(command, "pc") == 0) {
      m.pc = 0;
    } else if (std::strcmp(command, "es") == 0) {
      uint32_t word;
      int insn_index;
      if (!prepare_step(m, &word, &insn_index)) return 0;
      print_instruction_line(m, insn_index, word);
      ExecResult result = execute_instruction(m, insn_index, word);
      if (result == ER_FAULT) return 0;
      if (result == ER_EXIT) return 1;
      check_breakpoints(m, breakpoints);
    } else if (std::strcmp(command, "dr") == 0) {
      // The first parts of a step, without its execution: register 0 is
      // cleared, and a word that cannot be fetched or decoded is reported.
      // With nothing fetched there is no instruction line.
      uint32_t word;
      int insn_index;
      if (prepare_step(m, &word, &insn_index))
        dump_registers(m, insn_index, word);
      else
        dump_register_lines(m);
    } else if (std::strcmp(command, "xx") == 0) {
      return 1;
    } else {
      out_message(MessageId::console_unknown_command);
    }
  }
}
