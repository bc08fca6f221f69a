// The console's "ex" runs the machine in slices (so that Ctrl-C can stop
// it); a run that is not interrupted must end exactly as one run_steps call
// with the same budget and breakpoints: same pc, registers and budget left,
// and a fault on the last step of a slice still ends the run.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "debugger/breakpoint_list.h"
#include "debugger/debug_console.h"
#include "emulator/executor.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"
#include "runner/free_run.h"
#include "runner/run.h"
#include "test_fixture.h"
#include "test_machine.h"

namespace {

using ConsoleRun = ToolStateTest;

constexpr uint32_t ORI = 0x0d, LUI = 0x0f, ADDI = 0x08, BEQ = 0x04, BNE = 0x05, LW = 0x23;
constexpr int64_t SLICE = int64_t{1} << 20;  // the console's slice

void load(const std::vector<uint32_t>& words) {
  zero_machine();
  for (uint32_t i = 0; i < words.size(); ++i) write_word(machine, 4 * i, words[i]);
}

struct Outcome {
  ExecResult result;
  uint32_t pc;
  std::array<uint32_t, 32> regs;
  int64_t budget;
};

// One run_steps call from pc 0, as "ex" would make it without slices.
Outcome direct_run(const std::vector<uint32_t>& words, int64_t budget) {
  load(words);
  io_use_memory(nullptr, 0);
  StopBits bits{};
  bool every = false;
  for (const Breakpoint& b : breakpoint_list) {
    if (b.flags & BP_ADDRESS)
      mark_stop(bits, b.address);
    else
      every = true;
  }
  const uint64_t* stop_bits = breakpoint_list.empty() ? nullptr : bits.data();
  const StopTest test{[](void*) { return check_breakpoints(machine, breakpoint_list); }};
  const ExecResult result = every ? run_steps_every(machine, &budget, test)
                                  : run_steps(machine, stop_bits, &budget, stop_bits ? test : nullptr);
  return Outcome{result, machine.pc, machine.regs, budget};
}

// "ex" then "xx" at the console; its output in *output.
Outcome console_run(const std::vector<uint32_t>& words, int64_t budget, std::string* output) {
  load(words);
  static const std::string commands = "ex\nxx\n";
  io_use_memory(commands.data(), commands.size());
  set_step_budget(machine, budget);
  debug_console(machine, breakpoint_list);
  *output = io_captured_output();
  const Outcome outcome{ER_CONTINUE, machine.pc, machine.regs, machine.step_budgeted ? machine.step_budget : -1};
  set_step_budget(machine, -1);
  return outcome;
}

// addi $1, $1, 1 and a branch back: $1 counts every second step.
const std::vector<uint32_t> endless = {
    put_opcode(ADDI) | put_rs(1) | put_rt(1) | 1,  // 0: addi $1, $1, 1
    put_opcode(BEQ) | 0xfffe,                      // 4: beq $0, $0, 0
};

enum Watch { NONE, UNREACHED_ADDRESS, CONDITION, ADDRESS_AND_CONDITION };

void set_breakpoints(Watch watch) {
  breakpoint_list.clear();
  constexpr uint32_t count = 1500000;  // $1 gets there after some 3 million steps
  if (watch == UNREACHED_ADDRESS) add_breakpoint(breakpoint_list, BP_ADDRESS, 400, 0, 0);
  if (watch == CONDITION) add_breakpoint(breakpoint_list, BP_CONST | BP_EQ, 0, 1, count);
  if (watch == ADDRESS_AND_CONDITION) add_breakpoint(breakpoint_list, BP_ADDRESS | BP_CONST | BP_EQ, 4, 1, count);
}

TEST_F(ConsoleRun, SlicesEndWhereOneRunEnds) {
  const int64_t budgets[] = {0, 1, SLICE - 1, SLICE, SLICE + 1, 3 * SLICE + 7, 5000000, -1};
  for (const int translate : {1, 0}) {
    for (const Watch watch : {NONE, UNREACHED_ADDRESS, CONDITION, ADDRESS_AND_CONDITION}) {
      for (const int64_t budget : budgets) {
        if (budget < 0 && (watch == NONE || watch == UNREACHED_ADDRESS)) continue;  // would never end
        machine.interpret_only = !translate;
        set_breakpoints(watch);
        const Outcome want = direct_run(endless, budget);
        std::string output;
        const Outcome got = console_run(endless, budget, &output);
        const std::string where = "translate " + std::to_string(translate) + " watch " + std::to_string(watch) +
                                  " budget " + std::to_string(budget);
        EXPECT_EQ(got.pc, want.pc) << where;
        EXPECT_EQ(got.regs, want.regs) << where;
        EXPECT_EQ(got.budget, want.budget) << where;
        EXPECT_EQ(output.find("Esecuzione interrotta"), std::string::npos) << where;
        if (HasFailure()) return;
      }
    }
  }
}

// A load outside memory as the step numbered `step`: a fault that lands on
// the last step of a slice (its budget used up too) must end the run, not
// be taken for the end of the slice.
std::vector<uint32_t> fault_at_step(int64_t step) {
  const uint32_t extra = static_cast<uint32_t>((step - 4) % 2);  // a leading step when the count is odd
  const uint32_t turns = static_cast<uint32_t>((step - 4 - extra) / 2);
  std::vector<uint32_t> words(extra, put_opcode(ORI) | put_rt(6));              // ori $6, $0, 0
  words.push_back(put_opcode(LUI) | put_rt(2) | turns >> 16);                   // lui $2, upper half
  words.push_back(put_opcode(ORI) | put_rs(2) | put_rt(2) | (turns & 0xffff));  // ori $2, $2, lower half
  words.push_back(put_opcode(ORI) | put_rt(5) | 1);                             // ori $5, $0, 1
  words.push_back(put_opcode(ADDI) | put_rs(1) | put_rt(1) | 1);                // addi $1, $1, 1
  words.push_back(put_opcode(BNE) | put_rs(1) | put_rt(2) | 0xfffe);            // bne $1, $2, back
  words.push_back(put_opcode(LW) | put_rs(5) | put_rt(3) | 0xffff);             // lw $3, &ffff($5): &10000
  words.push_back(put_opcode(ADDI) | put_rs(4) | put_rt(4) | 1);                // addi $4, $4, 1: never
  words.push_back(put_opcode(LW) | 0xffff);                                     // lw $0, &ffff($0)
  return words;
}

TEST_F(ConsoleRun, FaultOnTheLastStepOfASliceEndsTheRun) {
  for (const int translate : {1, 0}) {
    for (const int64_t step : {SLICE - 1, SLICE, SLICE + 1, 2 * SLICE}) {
      machine.interpret_only = !translate;
      machine.reports = &debug_reporter;
      breakpoint_list.clear();
      const std::vector<uint32_t> words = fault_at_step(step);
      const Outcome want = direct_run(words, int64_t{1} << 40);
      ASSERT_EQ(want.result, ER_FAULT);
      ASSERT_EQ((int64_t{1} << 40) - want.budget, step) << "the program faults at another step";
      std::string output;
      const Outcome got = console_run(words, -1, &output);
      const std::string where = "translate " + std::to_string(translate) + " step " + std::to_string(step);
      EXPECT_EQ(got.pc, want.pc) << where;
      EXPECT_EQ(got.regs, want.regs) << where;
      EXPECT_NE(output.find("\tW Accesso fuori memoria\n\n[" + std::to_string(want.pc) + "] 'ai' per guida> "),
                std::string::npos)
          << where;
    }
  }
}

}  // namespace
