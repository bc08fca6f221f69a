#include "isa/disassembler.h"

#include <cstdio>

#include "isa/instruction_lookup.h"
#include "isa/instruction_table.h"
#include "isa/instruction_word.h"
#include "isa/machine.h"

std::string hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

namespace {

// A constant as the source writes it in hex. Built in steps: g++ 12 warns
// falsely (-Wrestrict) on "&" + a temporary.
std::string hex_constant(uint32_t value, int digits) {
  std::string text = "&";
  text += hex(value, digits);
  return text;
}

std::string reg(uint32_t number) { return std::string("$").append(std::to_string(number)); }

// A 16-bit field the source gives as 0..65535: small counts and characters
// read best in decimal, masks, ports and high addresses in hex.
std::string unsigned_field(uint32_t value) { return value < 0x1000 ? std::to_string(value) : hex_constant(value, 4); }

// An address operand in hex; the assembler reads no negative hex constant,
// so a negative one is decimal.
std::string address_constant(int64_t value) {
  return value < 0 ? std::to_string(value) : hex_constant(static_cast<uint32_t>(value), 4);
}

// A name the assembler reads back as this label: letters only (as every
// label definition is) and not taken by an instruction or directive.
bool usable_label(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return find_mnemonic(name.c_str()) < 0 && find_directive(name.c_str()) < 0;
}

std::string label_at(const LabelNamer& namer, int64_t address) {
  if (!namer || address < 0 || address >= MEMORY_SIZE) return "";
  std::string name = namer(static_cast<uint32_t>(address));
  return usable_label(name) ? name : "";
}

// A branch lands on pc + 4 + offset * 4. A label operand lands on itself;
// a constant K on K + 4, so the constant is the address before the target.
std::string branch_target(uint32_t word, uint32_t pc, const LabelNamer& namer) {
  const int64_t target = int64_t{pc} + 4 + int64_t{static_cast<int16_t>(field_immediate(word))} * 4;
  const bool inside = target >= 0 && target < MEMORY_SIZE;
  const std::string label = label_at(namer, target);
  return (label.empty() ? address_constant(target - 4) : label) + " # " +
         (inside ? hex_constant(static_cast<uint32_t>(target), 4) : "outside memory");
}

// A jump lands on its target field * 4, the value of its operand.
std::string jump_target(uint32_t word, const LabelNamer& namer) {
  const uint32_t target = field_target(word) * 4;
  const std::string label = label_at(namer, target);
  return label.empty() ? hex_constant(target, 4) : label + " # " + hex_constant(target, 4);
}

std::string operands(const OpcodeEntry& row, uint32_t word, uint32_t pc, const LabelNamer& namer) {
  std::string rs = reg(field_rs(word)), rt = reg(field_rt(word)), rd = reg(field_rd(word));
  switch (row.operands) {
    case OG_THREE_REGISTERS:
      return rd + ", " + rt + ", " + rs;
    case OG_VARIABLE_SHIFT:
      return rd + ", " + rs + ", " + rt;
    case OG_CONSTANT_SHIFT:
      return rd + ", " + rt + ", " + std::to_string(field_shamt(word));
    case OG_MULTIPLY_DIVIDE:
      return rs + ", " + rt;
    case OG_REGISTER_JUMP:
      return rs;
    case OG_MOVE_FROM:
      return rd;
    case OG_UNSIGNED_IMMEDIATE:
      return rt + ", " + rs + ", " + unsigned_field(field_immediate(word));
    case OG_SIGNED_IMMEDIATE:
      return rt + ", " + rs + ", " + std::to_string(static_cast<int32_t>(field_simm(word)));
    case OG_LOAD_UPPER:
      return rt + ", " + unsigned_field(field_immediate(word));
    case OG_COMPARE_BRANCH:
      return rs + ", " + rt + ", " + branch_target(word, pc, namer);
    case OG_ZERO_BRANCH:
      return rs + ", " + branch_target(word, pc, namer);
    case OG_LOAD_STORE:
      return rt + ", " + unsigned_field(field_immediate(word)) + "(" + rs + ")";
    case OG_JUMP:
      return jump_target(word, namer);
  }
  return "";
}

}  // namespace

std::string disassemble(uint32_t word, uint32_t pc, const LabelNamer& namer) {
  const int row = lookup_instruction(word);
  if (row < 0) return std::string(".int ").append(hex_constant(word, 8));
  const OpcodeEntry& entry = instruction(row);
  return std::string(entry.mnemonic) + " " + operands(entry, word, pc, namer);
}
