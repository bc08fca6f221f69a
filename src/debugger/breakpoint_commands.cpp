#include "debugger/breakpoint_commands.h"

#include <array>
#include <cstring>

#include "debugger/breakpoint_list.h"
#include "debugger/console_input.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/machine.h"

namespace {

// An answer word holds at most 11 characters: every valid answer fits.
constexpr std::size_t ANSWER_SIZE = 12;

struct OperatorWord {
  const char* word;
  uint32_t relation;
};

constexpr std::array<OperatorWord, 6> operator_words{{
    {"=", BP_EQ},
    {"!=", BP_NE},
    {">", BP_GT},
    {"<", BP_LT},
    {">=", BP_GT | BP_EQ},
    {"<=", BP_LT | BP_EQ},
}};

void print_error() { out_message(MessageId::console_error); }

// Prints the prompt and reads the answer word. An answer longer than the
// buffer cannot be a valid one: it is kept as its first character only,
// and *usable is false, so it holds no number and matches no operator.
// *exact tells that the buffer holds the whole word as a string (a NUL
// byte typed inside a word would end the string early), which an operator
// word needs. 0 when the input ended before an answer.
int ask(MessageId prompt, char* answer, bool* usable, bool* exact = nullptr) {
  out_message(prompt);
  int length = read_console_word(answer, ANSWER_SIZE);
  if (length < 0) return 0;
  *usable = static_cast<std::size_t>(length) < ANSWER_SIZE;
  if (!*usable) answer[1] = '\0';
  if (exact) *exact = *usable && std::strlen(answer) == static_cast<std::size_t>(length);
  return 1;
}

// Answer of "ba" and "bm": hexadecimal after '&', else decimal.
int ask_address(uint32_t* address) {
  char answer[ANSWER_SIZE];
  bool usable;
  if (!ask(MessageId::console_ask_address, answer, &usable) || !usable ||
      !(answer[0] == '&' ? parse_hex_prefix(answer + 1, address) : parse_decimal_prefix(answer, address))) {
    print_error();
    return 0;
  }
  if (*address > MEMORY_LAST) {
    out_message(MessageId::console_address_outside_memory);
    return 0;
  }
  return 1;
}

// A register answer after its '$'.
int register_from(const char* digits, uint32_t* number) {
  if (!parse_decimal_prefix(digits, number)) {
    print_error();
    return 0;
  }
  if (*number > 31) {
    out_message(MessageId::console_no_such_register);
    return 0;
  }
  return 1;
}

// The three questions of a condition; *flags receives the kind and
// relation bits.
int ask_condition(uint32_t* flags, uint32_t* reg_a, uint32_t* operand_b) {
  char answer[ANSWER_SIZE];
  bool usable;
  if (!ask(MessageId::console_ask_first_operand, answer, &usable)) {
    print_error();
    return 0;
  }
  if (answer[0] != '$') {
    out_message(MessageId::console_first_operand_not_register);
    return 0;
  }
  if (!register_from(answer + 1, reg_a)) return 0;

  if (!ask(MessageId::console_ask_second_operand, answer, &usable)) {
    print_error();
    return 0;
  }
  if (!usable) {
    print_error();
    return 0;
  }
  if (answer[0] == '$') {
    if (!register_from(answer + 1, operand_b)) return 0;
    *flags = BP_REGISTER;
  } else if (answer[0] == '&') {
    if (!parse_hex_prefix(answer + 1, operand_b)) {
      print_error();
      return 0;
    }
    *flags = BP_CONST;
  } else {
    if (!parse_decimal_prefix(answer, operand_b)) {
      print_error();
      return 0;
    }
    *flags = BP_CONST | BP_SIGNED;
  }

  bool exact;
  if (!ask(MessageId::console_ask_relation, answer, &usable, &exact) || !exact) {
    print_error();
    return 0;
  }
  for (const OperatorWord& op : operator_words) {
    if (std::strcmp(answer, op.word) == 0) {
      *flags |= op.relation;
      return 1;
    }
  }
  print_error();
  return 0;
}

// The operator as typed, rebuilt from the relation bits.
void print_operator(uint32_t flags) {
  if (flags & BP_GT)
    out_char('>');
  else if (flags & BP_LT)
    out_char('<');
  else if (flags & BP_NE)
    out_text("!=");
  if (flags & BP_EQ) out_char('=');
}

}  // namespace

void set_address_breakpoint(BreakpointList& list) {
  uint32_t address;
  if (!ask_address(&address)) return;
  out_message(MessageId::console_breakpoint_set_at, static_cast<int32_t>(address));
  add_breakpoint(list, BP_ADDRESS, address, 0, 0);
}

void set_condition_breakpoint(BreakpointList& list) {
  uint32_t flags, reg_a, operand_b;
  if (!ask_condition(&flags, &reg_a, &operand_b)) return;
  out_message(MessageId::console_breakpoint_set);
  add_breakpoint(list, flags, 0, reg_a, operand_b);
}

void set_address_condition_breakpoint(BreakpointList& list) {
  uint32_t address;
  if (!ask_address(&address)) return;
  out_message(MessageId::console_breakpoint_at, static_cast<int32_t>(address));
  uint32_t flags, reg_a, operand_b;
  if (!ask_condition(&flags, &reg_a, &operand_b)) return;
  out_message(MessageId::console_breakpoint_set);
  add_breakpoint(list, flags | BP_ADDRESS, address, reg_a, operand_b);
}

void list_breakpoints(const BreakpointList& list) {
  int32_t position = 0;
  for (const Breakpoint& b : list) {
    if (b.flags & BP_ADDRESS) out_message(MessageId::console_list_address, position, static_cast<int32_t>(b.address));
    if (b.flags & (BP_CONST | BP_REGISTER)) {
      out_message(MessageId::console_list_condition, position, static_cast<int32_t>(b.reg_a));
      print_operator(b.flags);
      out_format((b.flags & BP_CONST) ? "%d\n" : "$%d\n", static_cast<int32_t>(b.operand_b));
    }
    ++position;
  }
}

void remove_breakpoint(BreakpointList& list) {
  if (list.empty()) return;
  out_message(MessageId::console_ask_breakpoint_number);
  uint32_t position;
  if (!read_input_decimal(&position)) {
    print_error();
    return;
  }
  if (position >= list.size()) {
    out_message(MessageId::console_no_such_breakpoint);
    return;
  }
  remove_breakpoint_at(list, static_cast<int32_t>(position));
  out_message(MessageId::console_breakpoint_removed);
}
