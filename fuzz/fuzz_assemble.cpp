// Fuzz target: the assembly pass on arbitrary source bytes.
//
// Each input is assembled twice, without and with debug mode. Debug mode
// only adds trace and warning lines, so both passes must agree on the
// result, the memory image, pc and the breakpoints; the lines they share
// must be the same; a pass succeeds exactly when it reports nothing, and a
// failed pass ends with one of the pass's two summary lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assembler/assembler.h"
#include "assembler/assembly_pass.h"
#include "fuzz_source.h"
#include "io/reporter.h"
#include "isa/machine.h"

namespace {

struct PassResult {
  int result;
  std::string output;
  uint32_t pc;
  int32_t breakpoints;
};

PassResult assemble(const char* name, int debug, Machine& machine) {
  fuzz_start(nullptr, 0, static_cast<std::size_t>(-1));
  Reporter reports{};
  reports.debug_mode = debug;
  Assembler as{};
  as.reports = &reports;
  PassResult pass;
  pass.result = assemble_file(as, machine, name);
  pass.output = io_captured_output();
  pass.pc = machine.pc;
  pass.breakpoints = static_cast<int32_t>(as.regs_addresses.size());
  return pass;
}

// The lines of a debug trace that a plain run writes too (no tab prefix).
std::string shared_lines(const std::string& output) {
  std::string kept;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    end = end == std::string::npos ? output.size() : end + 1;
    if (output[start] != '\t') kept.append(output, start, end - start);
    start = end;
  }
  return kept;
}

bool ends_with(const std::string& text, const char* tail) {
  std::size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const char* name = fuzz_source_name(data, size);

  const MachinePtr plain_machine = new_machine();
  const MachinePtr traced_machine = new_machine();
  PassResult plain = assemble(name, 0, *plain_machine);
  PassResult traced = assemble(name, 1, *traced_machine);

  if (plain.result != traced.result || plain.pc != traced.pc || plain.breakpoints != traced.breakpoints) std::abort();
  if (std::memcmp(plain_machine.get(), traced_machine.get(), sizeof(Machine)) != 0) std::abort();
  if (shared_lines(traced.output) != plain.output) std::abort();
  if (plain.result == 1 && !plain.output.empty()) std::abort();
  if (plain.result == 0 && !ends_with(plain.output, "! Errore in lettura token\n") &&
      !ends_with(plain.output, "! Errore in assemblaggio istruzione\n"))
    std::abort();
  return 0;
}
