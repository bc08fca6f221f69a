#include "session/assembly.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <utility>

#include "assembler/assembler.h"
#include "assembler/assembly_pass.h"
#include "io/reporter.h"
#include "io/translation.h"
#include "isa/machine.h"
#include "session/file_text.h"

namespace session {

namespace {

// What the assembler reported while it ran, with the offset of the token
// it was on: the errors and warnings, into the vector of Report of the
// Collecting that context points to.
struct Collecting {
  const Assembler* as;
  std::vector<Report> seen;
};
void collect(void* context, ReportKind kind, MessageId id, const char* text) {
  auto* c = static_cast<Collecting*>(context);
  if (kind == RK_ERROR || kind == RK_WARNING)
    c->seen.push_back(
        Report{kind, id, text, c->as->token.start, c->as->source_map.failures.size(), c->as->source_map.scanning});
}

// The reasons the pass adds after a specific one, which say nothing more.
bool generic(MessageId id) { return id == MessageId::token_read_failed || id == MessageId::instruction_failed; }

// Mnemonics and directives of other assemblers, by the hint that tells
// what to write here instead.
constexpr std::pair<std::string_view, MessageId> foreign_words[] = {
    {"li", MessageId::hint_li},          {"la", MessageId::hint_la},           {"move", MessageId::hint_move},
    {"nop", MessageId::hint_nop},        {"syscall", MessageId::hint_syscall}, {".word", MessageId::hint_word},
    {".asciiz", MessageId::hint_asciiz}, {".data", MessageId::hint_data},      {".text", MessageId::hint_text},
    {".globl", MessageId::hint_globl},
};

constexpr bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool all_hex(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_hex_digit(c)) return false;
  return true;
}
constexpr bool is_decimal(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<std::string> hint_for(const std::string& line, uint32_t column) {
  if (column == 0 || column > line.size()) return std::nullopt;
  // The token as the reader takes it: up to a blank or a separator.
  const std::size_t first = column - 1;
  std::size_t end = first;
  while (end < line.size() && std::string_view(" \t\r,():#").find(line[end]) == std::string_view::npos) ++end;
  const std::string_view word(line.data() + first, end - first);
  const char after = end < line.size() ? line[end] : '\0';
  if (word.empty()) return std::nullopt;
  if (std::string_view("'\"").find(word[0]) != std::string_view::npos)
    return shown_text(MessageId::hint_character_constant);
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X') && all_hex(word.substr(2))) {
    // Built in steps: g++ 12 warns falsely (-Wrestrict) on "&" + a temporary here.
    std::string written = "&";
    written += lower(word.substr(2));
    return format_message(MessageId::hint_hex_prefix, {written, word});
  }
  if (word.size() > 1 && word[0] == '&' && all_hex(word.substr(1)) && lower(word) != word)
    return format_message(MessageId::hint_hex_upper_case, {lower(word), word});
  if (after == '(' && word[0] == '-' && is_decimal(word)) {
    const std::size_t close = line.find(')', end);
    const std::string base = close == std::string::npos ? "$29" : line.substr(end + 1, close - end - 1);
    return format_message(MessageId::hint_negative_displacement, {base, word});
  }
  if (after == ':') {
    std::string letters;
    bool other = false;
    for (char c : word)
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        letters += c;
      else
        other = true;
    if (other) return format_message(MessageId::hint_label_letters, {letters.empty() ? "name" : letters});
  }
  if (after == ',' && (is_decimal(word) || (word[0] == '&' && all_hex(word.substr(1))))) {
    // Only as the value of .byte or .int: the word before it.
    std::size_t before = first;
    while (before > 0 && (line[before - 1] == ' ' || line[before - 1] == '\t')) --before;
    std::size_t start = before;
    while (start > 0 && line[start - 1] != ' ' && line[start - 1] != '\t') --start;
    const std::string_view directive(line.data() + start, before - start);
    if (directive == ".int" || directive == ".byte") return shown_text(MessageId::hint_comma_between_values);
  }
  for (const auto& [name, hint] : foreign_words)
    if (word == name) return shown_text(hint);
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> foreign_word_hints() {
  std::vector<std::pair<std::string, std::string>> hints;
  for (const auto& [name, hint] : foreign_words) hints.emplace_back(name, shown_text(hint));
  return hints;
}

Assembly::Assembly(std::string file) : file_(std::move(file)) {
  FileText read = read_whole_file(file_, SOURCE_LIMIT);
  if (read.status == FileText::Status::too_large) {
    diagnostics_.push_back(Diagnostic{Severity::error,
                                      file_,
                                      std::nullopt,
                                      format_message(MessageId::source_too_large, {read.why}),
                                      {},
                                      MessageId::source_too_large});
    return;
  }
  // A file that cannot be opened (a directory among them) goes to the pass,
  // which reports it as mips does.
  text_ = std::move(read.text);
  if (read.status != FileText::Status::ok) unreadable_why_ = read.why;
  assemble(read.status == FileText::Status::ok);
}

Assembly::Assembly(std::string name, std::string text) : file_(std::move(name)), text_(std::move(text)) {
  assemble(true);
}

void Assembly::assemble(bool from_text) {
  Assembler as{};
  as.source_map_enabled = true;
  as.source_map.failure_limit = MAX_ERRORS;
  Collecting collecting{&as, {}};
  Reporter reports{0, collect, &collecting};
  as.reports = &reports;
  ok_ = (from_text ? assemble_text(as, *machine_, text_.data(), text_.size())
                   : assemble_file(as, *machine_, file_.c_str())) == 1;
  map_ = std::move(as.source_map);
  regs_addresses_ = std::move(as.regs_addresses);
  const std::vector<Report>& seen = collecting.seen;

  for (const SourceWarning& w : map_.warnings) diagnostics_.push_back(at(w.offset, Severity::warning, w.text, w.id));
  if (!ok_ && map_.failures.empty()) add_error(seen);  // it failed before reading a statement
  for (const SourceFailure& f : map_.failures) {
    if (!f.sure) continue;
    const std::size_t before = diagnostics_.size();
    add_failure(seen, f);
    if (!first_error_ && diagnostics_.size() > before) first_error_ = diagnostics_.back().position;
  }
  if (!ok_ && map_.failures.empty() && !diagnostics_.empty()) first_error_ = diagnostics_.back().position;
  for (Diagnostic& d : diagnostics_) add_hints(d);
  std::stable_sort(diagnostics_.begin(), diagnostics_.end(), [](const Diagnostic& a, const Diagnostic& b) {
    if (!a.position || !b.position) return !a.position && b.position;
    return a.position->line != b.position->line ? a.position->line < b.position->line
                                                : a.position->column < b.position->column;
  });
}

namespace {
// A reason of the assembler in the learner's language (a text without a
// row of the table as it was reported).
std::string reason_text(const Report& r) { return r.id == MessageId::none ? r.text : shown_text(r.id); }
}  // namespace

void Assembly::add_error(const std::vector<Report>& seen) {
  // The most specific reason: the last warning the assembler gave, else
  // its first error.
  const Report* reason = nullptr;
  for (const Report& r : seen)
    if (r.kind == RK_WARNING) reason = &r;
  if (reason == nullptr)
    for (const Report& r : seen)
      if (r.kind == RK_ERROR && !generic(r.id)) {
        reason = &r;
        break;
      }
  if (reason == nullptr) {
    diagnostics_.push_back(Diagnostic{Severity::error,
                                      file_,
                                      std::nullopt,
                                      seen.empty() ? "" : reason_text(seen.front()),
                                      {},
                                      seen.empty() ? MessageId::none : seen.front().id});
    return;
  }
  if (reason->id == MessageId::cannot_open_file) {
    const std::string why = unreadable_why_.empty() ? std::string() : ": " + unreadable_why_;
    diagnostics_.push_back(Diagnostic{Severity::error, file_, std::nullopt, reason_text(*reason) + why, {}, reason->id});
    return;
  }
  diagnostics_.push_back(at(reason->offset, Severity::error, reason_text(*reason), reason->id));
}

void Assembly::add_failure(const std::vector<Report>& seen, const SourceFailure& failure) {
  // The reports of this failure: those made after the earlier ones.
  const std::size_t index = static_cast<std::size_t>(&failure - map_.failures.data());
  std::vector<Report> own;
  for (const Report& r : seen)
    if (r.failures == index && (!failure.scan_stopped || r.in_scan)) own.push_back(r);
  // A scan for a label that stopped at an error: that error, where it is,
  // with a note at the use that started the scan.
  const std::size_t before = diagnostics_.size();
  add_error(own);
  if (diagnostics_.size() == before) return;
  Diagnostic& d = diagnostics_.back();
  if (failure.scan_stopped) {
    const SourcePosition use = position_of(failure.use);
    d.notes.push_back(
        Note{use, format_message(MessageId::scan_stopped_here, {failure.label}), MessageId::scan_stopped_here});
    if (std::optional<std::string> hint = hint_for(line_text(use.line), use.column))
      d.notes.push_back(Note{use, std::move(*hint)});
  }
  // An error found twice (a scan met it, then the pass) is told once: one
  // error for each place.
  for (std::size_t i = 0; i + 1 < diagnostics_.size(); ++i) {
    const Diagnostic& e = diagnostics_[i];
    if (e.severity == Severity::error && e.position && d.position && e.position->line == d.position->line &&
        e.position->column == d.position->column) {
      diagnostics_.pop_back();
      return;
    }
  }
}

void Assembly::add_hints(Diagnostic& d) const {
  if (!d.position) return;
  if (std::optional<std::string> hint = hint_for(line_text(d.position->line), d.position->column))
    d.notes.push_back(Note{*d.position, std::move(*hint)});
}

Diagnostic Assembly::at(uint64_t offset, Severity severity, std::string message, MessageId id) const {
  return Diagnostic{severity, file_, position_of(offset), std::move(message), {}, id};
}

uint32_t Assembly::line_count() const { return static_cast<uint32_t>(map_.line_starts.size()); }

uint32_t Assembly::text_line_count() const {
  const uint32_t lines = line_count();
  // For "a\nb\n" line_count is 3 and the last line is empty, which gives 2. A single empty line
  // still counts as 1.
  return lines > 1 && line_text(lines).empty() ? lines - 1 : lines;
}

std::string Assembly::line_text(uint32_t line) const {
  const auto& starts = map_.line_starts;
  if (line == 0 || line > starts.size() || starts[line - 1] > text_.size()) return "";
  const std::size_t first = starts[line - 1];
  std::size_t end = text_.find('\n', first);
  if (end == std::string::npos) end = text_.size();
  if (end > first && text_[end - 1] == '\r') --end;
  return text_.substr(first, end - first);
}

const StatementRecord* Assembly::statement_at(uint32_t address) const {
  for (const StatementRecord& s : map_.statements)
    if (s.placed && s.address <= address && address < s.end_address) return &s;
  return nullptr;
}

const std::vector<StatementRecord>& Assembly::statements() const { return map_.statements; }
const std::vector<LabelRecord>& Assembly::labels() const { return map_.labels; }
const std::vector<LabelUse>& Assembly::label_uses() const { return map_.uses; }
bool Assembly::end_seen() const { return map_.end_seen; }

std::string format_diagnostic(const Diagnostic& d, const Assembly* source) {
  std::ostringstream out;
  out << d.file << ':';
  if (d.position) out << d.position->line << ':' << d.position->column << ':';
  out << (d.severity == Severity::error ? translate(" error: ") : translate(" warning: ")) << d.message << '\n';
  if (d.position && source != nullptr) {
    const std::string line = source->line_text(d.position->line);
    char number[16];
    std::snprintf(number, sizeof number, "%5u", static_cast<unsigned>(d.position->line));
    out << number << " | " << line << '\n' << "      | ";
    // The caret under the column; tabs kept so that it lines up.
    for (std::size_t i = 0; i + 1 < d.position->column; ++i) out << (i < line.size() && line[i] == '\t' ? '\t' : ' ');
    out << "^\n";
  }
  for (const Note& n : d.notes)
    out << d.file << ':' << n.position.line << ':' << n.position.column << translate(": note: ") << n.message << '\n';
  return out.str();
}

std::string format_diagnostic_json(const Diagnostic& d) {
  nlohmann::json j;
  j["file"] = d.file;
  if (d.position) {
    j["line"] = d.position->line;
    j["column"] = d.position->column;
  }
  j["severity"] = d.severity == Severity::error ? "error" : "warning";
  j["message"] = d.message;
  if (!d.notes.empty()) {
    nlohmann::json notes = nlohmann::json::array();
    for (const Note& n : d.notes)
      notes.push_back({{"line", n.position.line}, {"column", n.position.column}, {"message", n.message}});
    j["notes"] = notes;
  }
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string hex4(uint32_t value) { return "0x" + hex(value, 4); }

std::string trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace session
