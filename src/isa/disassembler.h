// Instruction words back to source text, written as a learner writes them
// in this dialect, so that the text assembles to the same word:
//
//   registers           $N, operands in the order the source lists them:
//                       "add $3, $3, $2" for rd 3, rt 3, rs 2
//   shift amounts and   decimal: "sll $1, $2, 3", "addi $1, $2, -1"
//   signed immediates
//   unsigned 16-bit     decimal below 4096, else "&" and four lower-case hex
//   fields (unsigned    digits: "ori $1, $0, 10", "lui $1, &8000",
//   immediates, lui,    "lw $1, 8($2)", "sb $1, &fffd($0)"
//   displacements)
//   jumps               the target address, "j &0010", or its label with
//                       the address in a comment, "j again # &0010"
//   branches            the target's label, "beq $1, $2, again # &0010";
//                       without one the constant K that lands on K + 4,
//                       that is the address before the target, in the same
//                       hex: "beq $1, $2, &000c # &0010" (a negative K, as
//                       for a target at 0, in decimal: "-4"); a target
//                       outside memory is commented "# outside memory"
//   no row              ".int &xxxxxxxx", eight hex digits
//
// Fields that the row does not read (shamt of add, rt of jr, ...) are not
// shown: such a word prints as its row and assembles without them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The label defined at an address, or "" when there is none.
using LabelNamer = std::function<std::string(uint32_t address)>;

// The statement for the word at address pc. The namer, when given, is asked
// only for branch and jump targets inside memory; a name that cannot be an
// operand (one spelt like an instruction or directive, or with other than
// letters) is passed over for the constant.
std::string disassemble(uint32_t word, uint32_t pc, const LabelNamer& namer = nullptr);

// value in lower-case hexadecimal, at least digits wide with leading zeros
// and no prefix: the digits of the disassembler's "&" constants, and of
// every address and word the front ends show.
std::string hex(uint64_t value, int digits);
