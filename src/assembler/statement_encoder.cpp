#include "assembler/statement_encoder.h"

#include <array>
#include <cstdint>
#include <string>

#include "assembler/assembler.h"
#include "assembler/directives.h"
#include "assembler/forward_reference.h"
#include "assembler/source_map.h"
#include "assembler/token.h"
#include "assembler/token_reader.h"
#include "io/reporter.h"
#include "isa/instruction_table.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"

namespace {

constexpr const char* parameter_trace[] = {" Parametro 1", " Parametro 2", " Parametro 3"};

// How many operand tokens an operand group takes (a displacement and its
// base are two).
int operand_tokens(OperandGroup group) {
  switch (group) {
    case OG_REGISTER_JUMP:
    case OG_MOVE_FROM:
    case OG_JUMP:
      return 1;
    case OG_MULTIPLY_DIVIDE:
    case OG_LOAD_UPPER:
    case OG_ZERO_BRANCH:
      return 2;
    default:
      return 3;
  }
}

int read_operand(Assembler& as, Machine& m, SourceFile& source) {
  // A token that was read counts, also one of the wrong kind; a separator
  // with nothing before it does not.
  const uint64_t end_before = source.token_end;
  const int read = read_token(as, m, source);
  if (read || source.token_end != end_before) ++as.operand_tokens_read;
  return read;
}

// Reads a register operand, traces it and adds it at the field's shift.
int register_operand(Assembler& as, Machine& m, SourceFile& source, int position, int shift) {
  if (!read_operand(as, m, source)) return 0;
  if (as.token.kind != TK_REGISTER) {
    place_missing_operand(as, source);
    report(as, MessageId::expected_register);
    return 0;
  }
  trace_token(as, parameter_trace[position]);
  as.machine_word += static_cast<uint32_t>(as.token.value) << shift;
  return 1;
}

// Reads a constant operand (lui, shift amounts) and traces it before any
// range check.
int constant_operand(Assembler& as, Machine& m, SourceFile& source, int position) {
  if (!read_operand(as, m, source)) return 0;
  if (as.token.kind != TK_CONSTANT) {
    place_missing_operand(as, source);
    report(as, MessageId::expected_constant);
    return 0;
  }
  trace_token(as, parameter_trace[position]);
  return 1;
}

// The value of the label named by the current token, stored in the token.
int label_value(Assembler& as, Machine& m, SourceFile& source) {
  const uint64_t used_at = as.token.start;
  const uint64_t use_end = source.token_end;
  if (as.source_map_enabled) as.source_map.uses.push_back(LabelUse{as.token.text, used_at});
  const std::string name = as.token.text;
  uint32_t address;
  if (!resolve_label(as, m, source, &address)) {
    uint64_t defined_at;
    if (as.source_map_enabled && as.token.kind == TK_DIRECTIVE && as.token.value == DK_END &&
        find_definition_after_end(source, name.c_str(), &defined_at))
      warn_at(as, defined_at, MessageId::label_after_end, {name});
    if (as.source_map_enabled) {
      // A scan that ended at an error rather than at "end" never learnt
      // whether the label exists: front ends report that error instead.
      as.source_map.scan_stopped = !(as.token.kind == TK_DIRECTIVE && as.token.value == DK_END);
      as.source_map.scan_label = name;
      as.source_map.scan_use = used_at;
      if (as.source_map.skipped_labels.count(name) != 0) unsure_after_skip(as);
    }
    as.token.start = used_at;  // the fault is the operand, wherever the scan stopped
    source.token_end = use_end;
    report(as, MessageId::label_not_found);
    return 0;
  }
  as.token.value = static_cast<int32_t>(address);
  return 1;
}

// Reads a constant-or-label operand; 1 with *is_label telling which.
int constant_or_label_operand(Assembler& as, Machine& m, SourceFile& source, bool* is_label) {
  if (!read_operand(as, m, source)) return 0;
  if (as.token.kind == TK_CONSTANT) {
    *is_label = false;
    return 1;
  }
  if (as.token.kind == TK_NAME) {
    *is_label = true;
    return label_value(as, m, source);
  }
  place_missing_operand(as, source);
  report(as, MessageId::expected_constant_or_label_operand);
  return 0;
}

int too_large(Assembler& as) {
  report(as, MessageId::constant_too_large);
  return 0;
}

// Immediate operand of the immediate groups (unsigned or signed 16 bits).
int immediate_operand(Assembler& as, Machine& m, SourceFile& source, int position, bool is_signed) {
  bool is_label;
  if (!constant_or_label_operand(as, m, source, &is_label)) return 0;
  int32_t value = as.token.value;
  if (is_signed ? (value < -32768 || value > 32767) : static_cast<uint32_t>(value) > 0xffff) {
    if (is_label) unsure_after_skip(as);  // a label's address depends on the pc
    return too_large(as);
  }
  trace_token(as, parameter_trace[position]);
  as.machine_word += static_cast<uint32_t>(value) & 0xffff;
  return 1;
}

// Branch target: a label lands on the label, a constant K on K + 4.
int branch_operand(Assembler& as, Machine& m, SourceFile& source, int position) {
  bool is_label;
  if (!constant_or_label_operand(as, m, source, &is_label)) return 0;
  uint32_t target = static_cast<uint32_t>(as.token.value);
  if (is_label) target -= 4;
  if (!is_label && as.source_map_enabled)
    warn_at(as, as.token.start, MessageId::branch_to_constant, {as.token.text, std::to_string(target + 4)});
  int32_t offset = static_cast<int32_t>(target - m.pc) >> 2;  // rounds toward minus infinity
  as.token.value = offset;
  if (offset < -32768 || offset > 32767) {
    unsure_after_skip(as);  // the offset depends on the pc
    return too_large(as);
  }
  trace_token(as, parameter_trace[position]);
  as.machine_word += static_cast<uint32_t>(offset) & 0xffff;
  return 1;
}

int jump_operand(Assembler& as, Machine& m, SourceFile& source) {
  bool is_label;
  if (!constant_or_label_operand(as, m, source, &is_label)) return 0;
  uint32_t target = static_cast<uint32_t>(as.token.value) >> 2;
  as.token.value = static_cast<int32_t>(target);
  if (target > 0x3ffffff) {
    if (is_label) unsure_after_skip(as);
    return too_large(as);
  }
  trace_token(as, parameter_trace[0]);
  as.machine_word += target;
  return 1;
}

// k(b) of a load or store: a displacement constant or a label, then the
// base register.
int displacement_operands(Assembler& as, Machine& m, SourceFile& source) {
  if (!read_operand(as, m, source)) return 0;
  if (as.token.kind == TK_DISPLACEMENT) {
    trace_token(as, parameter_trace[1]);
    if (static_cast<uint32_t>(as.token.value) > 0xffff) {
      report(as, MessageId::displacement_too_large);
      return 0;
    }
    as.machine_word += static_cast<uint32_t>(as.token.value);
  } else if (as.token.kind == TK_NAME) {
    trace_token(as, parameter_trace[1]);  // shows the value the token still held
    if (!label_value(as, m, source)) return 0;
    as.machine_word += static_cast<uint32_t>(as.token.value);  // a label's address is not range-checked
  } else {
    place_missing_operand(as, source);
    report(as, MessageId::expected_displacement);
    return 0;
  }
  if (!read_operand(as, m, source)) return 0;
  if (as.token.kind != TK_BASE_REGISTER) {
    place_missing_operand(as, source);
    report(as, MessageId::expected_displacement_register);
    return 0;
  }
  trace_token(as, parameter_trace[2]);
  as.machine_word += put_rs(static_cast<uint32_t>(as.token.value));
  return 1;
}

int operands(Assembler& as, Machine& m, SourceFile& source, OperandGroup group) {
  switch (group) {
    case OG_THREE_REGISTERS:
      return register_operand(as, m, source, 0, SHIFT_RD) && register_operand(as, m, source, 1, SHIFT_RT) &&
             register_operand(as, m, source, 2, SHIFT_RS);
    case OG_VARIABLE_SHIFT:
      return register_operand(as, m, source, 0, SHIFT_RD) && register_operand(as, m, source, 1, SHIFT_RS) &&
             register_operand(as, m, source, 2, SHIFT_RT);
    case OG_CONSTANT_SHIFT:
      if (!register_operand(as, m, source, 0, SHIFT_RD) || !register_operand(as, m, source, 1, SHIFT_RT) ||
          !constant_operand(as, m, source, 2))
        return 0;
      if (static_cast<uint32_t>(as.token.value) > 31) return too_large(as);
      as.machine_word += put_shamt(static_cast<uint32_t>(as.token.value));
      return 1;
    case OG_MULTIPLY_DIVIDE:
      return register_operand(as, m, source, 0, SHIFT_RS) && register_operand(as, m, source, 1, SHIFT_RT);
    case OG_REGISTER_JUMP:
      return register_operand(as, m, source, 0, SHIFT_RS);
    case OG_MOVE_FROM:
      return register_operand(as, m, source, 0, SHIFT_RD);
    case OG_UNSIGNED_IMMEDIATE:
    case OG_SIGNED_IMMEDIATE:
      return register_operand(as, m, source, 0, SHIFT_RT) && register_operand(as, m, source, 1, SHIFT_RS) &&
             immediate_operand(as, m, source, 2, group == OG_SIGNED_IMMEDIATE);
    case OG_LOAD_UPPER:
      if (!register_operand(as, m, source, 0, SHIFT_RT) || !constant_operand(as, m, source, 1)) return 0;
      if (static_cast<uint32_t>(as.token.value) > 0xffff) return too_large(as);
      as.machine_word += static_cast<uint32_t>(as.token.value);
      return 1;
    case OG_COMPARE_BRANCH:
      return register_operand(as, m, source, 0, SHIFT_RS) && register_operand(as, m, source, 1, SHIFT_RT) &&
             branch_operand(as, m, source, 2);
    case OG_ZERO_BRANCH:
      return register_operand(as, m, source, 0, SHIFT_RS) && branch_operand(as, m, source, 1);
    case OG_LOAD_STORE:
      return register_operand(as, m, source, 0, SHIFT_RT) && displacement_operands(as, m, source);
    case OG_JUMP:
      return jump_operand(as, m, source);
  }
  return 0;
}

int encode_instruction(Assembler& as, Machine& m, SourceFile& source) {
  if (m.pc % 4 != 0) {
    unsure_after_skip(as);
    report(as, MessageId::code_not_aligned);
    return 0;
  }
  trace_token(as, " Istruzione");
  const int insn_index = as.token.value;
  const OpcodeEntry& row = opcode_table[static_cast<std::size_t>(insn_index)];
  as.machine_word = row_bits(row);
  as.operand_tokens_read = 0;
  if (!operands(as, m, source, row.operands)) {
    // Operands not read yet may stand on the lines that follow.
    if (as.source_map_enabled) as.source_map.operands_left = operand_tokens(row.operands) - as.operand_tokens_read;
    return 0;
  }
  trace_code(as, m, " Codice Macchina");
  if (m.pc >= MEMORY_SIZE - 4) {
    unsure_after_skip(as);
    report(as, MessageId::program_too_large);
    return 0;
  }
  write_word(m, m.pc, as.machine_word);
  m.pc += 4;
  return 1;
}

}  // namespace

int encode_statement(Assembler& as, Machine& m, SourceFile& source) {
  switch (as.token.kind) {
    case TK_MNEMONIC:
      return encode_instruction(as, m, source);
    case TK_DIRECTIVE:
      return handle_directive(as, m, source);
    case TK_REGISTER:
    case TK_CONSTANT:
      report(as, MessageId::expected_instruction);
      return 0;
    case TK_NAME:
      if (as.source_map_enabled) warn_at(as, as.token.start, MessageId::not_an_instruction, {as.token.text});
      return 1;
    default:  // a label definition (already entered), ...
      return 1;
  }
}
