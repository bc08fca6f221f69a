// Where everything the assembler read and placed came from in the source:
// the lines, each statement's first token and the addresses it placed,
// each label's definition and uses, and the learner warnings. An
// Assembler keeps one while its source_map_enabled is set (front ends that
// show positions set it); the tool itself assembles without it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "io/messages.h"

struct SourcePosition {
  uint32_t line;    // 1-based
  uint32_t column;  // 1-based, in bytes of the line (a dropped tab counts as one)
};

struct StatementRecord {
  uint64_t offset;       // file offset of its first token
  uint32_t address;      // pc when it began
  uint32_t end_address;  // pc after it
  bool placed;           // it wrote the bytes from address to end_address (an instruction, .byte or .int)
};

struct LabelRecord {
  std::string name;
  uint64_t offset;  // of its definition
  uint32_t address;
};

struct LabelUse {
  std::string name;
  uint64_t offset;  // of the operand
};

struct SourceWarning {
  uint64_t offset;
  MessageId id;
  std::string text;
};

// A statement that failed, for front ends that report several errors: the
// reports made while it was assembled belong to it. After the first one
// the pass goes on at the next line (see assemble_statement).
struct SourceFailure {
  uint64_t statement;  // file offset of its first token
  bool sure;           // false when it may follow from text skipped after an earlier failure
  bool scan_stopped;   // a forward scan for label ended at an error: that error is the failure
  std::string label;   // the label searched for, when scan_stopped
  uint64_t use;        // offset of the operand naming it
};

struct SourceMap {
  std::vector<uint64_t> line_starts{0};  // file offsets of the first byte of each line
  std::vector<StatementRecord> statements;
  std::vector<LabelRecord> labels;  // first definitions, in the order they were entered
  std::vector<LabelUse> uses;
  std::vector<SourceWarning> warnings;           // in the order found, each once
  // The warnings by a hash of offset and text, to keep each once.
  std::unordered_multimap<uint64_t, std::size_t> warning_index;
  bool end_seen = false;
  uint64_t end_offset = 0;  // of the "end" directive

  // Set by a front end: how many failures the pass goes through (1: it
  // stops at the first, as the tool does).
  int failure_limit = 1;
  std::vector<SourceFailure> failures;
  // What the pass keeps while it goes on after a failure: whether any text
  // was skipped (the pc is then uncertain), the words written before ':' and
  // whether "end" was among the skipped words.
  bool skipped = false;
  bool skipped_end = false;
  std::unordered_set<std::string> skipped_labels;
  // The current statement's failure may follow from skipped text (set where
  // such an error is reported, read by the pass).
  bool unsure = false;
  // Operand tokens the instruction that failed had not read.
  int operands_left = 0;
  // The failure is told at the end of a statement that lacks an operand.
  bool operand_missing = false;
  // A forward scan is reading ahead; the scan that last failed, by label
  // and use, when it stopped at an error rather than at "end".
  bool scanning = false;
  bool scan_stopped = false;
  std::string scan_label;
  uint64_t scan_use = 0;
};

struct Assembler;

// The line and column of a file offset.
SourcePosition position_of(const SourceMap& map, uint64_t offset);

// The label record of a name, or nullptr.
const LabelRecord* find_label_record(const SourceMap& map, const std::string& name);

// Records a warning at an offset once (forward scans read some statements
// twice); nothing unless the assembler keeps a source map. The text is the
// message's, its placeholders filled from values.
void warn_at(Assembler& as, uint64_t offset, MessageId id, std::initializer_list<std::string_view> values = {});

// Marks the statement being assembled as a failure that may follow from
// skipped text, when text was skipped (an error that depends on the pc).
void unsure_after_skip(Assembler& as);
