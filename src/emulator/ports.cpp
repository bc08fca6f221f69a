#include "emulator/ports.h"

#include "emulator/row_semantics.h"
#include "io/console_io.h"
#include "io/reporter.h"

namespace executor_detail {

[[gnu::noinline, gnu::cold]] ExecResult fault(Machine& m, FaultKind kind, uint32_t pc, uint32_t address) {
  m.last_fault = FaultRecord{kind, pc, address};
  report(reports_to(m.reports), MessageId::out_of_memory);
  return ER_FAULT;
}

[[gnu::noinline, gnu::cold]] void tell(const Machine& m, RunEventKind kind, uint32_t pc, uint32_t address,
                                       uint32_t value) {
  if (m.run_event_hook != nullptr) m.run_event_hook(m.run_event_context, kind, pc, address, value);
}

// IO_GET_INT: a decimal integer as "%d" reads it; no number gives 0, and a
// number beyond 32 bits keeps its low 32 bits. *ended tells that there was
// no number because the input had ended.
uint32_t read_input_integer(Machine& m, bool* ended) {
  InputStream& in = input_or_standard(m.input);
  uint32_t value;
  bool too_big;
  if (in_read_decimal(in, &value, &too_big)) return value;
  *ended = in_peek(in) < 0;  // the reading stopped at the end, not at another character
  return 0;
}

[[gnu::noinline]] ExecResult load_high(Machine& m, uint32_t address, uint32_t& target, uint32_t width, Extend extend,
                                       uint32_t insn_pc) {
  if (address > MEMORY_LAST) return fault(m, FK_LOAD, insn_pc, address);
  switch (address) {
    case IO_GET_CHAR: {
      InputStream& in = input_or_standard(m.input);
      if (m.input_waits && in_peek(in) < 0) return ER_INPUT_WANTED;
      int c = in_char(in);
      target = c < 0 ? 0xffffffffu : static_cast<uint32_t>(c);
      if (c < 0) tell(m, RE_INPUT_ENDED, insn_pc, address, target);
      return ER_CONTINUE;
    }
    case IO_GET_INT: {
      // The blanks before a number are skipped by the read anyway.
      if (m.input_waits && in_skip_blank_space(input_or_standard(m.input)) < 0) return ER_INPUT_WANTED;
      bool ended = false;
      target = read_input_integer(m, &ended);
      if (ended) tell(m, RE_INPUT_ENDED, insn_pc, address, 0);
      return ER_CONTINUE;
    }
    case IO_EXIT:
      return ER_EXIT;
    default:
      break;
  }
  if (address + width - 1 > MEMORY_LAST) return fault(m, FK_LOAD, insn_pc, address);  // would run past the end
  load_memory(m, address, target, width, extend);
  if (address == IO_PUT_INT || address == IO_PUT_CHAR) tell(m, RE_LOAD_OUTPUT_PORT, insn_pc, address, target);
  return ER_CONTINUE;
}

[[gnu::noinline]] ExecResult store_high(Machine& m, uint32_t address, uint32_t value, uint32_t width,
                                        uint32_t insn_pc) {
  switch (store_goes(address, width)) {
    case StoreGoes::outside:
      return fault(m, FK_STORE, insn_pc, address);
    case StoreGoes::port:
      if (address == IO_PUT_INT)
        out_int(output_or_standard(m.output), static_cast<int32_t>(value));
      else if ((value & 0xff) != 0)
        out_char(output_or_standard(m.output), static_cast<char>(value & 0xff));
      return ER_CONTINUE;
    case StoreGoes::exit:
      return ER_EXIT;
    case StoreGoes::memory:
      break;
  }
  store_memory(m, address, value, width);
  if (address >= IO_PUT_INT) tell(m, RE_STORE_INPUT_PORT, insn_pc, address, width);  // IO_GET_INT or IO_GET_CHAR
  return ER_CONTINUE;
}

}  // namespace executor_detail

using namespace executor_detail;

int port_load(Machine& m, uint32_t address, uint32_t rt, uint32_t pc) noexcept {
  if (address != IO_GET_CHAR && address != IO_GET_INT) return 0;
  load_high(m, address, m.regs[rt], 4, Extend::none, pc);  // a port: neither the width nor a fault
  return 1;
}

int port_store(Machine& m, uint32_t address, uint32_t value) noexcept {
  if (store_goes(address, 4) != StoreGoes::port) return 0;
  store_high(m, address, value, 4, 0);
  return 1;
}
