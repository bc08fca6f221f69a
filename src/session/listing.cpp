#include "session/listing.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "io/translation.h"
#include "isa/machine.h"

namespace session {

namespace {

// The hexadecimal of what a statement placed: a word for an instruction or
// ".int", a byte for ".byte".
std::string placed_text(const Machine& machine, const StatementRecord& s) {
  if (s.end_address - s.address == 4) return hex(read_word(machine, s.address), 8);
  return hex(machine.memory[s.address], 2);
}

}  // namespace

std::string listing(const Assembly& assembly) {
  std::string out;
  // The statements of each line, by the line of their first token.
  std::map<uint32_t, std::vector<const StatementRecord*>> by_line;
  for (const StatementRecord& s : assembly.source_map().statements)
    by_line[assembly.position_of(s.offset).line].push_back(&s);
  uint32_t last_line = assembly.line_count();
  if (!assembly.ok() && !assembly.source_map().statements.empty())
    last_line = assembly.position_of(assembly.source_map().statements.back().offset).line;
  if (!assembly.ok() && assembly.first_error()) last_line = std::max(last_line, assembly.first_error()->line);
  if (assembly.ok()) last_line = assembly.text_line_count();

  out += translate(" line  addr  code               source\n");
  constexpr std::size_t CODE_WIDTH = 17;  // two words, or six bytes
  for (uint32_t line = 1; line <= last_line; ++line) {
    // What the line placed, in rows that fit the code column: the first
    // with the line and its source, the others only with their address.
    std::vector<std::pair<uint32_t, std::string>> rows;
    auto found = by_line.find(line);
    if (found != by_line.end()) {
      for (const StatementRecord* s : found->second) {
        if (!s->placed) continue;
        const std::string item = placed_text(assembly.machine(), *s);
        if (rows.empty() || rows.back().second.size() + 1 + item.size() > CODE_WIDTH)
          rows.emplace_back(s->address, item);
        else
          rows.back().second += ' ' + item;
      }
    }
    if (rows.empty()) rows.emplace_back(0, "");
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::string address = rows[r].second.empty() ? "    " : hex(rows[r].first, 4);
      char head[64];
      if (r == 0)
        std::snprintf(head, sizeof head, "%5u  %s  %-17s  ", static_cast<unsigned>(line), address.c_str(),
                      rows[r].second.c_str());
      else
        std::snprintf(head, sizeof head, "       %s  %s", address.c_str(), rows[r].second.c_str());
      out += std::string(head) + (r == 0 ? assembly.line_text(line) : "") + "\n";
    }
  }

  out += translate("\nsymbols:\n label       address  decimal   line  used on lines\n");
  for (const LabelRecord& label : assembly.source_map().labels) {
    std::string uses;
    for (const LabelUse& use : assembly.source_map().uses) {
      if (use.name != label.name) continue;
      if (!uses.empty()) uses += ", ";
      uses += std::to_string(assembly.position_of(use.offset).line);
    }
    char row[128];
    std::snprintf(row, sizeof row, " %-10s  0x%04x   %7u  %5u  ", label.name.c_str(),
                  static_cast<unsigned>(label.address), static_cast<unsigned>(label.address),
                  static_cast<unsigned>(assembly.position_of(label.offset).line));
    out += row + (uses.empty() ? std::string("-") : uses) + "\n";
  }

  if (!assembly.diagnostics().empty()) out += "\n";
  for (const Diagnostic& d : assembly.diagnostics()) out += format_diagnostic(d, &assembly);
  return out;
}

}  // namespace session
