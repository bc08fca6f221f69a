// One source file assembled exactly as the tool assembles it, with its
// source map, and what went wrong told as positioned diagnostics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assembler/source_map.h"
#include "io/messages.h"
#include "isa/disassembler.h"
#include "isa/machine.h"

namespace session {

enum class Severity { error, warning };

// A remark attached to a diagnostic, at a place of its own.
struct Note {
  SourcePosition position;
  std::string message;
  MessageId id = MessageId::none;  // what the note says, for a front end to act on
};

struct Diagnostic {
  Severity severity;
  std::string file;
  std::optional<SourcePosition> position;  // none when the file could not be read at all
  std::string message;
  std::vector<Note> notes = {};    // told after it, in order
  MessageId id = MessageId::none;  // what the message says, for a front end to act on
};

// What the assembler reported while it ran, with the offset of the token
// it was on, the number of failed statements before it and whether a
// forward scan was reading ahead.
struct Report {
  int kind;  // a ReportKind
  MessageId id;
  std::string text;
  uint64_t offset;
  std::size_t failures;
  bool in_scan;
};

// Most errors told for one file; after that the assembly stops.
inline constexpr int MAX_ERRORS = 20;

class Assembly {
 public:
  // Assembles the file from a clean machine: memory holds the program
  // afterwards and the source map describes it.
  explicit Assembly(std::string file);
  // Assembles a source held in memory (an editor's buffer); name is what
  // diagnostics call the file.
  Assembly(std::string name, std::string text);

  bool ok() const { return ok_; }
  const std::string& file() const { return file_; }
  // The machine the source was assembled into: its memory holds the
  // program (also what a failed assembly placed before its error).
  const Machine& machine() const { return *machine_; }
  // The warnings, then the error of a failed assembly, in source order.
  const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
  // Where the first error found is (the one the tool stops at), if any.
  const std::optional<SourcePosition>& first_error() const { return first_error_; }
  // The text of a line (1-based) without its line end; empty past the end.
  std::string line_text(uint32_t line) const;
  // The lines, counting the empty one after a line end that ends the file.
  uint32_t line_count() const;
  // The lines as an editor numbers them: a line end that ends the file
  // starts no line of its own.
  uint32_t text_line_count() const;
  // The statement that placed the byte at address, or nullptr.
  const StatementRecord* statement_at(uint32_t address) const;
  // Every statement, in the order assembled.
  const std::vector<StatementRecord>& statements() const;
  // The labels the source defined, in the order they were entered; every
  // operand that named one (a statement read again by a forward scan
  // names its labels again); whether "end" was read.
  const std::vector<LabelRecord>& labels() const;
  const std::vector<LabelUse>& label_uses() const;
  bool end_seen() const;
  // The whole source map; the line and column of a file offset; the label
  // record of a name, or nullptr.
  const SourceMap& source_map() const { return map_; }
  SourcePosition position_of(uint64_t offset) const { return ::position_of(map_, offset); }
  const LabelRecord* find_label_record(const std::string& name) const { return ::find_label_record(map_, name); }
  // The addresses of the ".regs" directives, in source order.
  const std::vector<uint32_t>& regs_addresses() const { return regs_addresses_; }

  // A diagnostic at a file offset.
  Diagnostic at(uint64_t offset, Severity severity, std::string message, MessageId id = MessageId::none) const;

 private:
  void assemble(bool from_text);
  void add_error(const std::vector<Report>& seen);
  void add_failure(const std::vector<Report>& seen, const SourceFailure& failure);
  void add_hints(Diagnostic& d) const;

  std::string file_;
  std::string text_;  // the file's bytes, for showing lines
  MachinePtr machine_ = new_machine();
  std::string unreadable_why_;  // the C library's reason when the file could not be read
  bool ok_ = false;
  std::vector<Diagnostic> diagnostics_;
  std::optional<SourcePosition> first_error_;
  SourceMap map_;  // the assembler's, kept after the pass
  std::vector<uint32_t> regs_addresses_;
};

// A hint where the token that starts at column (1-based) of a source line
// is written as other assemblers write it and this language does not, or
// nothing: what to write instead, in English.
std::optional<std::string> hint_for(const std::string& line, uint32_t column);

// The words of other assemblers that this language lacks, each with the
// hint that hint_for gives for it, in the learner's language.
std::vector<std::pair<std::string, std::string>> foreign_word_hints();

// Writes a diagnostic in the form compilers use: "file:line:column: error:
// message", then the source line and a caret under the column, then each
// note as "file:line:column: note: message".
std::string format_diagnostic(const Diagnostic& d, const Assembly* source);

// The same as one line of JSON.
std::string format_diagnostic_json(const Diagnostic& d);

// value in lower-case hexadecimal, at least digits wide with leading zeros.
using ::hex;

// An address as the front ends write it: "0x" and four digits.
std::string hex4(uint32_t value);

// The text without the white space at either end.
std::string trim(std::string_view text);

}  // namespace session
