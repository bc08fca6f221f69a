// The difference between the expected text and a program's output, as
// the human report shows it: where it starts, then a unified diff of the
// lines with their blanks and line ends made visible.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "grading/grading.h"
#include "io/translation.h"

namespace grading {

namespace {

struct Line {
  std::string_view text;
  bool end;  // whether a line end follows
  bool operator==(const Line& other) const { return end == other.end && text == other.text; }
};

std::vector<Line> split(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back({text.substr(start), false});
      break;
    }
    lines.push_back({text.substr(start, end - start), true});
    start = end + 1;
  }
  return lines;
}

// One step of the edit from the expected lines to the output's.
struct Edit {
  char kind;         // ' ' kept, '-' only expected, '+' only in the output
  std::size_t a, b;  // the lines before it on each side
};

// Beyond this many changed lines the shortest edit is not worth its
// memory: the changed middle is shown removed, then added.
constexpr int most_changes = 1000;

// The shortest edit script (Myers' greedy algorithm), with each round's
// furthest reaches kept to walk it back; empty when it needs more than
// most_changes changes.
std::vector<Edit> shortest_edit(const std::vector<Line>& a, const std::vector<Line>& b) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  const int offset = n + m + 1;
  std::vector<int> reach(static_cast<std::size_t>(2 * offset + 1), 0);
  std::vector<std::vector<int>> rounds;  // rounds[d][k + d]: the reach on diagonal k after d changes
  int found = -1;
  for (int d = 0; d <= std::min(n + m, most_changes) && found < 0; ++d) {
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && reach[offset + k - 1] < reach[offset + k + 1])) ? reach[offset + k + 1]
                                                                                     : reach[offset + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) ++x, ++y;
      reach[offset + k] = x;
      if (x >= n && y >= m) found = d;
    }
    rounds.emplace_back(reach.begin() + offset - d, reach.begin() + offset + d + 1);
  }
  if (found < 0) return {};
  std::vector<Edit> edits;
  int x = n, y = m;
  for (int d = found; d > 0; --d) {
    const std::vector<int>& before = rounds[static_cast<std::size_t>(d - 1)];
    auto at = [&](int k) { return before[static_cast<std::size_t>(k + d - 1)]; };
    const int k = x - y;
    const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
    const int pk = down ? k + 1 : k - 1;
    const int px = at(pk), py = px - pk;
    while (x > px && y > py) {
      --x, --y;
      edits.push_back({' ', static_cast<std::size_t>(x), static_cast<std::size_t>(y)});
    }
    edits.push_back({down ? '+' : '-', static_cast<std::size_t>(px), static_cast<std::size_t>(py)});
    x = px, y = py;
  }
  while (x > 0 && y > 0) {
    --x, --y;
    edits.push_back({' ', static_cast<std::size_t>(x), static_cast<std::size_t>(y)});
  }
  std::reverse(edits.begin(), edits.end());
  return edits;
}

// The lines alike at both ends kept, all between removed then added.
std::vector<Edit> rough_edit(const std::vector<Line>& a, const std::vector<Line>& b) {
  std::size_t head = 0, tail = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  std::vector<Edit> edits;
  for (std::size_t i = 0; i < head; ++i) edits.push_back({' ', i, i});
  for (std::size_t i = head; i < a.size() - tail; ++i) edits.push_back({'-', i, head});
  for (std::size_t j = head; j < b.size() - tail; ++j) edits.push_back({'+', a.size() - tail, j});
  for (std::size_t i = 0; i < tail; ++i) edits.push_back({' ', a.size() - tail + i, b.size() - tail + i});
  return edits;
}

// A hunk's range on one side: "START,COUNT", or "START" for one line;
// an empty range starts at the line before it.
std::string range(std::size_t before, std::size_t count) {
  if (count == 1) return std::to_string(before + 1);
  return std::to_string(count == 0 ? before : before + 1) + "," + std::to_string(count);
}

}  // namespace

std::string visible_line(std::string_view line, bool line_end) {
  std::string out;
  for (unsigned char c : line) {
    if (c == ' ')
      out += "\xc2\xb7";
    else if (c == '\t')
      out += "\xe2\x86\x92";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\\')
      out += "\\\\";
    else if (c < 0x20 || c >= 0x7f) {
      char hexed[8];
      std::snprintf(hexed, sizeof hexed, "\\x%02x", c);
      out += hexed;
    } else
      out += static_cast<char>(c);
  }
  if (line_end) out += "\xc2\xb6";
  return out;
}

std::string output_difference(const std::string& expected, const std::string& output, int diff_lines, int context) {
  const std::vector<Line> want = split(expected), got = split(output);
  std::size_t line = 0;
  while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
  std::size_t column = 0;
  if (line < want.size() && line < got.size()) {
    const std::string_view a = want[line].text, b = got[line].text;
    while (column < a.size() && column < b.size() && a[column] == b[column]) ++column;
  }
  std::string out =
      translate_format("first difference at line {0}, column {1}", {std::to_string(line + 1), std::to_string(column + 1)}) +
      "\n";
  if (line == want.size() && line == got.size()) return out;  // the same texts
  if (same_but_blanks(expected, output)) out += std::string(translate("(the texts differ only in blanks and line ends)")) + "\n";
  if (diff_lines <= 0) return out;

  std::vector<Edit> edits = shortest_edit(want, got);
  if (edits.empty()) edits = rough_edit(want, got);
  // The hunks: each change with up to context kept lines around it, the
  // changes closer than twice that in one hunk.
  out += std::string("--- ") + translate("expected") + "\n+++ " + translate("output") + "\n";
  const std::size_t around = static_cast<std::size_t>(std::max(context, 0));
  std::size_t shown = 0, left = 0;
  std::size_t i = 0;
  while (i < edits.size()) {
    if (edits[i].kind == ' ') {
      ++i;
      continue;
    }
    const std::size_t first = i >= around ? i - around : 0;
    std::size_t last = i;  // the hunk's last change
    for (std::size_t j = i + 1; j < edits.size() && j <= last + 2 * around + 1; ++j)
      if (edits[j].kind != ' ') last = j;
    const std::size_t end = std::min(edits.size(), last + around + 1);
    std::size_t a_count = 0, b_count = 0;
    for (std::size_t j = first; j < end; ++j) {
      a_count += edits[j].kind != '+';
      b_count += edits[j].kind != '-';
    }
    std::string hunk = "@@ -" + range(edits[first].a, a_count) + " +" + range(edits[first].b, b_count) + " @@\n";
    bool any = false;
    for (std::size_t j = first; j < end; ++j) {
      if (shown >= static_cast<std::size_t>(diff_lines)) {
        ++left;
        continue;
      }
      const Line& l = edits[j].kind == '+' ? got[edits[j].b] : want[edits[j].a];
      hunk += edits[j].kind;
      hunk += visible_line(l.text, l.end);
      hunk += '\n';
      if (!l.end) hunk += std::string("\\ ") + translate("no line end") + "\n";
      ++shown;
      any = true;
    }
    if (any) out += hunk;
    i = end;
  }
  if (left > 0) {
    out += '(';
    out += translate_format(left == 1 ? translatable("{0} more line of the diff left out")
                                      : translatable("{0} more lines of the diff left out"),
                            {std::to_string(left)});
    out += ")\n";
  }
  return out;
}

}  // namespace grading
