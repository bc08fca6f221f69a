#include "language/document.h"

#include <algorithm>
#include <utility>

#include "io/translation.h"

namespace language {

namespace {

// What ends a token for the assembler (tabs and carriage returns are
// dropped where they stand and end nothing).
bool ends_token(char c) { return c == ' ' || c == '\n' || c == ',' || c == '(' || c == ')' || c == ':' || c == '#'; }

bool ends_word(char c) { return ends_token(c) || c == '\t' || c == '\r'; }

// The length in bytes of the UTF-8 sequence that starts with c (a stray
// continuation byte counts as one).
int sequence_length(unsigned char c) {
  if (c < 0xc0) return 1;
  if (c < 0xe0) return 2;
  if (c < 0xf0) return 3;
  return 4;
}

}  // namespace

Document::Document(std::string name, std::string text, bool utf8_columns)
    : name_(std::move(name)), text_(std::move(text)), utf8_columns_(utf8_columns) {
  find_lines();
}

void Document::set_text(std::string text) {
  text_ = std::move(text);
  find_lines();
}

void Document::replace(Span span, std::string_view with) {
  const uint64_t begin = std::min<uint64_t>(span.begin, text_.size());
  const uint64_t end = std::clamp<uint64_t>(span.end, begin, text_.size());
  text_.replace(begin, end - begin, with);
  find_lines();
}

bool Document::apply(const std::vector<Change>& changes, std::string* why) {
  // Each change is checked before it is applied, so only a batch of more
  // than one needs the text kept to go back to.
  std::string text = changes.size() > 1 ? text_ : std::string();
  std::vector<uint64_t> starts = changes.size() > 1 ? line_starts_ : std::vector<uint64_t>();
  const bool stale = stale_;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& change = changes[i];
    if (!change.range) {
      set_text(change.text);
      continue;
    }
    const auto& [from, to] = *change.range;
    const char* wrong = nullptr;
    if (from.line >= line_starts_.size() || to.line >= line_starts_.size())
      wrong = translatable("the range of change {0} of {1} (lines {2} to {3}) lies outside the text of {4} lines");
    else if (to.line < from.line || (to.line == from.line && to.character < from.character))
      wrong = translatable("the range of change {0} of {1} (lines {2} to {3}) ends before it starts of {4} lines");
    if (wrong != nullptr) {
      *why = translate_format(wrong, {std::to_string(i + 1), std::to_string(changes.size()),
                                      std::to_string(from.line + 1), std::to_string(to.line + 1),
                                      std::to_string(line_starts_.size())});
      if (i > 0) {
        text_ = std::move(text);
        line_starts_ = std::move(starts);
        stale_ = stale;
      }
      return false;
    }
    replace(Span{offset_of(from), offset_of(to)}, change.text);
  }
  return true;
}

void Document::find_lines() {
  stale_ = true;
  line_starts_.assign(1, 0);
  for (std::size_t i = text_.find('\n'); i != std::string::npos; i = text_.find('\n', i + 1))
    line_starts_.push_back(i + 1);
}

const Document::Analysis& Document::analysed() const {
  if (!stale_) return analysis_;
  stale_ = false;
  Analysis& a = analysis_;
  const session::Assembly assembly(name_, text_);
  a.ok = assembly.ok();
  a.end_seen = assembly.end_seen();
  a.labels = assembly.labels();
  a.uses = assembly.label_uses();
  // A statement read again by a forward scan records its uses again.
  std::sort(a.uses.begin(), a.uses.end(), [](const LabelUse& x, const LabelUse& y) { return x.offset < y.offset; });
  a.uses.erase(std::unique(a.uses.begin(), a.uses.end(),
                            [](const LabelUse& x, const LabelUse& y) { return x.offset == y.offset; }),
                a.uses.end());

  a.diagnostics.clear();
  // The token at a line and column of the assembly's positions.
  const auto span_at = [this](const std::optional<SourcePosition>& position) {
    if (!position || position->line < 1 || position->line > line_starts_.size()) return Span{0, 0};
    return token_at(std::min<uint64_t>(line_starts_[position->line - 1] + position->column - 1, text_.size()));
  };
  for (const session::Diagnostic& d : assembly.diagnostics()) {
    DocumentDiagnostic item{d.severity, span_at(d.position), d.message, {}, d.id};
    for (const session::Note& n : d.notes) item.notes.push_back(DocumentNote{span_at(n.position), n.message});
    a.diagnostics.push_back(std::move(item));
  }
  return a;
}

const LabelRecord* Document::find_label(std::string_view name) const {
  for (const LabelRecord& label : labels())
    if (label.name == name) return &label;
  return nullptr;
}

std::vector<uint64_t> Document::uses_of(std::string_view name) const {
  std::vector<uint64_t> found;
  for (const LabelUse& use : analysed().uses)
    if (use.name == name) found.push_back(use.offset);
  return found;
}

std::vector<uint64_t> Document::lines_using(std::string_view name) const {
  std::vector<uint64_t> lines;
  for (uint64_t offset : uses_of(name)) {
    const uint64_t line = line_of(offset) + 1;
    if (lines.empty() || lines.back() != line) lines.push_back(line);
  }
  return lines;
}

uint32_t Document::line_of(uint64_t offset) const {
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  return static_cast<uint32_t>(after - line_starts_.begin() - 1);
}

uint64_t Document::line_start(uint32_t line) const {
  return line < line_starts_.size() ? line_starts_[line] : text_.size();
}

uint64_t Document::offset_of(LspPosition position) const {
  if (position.line >= line_starts_.size()) return text_.size();
  const uint64_t start = line_starts_[position.line];
  uint64_t line_end = text_.find('\n', start);
  if (line_end == std::string::npos) line_end = text_.size();
  if (utf8_columns_) return std::min<uint64_t>(start + position.character, line_end);
  uint64_t at = start;
  for (uint32_t units = 0; at < line_end && units < position.character;) {
    const int length = sequence_length(static_cast<unsigned char>(text_[at]));
    units += length == 4 ? 2 : 1;  // four bytes make a surrogate pair
    at += static_cast<uint64_t>(length);
  }
  return std::min(at, line_end);
}

LspPosition Document::position_of(uint64_t offset) const {
  offset = std::min<uint64_t>(offset, text_.size());
  const uint32_t line = line_of(offset);
  const uint64_t start = line_starts_[line];
  if (utf8_columns_) return LspPosition{line, static_cast<uint32_t>(offset - start)};
  uint32_t units = 0;
  for (uint64_t at = start; at < offset;) {
    const int length = sequence_length(static_cast<unsigned char>(text_[at]));
    units += length == 4 ? 2 : 1;
    at += static_cast<uint64_t>(length);
  }
  return LspPosition{line, units};
}

Span Document::token_at(uint64_t offset) const {
  uint64_t end = offset;
  uint64_t last = offset;  // past the last byte that is not a tab or CR
  while (end < text_.size() && !ends_token(text_[end])) {
    ++end;
    if (text_[end - 1] != '\t' && text_[end - 1] != '\r') last = end;
  }
  // A diagnostic on a separator itself (a comma where a token should be).
  if (last == offset && offset < text_.size() && text_[offset] != '\n') last = offset + 1;
  return Span{offset, last};
}

std::optional<Word> Document::word_at(uint64_t offset) const {
  if (offset > text_.size()) return std::nullopt;
  const uint64_t start = line_start(line_of(offset));
  // '#' starts a comment anywhere on the line.
  if (text_.find('#', start) < offset) return std::nullopt;
  if ((offset == text_.size() || ends_word(text_[offset])) && offset > start && !ends_word(text_[offset - 1]))
    --offset;  // just after a word
  if (offset >= text_.size() || ends_word(text_[offset])) return std::nullopt;
  uint64_t begin = offset;
  while (begin > start && !ends_word(text_[begin - 1])) --begin;
  uint64_t end = offset;
  while (end < text_.size() && !ends_word(text_[end])) ++end;
  return Word{Span{begin, end}, text_.substr(begin, end - begin), end < text_.size() && text_[end] == ':'};
}

}  // namespace language
