// The assembler's state between calls: the current token and the word
// being built, the labels, the ".regs" addresses, the source map, and
// where its reports go. A value-initialised Assembler is a fresh one;
// starting again is making a new one. The code it assembles goes into the
// memory of the Machine each call is given, whose pc is the location
// counter.
#pragma once

#include <cstdint>
#include <vector>

#include "assembler/label_table.h"
#include "assembler/source_map.h"
#include "assembler/token.h"
#include "io/reporter.h"

struct Machine;

// Where a pass stands between two statements.
struct PassState {
  bool ended;   // at "end", or at a failure the pass stops at
  bool failed;  // a statement failed
  int sure_failures;
  bool resumed;  // the statement read next begins a line the pass resumed at
  // Operands of the instruction that failed that may stand on the lines
  // the pass resumed at: those it had not read, less the words skipped
  // after the failure. A line that starts with no instruction, directive
  // or label while some are left is taken as theirs and skipped too.
  int operands_left;
};

struct Assembler {
  PassState pass;
  Token token;
  uint32_t machine_word;
  // Operand tokens read (whatever their kind) for the instruction being
  // encoded.
  int operand_tokens_read;
  std::vector<LabelEntry> label_table;
  LabelIndex label_index;
  // The addresses of the ".regs" directives met so far, in source order: the
  // driver turns each into an address breakpoint once the program is in
  // memory.
  std::vector<uint32_t> regs_addresses;
  // Where everything came from, kept only when enabled (front ends that
  // show positions set it; the tool itself assembles without it).
  bool source_map_enabled;
  SourceMap source_map;
  // Where errors, warnings and traces go; nullptr is the standard reporter.
  // A pointer, not a reference, so that a value-initialised Assembler is
  // complete and one can be assigned a fresh one.
  const Reporter* reports;
};

// A message of the table to the assembler's reporter (out of line: the
// errors are the cold paths of the reader and the encoder).
void report(const Assembler& as, MessageId id);

// The trace lines of debug mode: "\tT " with the current token, and "\tM "
// with the machine word and pc, each followed by text. The test is inline,
// as the encoder traces every operand; the line is made out of line.
void write_token_trace(const Assembler& as, const char* text);
void write_code_trace(const Assembler& as, const Machine& m, const char* text);
inline void trace_token(const Assembler& as, const char* text) {
  if (report_shown(reports_to(as.reports), RK_TOKEN)) write_token_trace(as, text);
}
inline void trace_code(const Assembler& as, const Machine& m, const char* text) {
  if (report_shown(reports_to(as.reports), RK_CODE)) write_code_trace(as, m, text);
}
