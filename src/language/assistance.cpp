#include "language/assistance.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "io/messages.h"
#include "io/translation.h"
#include "isa/console_ports.h"
#include "isa/instruction_effects.h"
#include "isa/instruction_table.h"

namespace language {

namespace {

std::string hex_code(int32_t value) { return "0x" + session::hex(static_cast<uint32_t>(value), 2); }

std::string binary(uint32_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (value & 1)));
    value >>= 1;
  } while (value != 0);
  return "0b" + digits;
}

bool all_digits(const std::string& text, std::size_t from) {
  if (from >= text.size()) return false;
  for (std::size_t i = from; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// The quirks of this CPU that bear on one instruction, from its columns.
std::vector<std::string> quirks(const OpcodeEntry& e) {
  std::vector<std::string> found;
  if (e.operands == OG_THREE_REGISTERS)
    found.push_back(translate("the second operand goes into rt and the third into rs: `add $1, $2, $3` is `00620820`"));
  if (e.operands == OG_VARIABLE_SHIFT)
    found.push_back(translate("the shift amount is the second operand (rs), the value shifted the third (rt)"));
  if (e.operation == Operation::less || e.operation == Operation::divide)
    found.push_back(translate("every comparison is unsigned: -1 is the largest number"));
  if (e.kind == Kind::branch) {
    if (e.condition == Condition::nonzero)
      found.push_back(translate("compared unsigned, so every s but 0 is greater than 0: negative numbers branch too"));
    if (e.condition == Condition::zero)
      found.push_back(translate("compared unsigned, so only 0 is at most 0: negative numbers do not branch"));
    if (e.condition == Condition::always) found.push_back(translate("branches whatever s holds: s is not looked at"));
    if (e.condition == Condition::never) found.push_back(translate("never branches, whatever s holds"));
  }
  if (e.operation == Operation::both_zero) found.push_back(translate("gives 0 or 1, never the bitwise complement"));
  if (e.operation == Operation::shift_right) found.push_back(translate("right shifts always shift in zeros"));
  if (e.operation == Operation::load_upper) found.push_back(translate("the lower half of t is kept, not cleared"));
  if (e.kind == Kind::load && e.extend == Extend::sign && e.mnemonic[2] == 'u')
    found.push_back(translate("sign-extends although its name says unsigned"));
  if (e.operands == OG_UNSIGNED_IMMEDIATE && e.extend == Extend::sign)
    found.push_back(translate("the immediate is written 0 to 65535 but sign-extended"));
  if (e.operation == Operation::from_lo) found.push_back(translate("function code 0x11, not the 0x12 of MIPS"));
  if (e.operation == Operation::add || e.operation == Operation::subtract)
    found.push_back(translate("arithmetic wraps around: no overflow trap"));
  if (e.kind == Kind::branch && e.condition != Condition::never)
    found.push_back(translate("to a label it lands on the label; to a constant K it lands on K + 4"));
  if (e.link == Link::always) found.push_back(translate("$31 is set even when the jump faults"));
  if (e.link == Link::if_taken && e.condition == Condition::never)
    found.push_back(translate("$31 is left as it is: it links only when it branches"));
  if (e.link == Link::if_inside) found.push_back(translate("$31 is set only when the target lies inside memory"));
  if (e.kind == Kind::branch || e.kind == Kind::jump || e.kind == Kind::jump_register)
    found.push_back(translate("no delay slot"));
  return found;
}

std::string mnemonic_hover(int row) {
  const OpcodeEntry& e = instruction(row);
  std::string text =
      std::string("**") + e.mnemonic + " " + operand_shape(e.operands) + "** — " + translate(instruction_effect(row));
  text += "\n\n";
  const std::string format(1, static_cast<char>(std::toupper(e.format)));
  const char* fields = operand_fields(e.operands);
  if (e.opcode == 0)
    text += translate_format("{0} format, opcode {1}, funct {2}; fields {3}",
                             {format, hex_code(e.opcode), hex_code(e.subcode), fields});
  else if (e.opcode == 1)
    text += translate_format("{0} format, opcode {1}, rt {2}; fields {3}",
                             {format, hex_code(e.opcode), hex_code(e.subcode), fields});
  else
    text += translate_format("{0} format, opcode {1}; fields {2}", {format, hex_code(e.opcode), fields});
  const std::vector<std::string> list = quirks(e);
  if (!list.empty()) text += "\n";
  for (const std::string& quirk : list) text += "\n- " + quirk;
  return text;
}

std::string directive_hover(int kind) {
  const DirectiveEffect& d = directive_effects[static_cast<std::size_t>(kind)];
  std::string shape = directive_table[static_cast<std::size_t>(kind)].keyword;
  if (*d.operand != '\0') shape += std::string(" ") + d.operand;
  return "**" + shape + "** — " + translate(d.effect);
}

std::string register_hover(const std::string& word) {
  std::size_t digits = 1;
  while (digits < word.size() && std::isdigit(static_cast<unsigned char>(word[digits]))) ++digits;
  uint32_t number = 0;
  for (std::size_t i = 1; i < digits && i < 4; ++i) number = number * 10 + static_cast<uint32_t>(word[i] - '0');
  if (word.size() > 3)
    return format_message(MessageId::hover_register_too_long, {word, shown_text(MessageId::wrong_register_token)});
  if (number > 31)
    return format_message(MessageId::hover_no_such_register, {word, shown_text(MessageId::no_such_register)});
  std::string text = translate_format("**register {0}**", {std::to_string(number)});
  if (digits != word.size() || digits == 1)
    text += " — " + format_message(MessageId::hover_register_spelling, {word, std::to_string(number)});
  if (number == 0)
    text += translate("\n\nset to 0 before every instruction, so it reads as 0 (a write shows until the next)");
  if (number == 31) text += translate("\n\nthe return address of `jal`, `jalr` and `bgezal`");
  return text;
}

// A constant as the assembler reads it (&hex or decimal), or nothing.
std::optional<uint32_t> constant_value(const std::string& word) {
  if (word.size() > 9) return std::nullopt;
  if (word[0] == '&') {
    uint32_t value = 0;
    if (word.size() == 1) return std::nullopt;
    for (std::size_t i = 1; i < word.size(); ++i) {
      const char c = word[i];
      if (c >= '0' && c <= '9')
        value = value << 4 | static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value = value << 4 | static_cast<uint32_t>(c - 'a' + 10);
      else
        return std::nullopt;
    }
    return value;
  }
  const bool negative = word[0] == '-';
  if (!negative && !std::isdigit(static_cast<unsigned char>(word[0]))) return std::nullopt;
  if (word.size() > 1 && !all_digits(word, 1)) return std::nullopt;
  uint32_t value = 0;
  for (std::size_t i = negative ? 1 : 0; i < word.size(); ++i)
    value = value * 10 + static_cast<uint32_t>(word[i] - '0');
  return negative ? 0u - value : value;
}

std::string constant_hover(const std::string& word, uint32_t value) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(value));
  std::string text = "**" + word + "** = " + std::to_string(value) + " = " + hex + " = " + binary(value);
  if (static_cast<int32_t>(value) < 0)
    text += translate_format(" ({0} as a signed word)", {std::to_string(static_cast<int32_t>(value))});
  if (const ConsolePort* port = console_port_at(value))
    text += translate_format("\n\nas an address, **{0}**: {1}", {translate(port->name), translate(port->effect)});
  return text;
}

// A snippet of the operand shape: "t, k(b)" becomes "${1:t}, ${2:k}(${3:b})".
std::string snippet(const char* mnemonic, const char* shape) {
  std::string text = mnemonic;
  if (*shape != '\0') text += ' ';
  int n = 0;
  for (const char* p = shape; *p; ++p) {
    if (std::isalpha(static_cast<unsigned char>(*p)))
      text += "${" + std::to_string(++n) + ":" + *p + "}";
    else
      text += *p;
  }
  return text;
}

bool overlaps_lines(uint32_t first, uint32_t last, uint32_t from, uint32_t to) { return first <= to && from <= last; }

}  // namespace

using session::hex4;

bool usable_label_name(const std::string& name) {
  if (name.empty() || name.size() > 9) return false;
  for (char c : name)
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  return find_mnemonic(name.c_str()) < 0 && find_directive(name.c_str()) < 0;
}

const LabelRecord* label_at(const Document& doc, const Word& word) {
  const LabelRecord* label = doc.find_label(word.text);
  if (label == nullptr) return nullptr;
  if (word.defines_label) return label;
  // An operand of that name is the label only where the assembler read it
  // as one (a word spelt like a mnemonic never is).
  for (uint64_t use : doc.uses_of(word.text))
    if (use == word.span.begin) return label;
  return usable_label_name(word.text) ? label : nullptr;
}

std::optional<std::string> hover(const Document& doc, const Word& word) {
  if (const LabelRecord* label = label_at(doc, word)) {
    std::string text = translate_format("**label {0}** at {1} ({2}), defined on line {3}",
                                        {label->name, hex4(label->address), std::to_string(label->address),
                                         std::to_string(doc.line_of(label->offset) + 1)});
    const std::vector<uint64_t> lines = doc.lines_using(label->name);
    if (!lines.empty()) {
      text += lines.size() > 1 ? translate("; used on lines") : translate("; used on line");
      for (uint64_t line : lines) {
        text += ' ';
        text += std::to_string(line);
      }
    }
    return text;
  }
  if (word.defines_label) return translate_format("**label {0}**", {word.text});
  if (const int row = find_mnemonic(word.text.c_str()); row >= 0) return mnemonic_hover(row);
  if (const int kind = find_directive(word.text.c_str()); kind >= 0) return directive_hover(kind);
  if (word.text[0] == '$') return register_hover(word.text);
  if (const std::optional<uint32_t> value = constant_value(word.text)) return constant_hover(word.text, *value);
  return std::nullopt;
}

std::vector<std::string> dialect_differences() {
  std::vector<std::string> all;
  for (int row = 0; row < OPCODE_COUNT; ++row)
    for (std::string& quirk : quirks(instruction(row)))
      if (std::find(all.begin(), all.end(), quirk) == all.end()) all.push_back(std::move(quirk));
  return all;
}

bool names_code(const Document& doc, const LabelRecord& label) {
  for (uint64_t at = label.offset + label.name.size() + 1; at < doc.text().size();) {
    const char c = doc.text()[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++at;
    } else if (c == '#') {
      at = doc.line_start(doc.line_of(at) + 1);
      if (at == doc.text().size()) break;
    } else {
      const std::optional<Word> next = doc.word_at(at);
      if (!next) break;
      if (next->defines_label) {
        at = next->span.end + 1;
        continue;
      }
      return find_mnemonic(next->text.c_str()) >= 0;
    }
  }
  return false;
}

std::vector<Completion> completions(const Document* doc) {
  std::vector<Completion> items;
  for (int row = 0; row < OPCODE_COUNT; ++row) {
    const OpcodeEntry& e = instruction(row);
    items.push_back(Completion{Completion::Kind::keyword, e.mnemonic,
                               std::string(e.mnemonic) + " " + operand_shape(e.operands), mnemonic_hover(row),
                               snippet(e.mnemonic, operand_shape(e.operands))});
  }
  for (int kind = 0; kind < DIRECTIVE_COUNT; ++kind) {
    const DirectiveEffect& d = directive_effects[static_cast<std::size_t>(kind)];
    const char* keyword = directive_table[static_cast<std::size_t>(kind)].keyword;
    items.push_back(
        Completion{Completion::Kind::keyword, keyword, "", directive_hover(kind), snippet(keyword, d.operand)});
  }
  if (doc != nullptr)
    for (const LabelRecord& label : doc->labels())
      items.push_back(Completion{Completion::Kind::label, label.name, hex4(label.address), "", ""});
  for (int r = 0; r < 32; ++r) {
    std::string name = "$";
    name += std::to_string(r);
    items.push_back(Completion{Completion::Kind::reg, std::move(name), "", "", ""});
  }
  return items;
}

std::vector<QuickFix> quick_fixes(const Document& doc, uint32_t from, uint32_t to) {
  const std::string& text = doc.text();
  std::vector<QuickFix> fixes;
  for (const DocumentDiagnostic& d : doc.diagnostics()) {
    if (!overlaps_lines(doc.line_of(d.span.begin), doc.line_of(d.span.end), from, to)) continue;
    if (d.id == MessageId::tab_inside_word) {
      // Each run of tabs inside the token becomes one blank.
      std::vector<TextEdit> edits;
      for (uint64_t at = d.span.begin; at < d.span.end;) {
        if (text[at] != '\t') {
          ++at;
          continue;
        }
        uint64_t end = at;
        while (end < d.span.end && text[end] == '\t') ++end;
        edits.push_back(TextEdit{Span{at, end}, " "});
        at = end;
      }
      if (!edits.empty()) fixes.push_back(QuickFix{&d, translate("Put a blank for the tab"), std::move(edits)});
    } else if (d.id == MessageId::premature_end && !doc.end_seen()) {
      const std::string add = !text.empty() && text.back() != '\n' ? "\nend\n" : "end\n";
      fixes.push_back(QuickFix{&d, "Add \"end\"", {TextEdit{Span{text.size(), text.size()}, add}}});
    } else if (d.id == MessageId::code_not_aligned) {
      // Before the labels that share the line with the instruction, so
      // that they name the aligned address too.
      uint64_t at = d.span.begin;
      const uint64_t start = doc.line_start(doc.line_of(at));
      uint64_t first = start;
      while (first < at && (text[first] == ' ' || text[first] == '\t')) ++first;
      bool only_labels = true;
      for (uint64_t p = first; p < at;) {
        const std::optional<Word> w = doc.word_at(p);
        if (w) {
          if (!w->defines_label) only_labels = false;
          p = w->span.end + 1;
        } else {
          ++p;
        }
      }
      if (only_labels) at = first;
      fixes.push_back(QuickFix{&d, translate("Put .algn before the instruction"), {TextEdit{Span{at, at}, ".algn "}}});
    }
  }
  return fixes;
}

}  // namespace language
