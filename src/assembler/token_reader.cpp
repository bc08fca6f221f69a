#include "assembler/token_reader.h"

#include <cstring>
#include <string>

#include "assembler/assembler.h"
#include "assembler/label_table.h"
#include "assembler/source_map.h"
#include "assembler/token.h"
#include "io/reporter.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"

namespace {

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// 1 when the text has more than n characters, read no further than that
// (register tokens are short, and every one is measured).
constexpr bool longer_than(const char* text, std::size_t n) {
  for (std::size_t i = 0; i <= n; ++i)
    if (text[i] == '\0') return false;
  return true;
}

// A register written with other characters than digits after '$' reads
// as the number its leading digits make, which a learner rarely means.
void warn_register_spelling(Assembler& as, const char* text) {
  if (!as.source_map_enabled) return;
  const char* p = text + 1;
  while (is_digit(static_cast<unsigned char>(*p))) ++p;
  if (*p == '\0' && p != text + 1) return;
  warn_at(as, as.token.start, MessageId::register_spelling, {text, std::to_string(lenient_decimal(text + 1))});
}

// Register number after '$', or -1 when it lies outside 0..31.
int register_number(const char* text) {
  // As unsigned, a negative number is above 31, so "$-1" is refused by the same test.
  uint32_t number = static_cast<uint32_t>(lenient_decimal(text + 1));
  return number > 31 ? -1 : static_cast<int>(number);
}

// A closing parenthesis: the text must be a base register after a
// displacement constant or a label.
int finish_base_register(Assembler& as) {
  if (as.token.text[0] != '$') {
    report(as, MessageId::expected_displacement_register);
    return 0;
  }
  if (as.token.kind != TK_DISPLACEMENT && as.token.kind != TK_NAME) {
    report(as, MessageId::displacement_register_misplaced);
    return 0;
  }
  if (longer_than(as.token.text, 5)) {
    report(as, MessageId::wrong_register_token);
    return 0;
  }
  int number = register_number(as.token.text);
  if (number < 0) {
    report(as, MessageId::no_such_register);
    return 0;
  }
  warn_register_spelling(as, as.token.text);
  as.token.kind = TK_BASE_REGISTER;
  as.token.value = number;
  return 1;
}

// A colon: the text is a label definition, entered at pc when new.
int finish_label_definition(Assembler& as, Machine& m) {
  for (const char* p = as.token.text; *p; ++p) {
    if (!is_letter(static_cast<unsigned char>(*p))) {
      report(as, MessageId::unknown_token);
      return 0;
    }
  }
  uint32_t address;
  if (!find_label(as, as.token.text, &address)) {
    add_label(as, m);
    if (as.source_map_enabled) as.source_map.labels.push_back(LabelRecord{as.token.text, as.token.start, m.pc});
    if (as.source_map_enabled && (find_mnemonic(as.token.text) >= 0 || find_directive(as.token.text) >= 0))
      warn_at(as, as.token.start, MessageId::label_like_mnemonic, {as.token.text});
  } else if (as.source_map_enabled) {
    const LabelRecord* first = find_label_record(as.source_map, as.token.text);
    if (first != nullptr && first->offset != as.token.start)
      warn_at(as, as.token.start, MessageId::label_defined_twice,
              {as.token.text, std::to_string(position_of(as.source_map, first->offset).line)});
  }
  as.token.kind = TK_LABEL_DEF;
  return 1;
}

}  // namespace

void place_missing_operand(Assembler& as, const SourceFile& source) {
  if (as.source_map_enabled &&
      (as.token.kind == TK_MNEMONIC || as.token.kind == TK_DIRECTIVE || as.token.kind == TK_LABEL_DEF)) {
    as.token.start = source.previous_end;
    as.source_map.operand_missing = true;
  }
}

// Stops at the first character that is not a digit and gives 0 when there are no digits: "12x" is
// 12, "-5" is -5.
int32_t lenient_decimal(const char* text) {
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t value = 0;  // token texts are short, but wrap rather than overflow
  while (is_digit(static_cast<unsigned char>(*text))) value = value * 10 + static_cast<uint32_t>(*text++ - '0');
  // Negating as unsigned avoids signed overflow.
  return static_cast<int32_t>(negative ? 0u - value : value);
}

int parse_hex_digits(const char* digits, uint32_t* value) {
  if (*digits == '\0') return 0;
  uint32_t result = 0;
  for (const char* p = digits; *p; ++p) {
    int digit;
    if (is_digit(static_cast<unsigned char>(*p)))
      digit = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      digit = *p - 'a' + 10;
    else
      return 0;
    // Each digit moves the result up four bits: "1f" gives 1, then 31. A token has room for eight
    // digits after '&', exactly 32 bits.
    result = result << 4 | static_cast<uint32_t>(digit);
  }
  *value = result;
  return 1;
}

int classify_token(Assembler& as) {
  const char* text = as.token.text;
  if (text[0] == '$') {
    if (longer_than(text, 3)) {
      report(as, MessageId::wrong_register_token);
      return 0;
    }
    int number = register_number(text);
    if (number < 0) {
      report(as, MessageId::no_such_register);
      return 0;
    }
    warn_register_spelling(as, text);
    as.token.kind = TK_REGISTER;
    as.token.value = number;
    return 1;
  }
  if (int row = find_mnemonic(text); row >= 0) {
    as.token.kind = TK_MNEMONIC;
    as.token.value = row;
    return 1;
  }
  if (int row = find_directive(text); row >= 0) {
    as.token.kind = TK_DIRECTIVE;
    as.token.value = row;
    return 1;
  }
  if (text[0] == '&') {
    uint32_t value;
    if (!parse_hex_digits(text + 1, &value)) {
      report(as, MessageId::bad_hex_constant);
      return 0;
    }
    as.token.kind = TK_CONSTANT;
    as.token.value = static_cast<int32_t>(value);
    return 1;
  }
  if (is_digit(static_cast<unsigned char>(text[0])) || text[0] == '-') {
    const char* p = text + 1;
    while (is_digit(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') {
      as.token.kind = TK_CONSTANT;
      as.token.value = lenient_decimal(text);
      return 1;
    }
  }
  as.token.kind = TK_NAME;  // anything else; the value stays as it was
  return 1;
}

namespace {

// What made a token run on past a point where a learner sees two words.
enum Joiner : uint8_t { JOINED_BY_NOTHING, JOINED_BY_TAB, JOINED_BY_COMMENT };

// The token just read ran on across a tab or a comment.
void warn_joined(Assembler& as, Joiner joined, int n) {
  if (joined == JOINED_BY_NOTHING || !as.source_map_enabled) return;
  const std::string text(as.token.text, static_cast<std::size_t>(n));
  warn_at(as, as.token.start, joined == JOINED_BY_TAB ? MessageId::tab_inside_word : MessageId::comment_inside_word,
          {text});
}

// The separator just read (',', '(' or ')') ends the n characters before
// it; 0 after reporting when there are none.
int end_at_separator(Assembler& as, SourceFile& source, Joiner joined, int n) {
  if (n == 0) {
    as.token.start = source_tell(source) - 1;
    report(as, MessageId::token_syntax);
    return 0;
  }
  warn_joined(as, joined, n);
  as.token.text[n] = '\0';
  return 1;
}

}  // namespace

int read_token(Assembler& as, Machine& m, SourceFile& source) {
  source.previous_end = source.token_end;
  int n = 0;
  Joiner pending = JOINED_BY_NOTHING;  // a tab or comment since the last byte of the token
  Joiner joined = JOINED_BY_NOTHING;   // the token went on after one
  for (;;) {
    int c = source_get(source);
    switch (c) {
      case -1:
        if (n == 0) as.token.start = source_tell(source);
        warn_joined(as, joined, n);
        // A source may end right after "end" (3 characters, value 0).
        if (n == 3) {
          as.token.text[n] = '\0';
          if (!classify_token(as)) return 0;
          if (as.token.value == 0) return 1;
        }
        report(as, MessageId::premature_end);
        return 0;
      case '\t':
        if (n > 0) pending = JOINED_BY_TAB;
        continue;  // ignored, and it does not separate tokens
      case '\r':
        continue;  // ignored, and it does not separate tokens
      case ' ':
      case '\n':
        if (n == 0) continue;
        warn_joined(as, joined, n);
        as.token.text[n] = '\0';
        return classify_token(as);
      case '#':
        // A comment runs to the line end and does not end a pending token.
        if (n > 0) pending = JOINED_BY_COMMENT;
        do {
          c = source_get(source);
        } while (c != '\n' && c != -1);
        if (c == -1) {
          if (n == 0) as.token.start = source_tell(source);
          report(as, MessageId::premature_end);
          return 0;
        }
        continue;
      case ',':
        if (!end_at_separator(as, source, joined, n) || !classify_token(as)) return 0;
        if (as.token.kind == TK_REGISTER) return 1;
        report(as, MessageId::expected_register);
        return 0;
      case '(':
        if (!end_at_separator(as, source, joined, n) || !classify_token(as)) return 0;
        if (as.token.kind == TK_CONSTANT) {
          as.token.kind = TK_DISPLACEMENT;
          return 1;
        }
        if (as.token.kind == TK_NAME) return 1;
        report(as, MessageId::expected_constant_or_label);
        return 0;
      case ')':
        return end_at_separator(as, source, joined, n) ? finish_base_register(as) : 0;
      case ':':
        if (n == 0) as.token.start = source_tell(source) - 1;
        warn_joined(as, joined, n);
        as.token.text[n] = '\0';
        return finish_label_definition(as, m);
      default:
        if (n == 0) as.token.start = source_tell(source) - 1;
        if (pending != JOINED_BY_NOTHING) joined = pending;
        pending = JOINED_BY_NOTHING;
        as.token.text[n++] = static_cast<char>(c);
        source.token_end = source_tell(source);
        if (n == MAX_TOKEN_LENGTH + 1) {
          as.token.text[n] = '\0';
          report(as, MessageId::token_too_long);
          return 0;
        }
    }
  }
}
