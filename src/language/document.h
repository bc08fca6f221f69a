// One source open in the editor, assembled as the tool assembles it once
// it is asked about after a change: its diagnostics, labels and label uses, and the conversions
// between file offsets and the editor's positions (0-based lines, columns
// in UTF-16 code units or, when the client agreed, in bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/assembly.h"

namespace language {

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
  MessageId id = MessageId::none;  // what the message says (quick fixes key on it)
};

// A word of the source under a position, as the editor sees it.
struct Word {
  Span span;
  std::string text;
  bool defines_label;  // followed by ':'
};

class Document {
 public:
  // One change of an edit: the range it replaces in the text as it stands
  // by then (none: the whole text) and what it puts there.
  struct Change {
    std::optional<std::pair<LspPosition, LspPosition>> range;
    std::string text;
  };

  Document(std::string name, std::string text, bool utf8_columns);

  // Replaces the text.
  void set_text(std::string text);
  // Replaces the bytes of span (from an incremental change).
  void replace(Span span, std::string_view with);
  // Applies an edit's changes in order, all or none: false, with why set
  // and the text as it was, when a range lies outside the text as it
  // stands by then or ends before it starts.
  bool apply(const std::vector<Change>& changes, std::string* why);

  // The text is assembled when one of these is first asked for after a
  // change, so a burst of changes costs one assembly.
  const std::string& text() const { return text_; }
  bool ok() const { return analysed().ok; }
  bool end_seen() const { return analysed().end_seen; }
  const std::vector<DocumentDiagnostic>& diagnostics() const { return analysed().diagnostics; }
  const std::vector<LabelRecord>& labels() const { return analysed().labels; }
  const LabelRecord* find_label(std::string_view name) const;
  // The offsets of every use of a label, each once, in source order.
  std::vector<uint64_t> uses_of(std::string_view name) const;
  std::vector<uint64_t> lines_using(std::string_view name) const;

  uint64_t offset_of(LspPosition position) const;
  LspPosition position_of(uint64_t offset) const;
  uint32_t line_of(uint64_t offset) const;  // 0-based
  uint64_t line_start(uint32_t line) const;
  uint32_t line_count() const { return static_cast<uint32_t>(line_starts_.size()); }

  // The assembler's token at offset: up to a blank, line end, comma,
  // parenthesis, colon or '#', across tabs (which do not separate tokens).
  Span token_at(uint64_t offset) const;
  // The word under offset as the editor shows it (tabs separate here), or
  // none in a comment or between words.
  std::optional<Word> word_at(uint64_t offset) const;

 private:
  struct Analysis {
    bool ok = false;
    bool end_seen = false;
    std::vector<DocumentDiagnostic> diagnostics;
    std::vector<LabelRecord> labels;
    std::vector<LabelUse> uses;
  };
  void find_lines();
  // The assembly of the text as it is now, made if the text changed since.
  const Analysis& analysed() const;

  std::string name_;
  std::string text_;
  bool utf8_columns_;
  std::vector<uint64_t> line_starts_;
  mutable bool stale_ = true;  // the text changed since it was assembled
  mutable Analysis analysis_;
};

}  // namespace language
