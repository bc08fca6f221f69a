// What an editor offers on an open document, worked out from the
// instruction and directive tables and the document's assembly, with no
// protocol around it: the text of a hover, the completions, the quick
// fixes of its diagnostics, the labels a word names. The language server
// wraps these in its messages; the page's side can call them as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "language/document.h"

namespace language {

// A label name the assembler accepts and can read back as an operand.
bool usable_label_name(const std::string& name);

// The label that a word names where it stands, or nullptr.
const LabelRecord* label_at(const Document& doc, const Word& word);

// The text (Markdown) shown over a word: a label, a mnemonic, a directive,
// a register or a constant; nothing for any other word.
std::optional<std::string> hover(const Document& doc, const Word& word);

// What sets this CPU and its assembler apart from the textbooks' MIPS,
// one text each: the quirks that the instructions' hovers name, each once,
// in the order of the instruction table.
std::vector<std::string> dialect_differences();

// Whether a label names code: the first word after its definition, past
// other labels and comments, is a mnemonic.
bool names_code(const Document& doc, const LabelRecord& label);

struct Completion {
  enum class Kind { keyword, label, reg };
  Kind kind;
  std::string label;
  std::string detail;         // may be empty
  std::string documentation;  // Markdown; may be empty
  std::string snippet;        // "${1:t}, ${2:k}(${3:b})" placeholders; empty: the label itself
};

// Every mnemonic and directive with its operand shape as a snippet, the
// labels of doc (when there is one) and the 32 registers.
std::vector<Completion> completions(const Document* doc);

struct TextEdit {
  Span span;  // the bytes replaced (empty: an insertion)
  std::string text;
};

struct QuickFix {
  const DocumentDiagnostic* diagnostic;  // one of doc's
  std::string title;
  std::vector<TextEdit> edits;
};

// The fixes for the diagnostics that touch lines from to to (0-based):
// a blank for a tab inside a word, the missing "end", a .algn before an
// instruction that is not on a word boundary.
std::vector<QuickFix> quick_fixes(const Document& doc, uint32_t from, uint32_t to);

}  // namespace language
