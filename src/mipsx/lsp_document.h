// One source open in the editor, assembled as the tool assembles it after
// every change: its diagnostics, labels and label uses, and the conversions
// between file offsets and the editor's positions (0-based lines, columns
// in UTF-16 code units or, when the client agreed, in bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/source_map.h"
#include "session/assembly.h"

namespace mipsx {

struct LspPosition {
  uint32_t line;       // 0-based
  uint32_t character;  // 0-based, in the negotiated units
};

struct Span {
  uint64_t begin;
  uint64_t end;  // one past the last byte
};

struct DocumentNote {
  Span span;
  std::string message;
};

struct DocumentDiagnostic {
  session::Severity severity;
  Span span;
  std::string message;
  std::vector<DocumentNote> notes = {};
};

// A word of the source under a position, as the editor sees it.
struct Word {
  Span span;
  std::string text;
  bool defines_label;  // followed by ':'
};

class Document {
 public:
  Document(std::string name, std::string text, bool utf8_columns);

  // Replaces the text and assembles it again.
  void set_text(std::string text);
  // Replaces the bytes of span (from an incremental change) and assembles.
  void replace(Span span, std::string_view with);

  const std::string& text() const { return text_; }
  bool ok() const { return ok_; }
  bool end_seen() const { return end_seen_; }
  const std::vector<DocumentDiagnostic>& diagnostics() const { return diagnostics_; }
  const std::vector<LabelRecord>& labels() const { return labels_; }
  const LabelRecord* find_label(std::string_view name) const;
  // The offsets of every use of a label, each once, in source order.
  std::vector<uint64_t> uses_of(std::string_view name) const;
  std::vector<uint64_t> lines_using(std::string_view name) const;

  uint64_t offset_of(LspPosition position) const;
  LspPosition position_of(uint64_t offset) const;
  uint32_t line_of(uint64_t offset) const;  // 0-based
  uint64_t line_start(uint32_t line) const;

  // The assembler's token at offset: up to a blank, line end, comma,
  // parenthesis, colon or '#', across tabs (which do not separate tokens).
  Span token_at(uint64_t offset) const;
  // The word under offset as the editor shows it (tabs separate here), or
  // none in a comment or between words.
  std::optional<Word> word_at(uint64_t offset) const;

 private:
  void analyse();

  std::string name_;
  std::string text_;
  bool utf8_columns_;
  std::vector<uint64_t> line_starts_;
  bool ok_ = false;
  bool end_seen_ = false;
  std::vector<DocumentDiagnostic> diagnostics_;
  std::vector<LabelRecord> labels_;
  std::vector<LabelUse> uses_;
};

}  // namespace mipsx
