// g++ 12 with the sanitizers warns of an uninitialised member inside the
// standard library's regular expressions, a false alarm in its own code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string_view>

#include "grading/grading.h"

namespace grading {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The lines without the blanks at their ends, and without the empty lines
// at the end of the text.
std::vector<std::string> trimmed_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t last = end;
    while (last > start && blank(text[last - 1])) --last;
    lines.push_back(text.substr(start, last - start));
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::vector<std::string> tokens(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !blank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

bool output_matches(Compare mode, const std::string& expected, const std::string& output) {
  switch (mode) {
    case Compare::exact:
      return expected == output;
    case Compare::lines:
      return trimmed_lines(expected) == trimmed_lines(output);
    case Compare::tokens:
      return tokens(expected) == tokens(output);
    case Compare::regex: {
      const std::vector<std::string> patterns = trimmed_lines(expected);
      const std::vector<std::string> lines = trimmed_lines(output);
      if (patterns.size() != lines.size()) return false;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        try {
          if (!std::regex_match(lines[i], std::regex(patterns[i], std::regex::ECMAScript))) return false;
        } catch (const std::regex_error&) {
          return false;
        }
      }
      return true;
    }
  }
  return false;
}

bool same_but_blanks(const std::string& expected, const std::string& output) {
  std::string a, b;
  for (char c : expected)
    if (!blank(c)) a += c;
  for (char c : output)
    if (!blank(c)) b += c;
  return a == b;
}

}  // namespace grading
