#include "assembler/statement_encoder.h"
#include "assembler/target_machine.h"

#include <array>
#include <cstdint>
#include <string>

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

// Operand tokens read (whatever their kind) for the instruction being encoded, and how many its
// operand group takes (a displacement and its base are two).
int operand_tokens_read = 0;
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

int read_operand(SourceFile& source) {
  // A token that was read counts, also one of the wrong kind; a separator
  // with nothing before it does not.
  const uint64_t end_before = source.token_end;
  const int read = read_token(source);
  if (read || source.token_end != end_before) ++operand_tokens_read;
  return read;
}

// Reads a register operand, traces it and adds it at the field's shift.
int register_operand(SourceFile& source, int position, int shift) {
  if (!read_operand(source)) return 0;
  if (token.kind != TK_REGISTER) {
    place_missing_operand(source);
    report(MessageId::expected_register);
    return 0;
  }
  trace_token(parameter_trace[position]);
  machine_word += static_cast<uint32_t>(token.value) << shift;
  return 1;
}

// Reads a constant operand (lui, shift amounts) and traces it before any
// range check.
int constant_operand(SourceFile& source, int position) {
  if (!read_operand(source)) return 0;
  if (token.kind != TK_CONSTANT) {
    place_missing_operand(source);
    report(MessageId::expected_constant);
    return 0;
  }
  trace_token(parameter_trace[position]);
  return 1;
}

// The value of the label named by the current token, stored in the token.
int label_value(SourceFile& source) {
  const uint64_t used_at = token.start;
  const uint64_t use_end = source.token_end;
  if (source_map_enabled) source_map.uses.push_back(LabelUse{token.text, used_at});
  const std::string name = token.text;
  uint32_t address;
  if (!resolve_label(source, &address)) {
    uint64_t defined_at;
    if (source_map_enabled && token.kind == TK_DIRECTIVE && token.value == DK_END &&
        find_definition_after_end(source, name.c_str(), &defined_at))
      warn_at(defined_at, MessageId::label_after_end, {name});
    if (source_map_enabled) {
      // A scan that ended at an error rather than at "end" never learnt
      // whether the label exists: front ends report that error instead.
      source_map.scan_stopped = !(token.kind == TK_DIRECTIVE && token.value == DK_END);
      source_map.scan_label = name;
      source_map.scan_use = used_at;
      if (source_map.skipped_labels.count(name) != 0) unsure_after_skip();
    }
    token.start = used_at;  // the fault is the operand, wherever the scan stopped
    source.token_end = use_end;
    report(MessageId::label_not_found);
    return 0;
  }
  token.value = static_cast<int32_t>(address);
  return 1;
}

// Reads a constant-or-label operand; 1 with *is_label telling which.
int constant_or_label_operand(SourceFile& source, bool* is_label) {
  if (!read_operand(source)) return 0;
  if (token.kind == TK_CONSTANT) {
    *is_label = false;
    return 1;
  }
  if (token.kind == TK_NAME) {
    *is_label = true;
    return label_value(source);
  }
  place_missing_operand(source);
  report(MessageId::expected_constant_or_label_operand);
  return 0;
}

int too_large() {
  report(MessageId::constant_too_large);
  return 0;
}

// Immediate operand of the immediate groups (unsigned or signed 16 bits).
int immediate_operand(SourceFile& source, int position, bool is_signed) {
  bool is_label;
  if (!constant_or_label_operand(source, &is_label)) return 0;
  int32_t value = token.value;
  if (is_signed ? (value < -32768 || value > 32767) : static_cast<uint32_t>(value) > 0xffff) {
    if (is_label) unsure_after_skip();  // a label's address depends on the pc
    return too_large();
  }
  trace_token(parameter_trace[position]);
  machine_word += static_cast<uint32_t>(value) & 0xffff;
  return 1;
}

// Branch target: a label lands on the label, a constant K on K + 4.
int branch_operand(SourceFile& source, int position) {
  bool is_label;
  if (!constant_or_label_operand(source, &is_label)) return 0;
  uint32_t target = static_cast<uint32_t>(token.value);
  if (is_label) target -= 4;
  if (!is_label && source_map_enabled)
    warn_at(token.start, MessageId::branch_to_constant, {token.text, std::to_string(target + 4)});
  int32_t offset = static_cast<int32_t>(target - (*target_machine).pc) >> 2;  // rounds toward minus infinity
  token.value = offset;
  if (offset < -32768 || offset > 32767) {
    unsure_after_skip();  // the offset depends on the pc
    return too_large();
  }
  trace_token(parameter_trace[position]);
  machine_word += static_cast<uint32_t>(offset) & 0xffff;
  return 1;
}

int jump_operand(SourceFile& source) {
  bool is_label;
  if (!constant_or_label_operand(source, &is_label)) return 0;
  uint32_t target = static_cast<uint32_t>(token.value) >> 2;
  token.value = static_cast<int32_t>(target);
  if (target > 0x3ffffff) {
    if (is_label) unsure_after_skip();
    return too_large();
  }
  trace_token(parameter_trace[0]);
  machine_word += target;
  return 1;
}

// k(b) of a load or store: a displacement constant or a label, then the
// base register.
int displacement_operands(SourceFile& source) {
  if (!read_operand(source)) return 0;
  if (token.kind == TK_DISPLACEMENT) {
    trace_token(parameter_trace[1]);
    if (static_cast<uint32_t>(token.value) > 0xffff) {
      report(MessageId::displacement_too_large);
      return 0;
    }
    machine_word += static_cast<uint32_t>(token.value);
  } else if (token.kind == TK_NAME) {
    trace_token(parameter_trace[1]);  // shows the value the token still held
    if (!label_value(source)) return 0;
    machine_word += static_cast<uint32_t>(token.value);  // a label's address is not range-checked
  } else {
    place_missing_operand(source);
    report(MessageId::expected_displacement);
    return 0;
  }
  if (!read_operand(source)) return 0;
  if (token.kind != TK_BASE_REGISTER) {
    place_missing_operand(source);
    report(MessageId::expected_displacement_register);
    return 0;
  }
  trace_token(parameter_trace[2]);
  machine_word += put_rs(static_cast<uint32_t>(token.value));
  return 1;
}

int operands(SourceFile& source, OperandGroup group) {
  switch (group) {
    case OG_THREE_REGISTERS:
      return register_operand(source, 0, SHIFT_RD) && register_operand(source, 1, SHIFT_RT) &&
             register_operand(source, 2, SHIFT_RS);
    case OG_VARIABLE_SHIFT:
      return register_operand(source, 0, SHIFT_RD) && register_operand(source, 1, SHIFT_RS) &&
             register_operand(source, 2, SHIFT_RT);
    case OG_CONSTANT_SHIFT:
      if (!register_operand(source, 0, SHIFT_RD) || !register_operand(source, 1, SHIFT_RT) ||
          !constant_operand(source, 2))
        return 0;
      if (static_cast<uint32_t>(token.value) > 31) return too_large();
      machine_word += put_shamt(static_cast<uint32_t>(token.value));
      return 1;
    case OG_MULTIPLY_DIVIDE:
      return register_operand(source, 0, SHIFT_RS) && register_operand(source, 1, SHIFT_RT);
    case OG_REGISTER_JUMP:
      return register_operand(source, 0, SHIFT_RS);
    case OG_MOVE_FROM:
      return register_operand(source, 0, SHIFT_RD);
    case OG_UNSIGNED_IMMEDIATE:
    case OG_SIGNED_IMMEDIATE:
      return register_operand(source, 0, SHIFT_RT) && register_operand(source, 1, SHIFT_RS) &&
             immediate_operand(source, 2, group == OG_SIGNED_IMMEDIATE);
    case OG_LOAD_UPPER:
      if (!register_operand(source, 0, SHIFT_RT) || !constant_operand(source, 1)) return 0;
      if (static_cast<uint32_t>(token.value) > 0xffff) return too_large();
      machine_word += static_cast<uint32_t>(token.value);
      return 1;
    case OG_COMPARE_BRANCH:
      return register_operand(source, 0, SHIFT_RS) && register_operand(source, 1, SHIFT_RT) &&
             branch_operand(source, 2);
    case OG_ZERO_BRANCH:
      return register_operand(source, 0, SHIFT_RS) && branch_operand(source, 1);
    case OG_LOAD_STORE:
      return register_operand(source, 0, SHIFT_RT) && displacement_operands(source);
    case OG_JUMP:
      return jump_operand(source);
  }
  return 0;
}

int encode_instruction(SourceFile& source) {
  if ((*target_machine).pc % 4 != 0) {
    unsure_after_skip();
    report(MessageId::code_not_aligned);
    return 0;
  }
  trace_token(" Istruzione");
  const int insn_index = token.value;
  const OpcodeEntry& row = opcode_table[static_cast<std::size_t>(insn_index)];
  machine_word = row_bits(row);
  operand_tokens_read = 0;
  if (!operands(source, row.operands)) {
    // Operands not read yet may stand on the lines that follow.
    if (source_map_enabled) source_map.operands_left = operand_tokens(row.operands) - operand_tokens_read;
    return 0;
  }
  trace_code(" Codice Macchina");
  if ((*target_machine).pc >= MEMORY_SIZE - 4) {
    unsure_after_skip();
    report(MessageId::program_too_large);
    return 0;
  }
  write_word(*target_machine, (*target_machine).pc, machine_word);
  (*target_machine).pc += 4;
  return 1;
}

}  // namespace

int encode_statement(SourceFile& source) {
  switch (token.kind) {
    case TK_MNEMONIC:
      return encode_instruction(source);
    case TK_DIRECTIVE:
      return handle_directive(source);
    case TK_REGISTER:
    case TK_CONSTANT:
      report(MessageId::expected_instruction);
      return 0;
    case TK_NAME:
      if (source_map_enabled)
        warn_at(token.start, MessageId::not_an_instruction, {token.text});
      return 1;
    default:  // a label definition (already entered), ...
      return 1;
  }
}
