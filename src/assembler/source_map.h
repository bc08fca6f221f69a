// Where everything the assembler read and placed came from in the source:
// the lines, each statement's first token and the addresses it placed,
// each label's definition and uses, and the learner warnings. Kept only
// while source_map_enabled (front ends that show positions set it); the
// tool itself assembles without it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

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
  std::string text;
};

struct SourceMap {
  std::vector<uint64_t> line_starts{0};  // file offsets of the first byte of each line
  std::vector<StatementRecord> statements;
  std::vector<LabelRecord> labels;  // first definitions, in the order they were entered
  std::vector<LabelUse> uses;
  std::vector<SourceWarning> warnings;  // in the order found, each once
  std::unordered_set<std::string> warning_keys;  // offset and text of each warning, to keep it once
  bool end_seen = false;
  uint64_t end_offset = 0;  // of the "end" directive
};

extern bool source_map_enabled;
extern SourceMap source_map;

// The line and column of a file offset.
SourcePosition position_of(uint64_t offset);

// The label record of a name, or nullptr.
const LabelRecord* find_label_record(const std::string& name);

// Records a warning at an offset once (forward scans read some statements
// twice); nothing unless source_map_enabled.
void warn_at(uint64_t offset, std::string text);

// Empties the map (source_map_enabled is left as it is).
void clear_source_map();
