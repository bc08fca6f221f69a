#include "session/assembly.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "app/program.h"
#include "assembler/assembly_pass.h"
#include "assembler/label_table.h"
#include "assembler/token.h"
#include "debugger/breakpoint_list.h"
#include "io/reporter.h"
#include "session/file_text.h"

namespace session {

namespace {

// What the assembler reported while it ran, with the offset of the token
// it was on.
std::vector<Report>* reports = nullptr;

void collect(ReportKind kind, const char* text) {
  if (reports != nullptr && (kind == RK_ERROR || kind == RK_WARNING))
    reports->push_back(Report{kind, text, token.start});
}

// The reasons the pass adds after a specific one, which say nothing more.
bool generic(const std::string& text) {
  return text == "Errore in lettura token" || text == "Errore in assemblaggio istruzione";
}

}  // namespace

Assembly::Assembly(std::string file) : file_(std::move(file)) {
  FileText read = read_whole_file(file_, SOURCE_LIMIT);
  if (read.status == FileText::Status::too_large) {
    reset_tool_state();
    diagnostics_.push_back(Diagnostic{Severity::error, file_, std::nullopt,
                                      "the file is " + read.why + ", more than a source may be"});
    return;
  }
  // A file that cannot be opened (a directory among them) goes to the pass,
  // which reports it as mips does.
  text_ = std::move(read.text);
  assemble(read.status == FileText::Status::ok);
}

Assembly::Assembly(std::string name, std::string text) : file_(std::move(name)), text_(std::move(text)) {
  assemble(true);
}

void Assembly::assemble(bool from_text) {
  reset_tool_state();
  source_map_enabled = true;
  clear_source_map();
  create_label_table();
  create_breakpoint_list();
  std::vector<Report> seen;
  reports = &seen;
  set_report_listener(collect);
  ok_ = (from_text ? assemble_text(text_.data(), text_.size()) : assemble_file(file_.c_str())) == 1;
  set_report_listener(nullptr);
  reports = nullptr;
  clear_labels();

  for (const SourceWarning& w : source_map.warnings) diagnostics_.push_back(at(w.offset, Severity::warning, w.text));
  if (!ok_) add_error(seen);
  std::stable_sort(diagnostics_.begin(), diagnostics_.end(), [](const Diagnostic& a, const Diagnostic& b) {
    if (!a.position || !b.position) return !a.position && b.position;
    return a.position->line != b.position->line ? a.position->line < b.position->line
                                                : a.position->column < b.position->column;
  });
}

void Assembly::add_error(const std::vector<Report>& seen) {
  // The most specific reason: the last warning the assembler gave, else
  // its first error.
  const Report* reason = nullptr;
  for (const Report& r : seen)
    if (r.kind == RK_WARNING) reason = &r;
  if (reason == nullptr)
    for (const Report& r : seen)
      if (r.kind == RK_ERROR && !generic(r.text)) {
        reason = &r;
        break;
      }
  if (reason == nullptr) {
    diagnostics_.push_back(Diagnostic{Severity::error, file_, std::nullopt, seen.empty() ? "" : seen.front().text});
    return;
  }
  if (reason->text == "Impossibile aprire il file") {
    diagnostics_.push_back(Diagnostic{Severity::error, file_, std::nullopt, reason->text});
    return;
  }
  diagnostics_.push_back(at(reason->offset, Severity::error, reason->text));
}

Diagnostic Assembly::at(uint64_t offset, Severity severity, std::string message) const {
  return Diagnostic{severity, file_, position_of(offset), std::move(message)};
}

uint32_t Assembly::line_count() const { return static_cast<uint32_t>(source_map.line_starts.size()); }

uint32_t Assembly::text_line_count() const {
  const uint32_t lines = line_count();
  return lines > 1 && line_text(lines).empty() ? lines - 1 : lines;
}

std::string Assembly::line_text(uint32_t line) const {
  const auto& starts = source_map.line_starts;
  if (line == 0 || line > starts.size() || starts[line - 1] > text_.size()) return "";
  const std::size_t first = starts[line - 1];
  std::size_t end = text_.find('\n', first);
  if (end == std::string::npos) end = text_.size();
  if (end > first && text_[end - 1] == '\r') --end;
  return text_.substr(first, end - first);
}

const StatementRecord* Assembly::statement_at(uint32_t address) const {
  for (const StatementRecord& s : source_map.statements)
    if (s.placed && s.address <= address && address < s.end_address) return &s;
  return nullptr;
}

std::string format_diagnostic(const Diagnostic& d, const Assembly* source) {
  std::ostringstream out;
  out << d.file << ':';
  if (d.position) out << d.position->line << ':' << d.position->column << ':';
  out << (d.severity == Severity::error ? " error: " : " warning: ") << d.message << '\n';
  if (d.position && source != nullptr) {
    const std::string line = source->line_text(d.position->line);
    char number[16];
    std::snprintf(number, sizeof number, "%5u", static_cast<unsigned>(d.position->line));
    out << number << " | " << line << '\n' << "      | ";
    // The caret under the column; tabs kept so that it lines up.
    for (std::size_t i = 0; i + 1 < d.position->column; ++i) out << (i < line.size() && line[i] == '\t' ? '\t' : ' ');
    out << "^\n";
  }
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
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string hex(uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*x", digits, static_cast<unsigned>(value));
  return buffer;
}

}  // namespace session
