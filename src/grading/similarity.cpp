// mipsx similar: how alike the statement streams of submissions are, with
// labels, registers, comments and layout taken away, so that a copy with
// other names scores 1 while two programs that share one common loop stay
// well below.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "grading/grading.h"
#include "io/console_io.h"
#include "io/translation.h"

namespace grading {

namespace {

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.'; }

}  // namespace

std::vector<std::string> normalised_statements(const std::string& source) {
  std::vector<std::string> statements;
  std::istringstream lines(source);
  for (std::string line; std::getline(lines, line);) {
    line = line.substr(0, line.find('#'));
    std::size_t i = 0;
    std::string statement;
    bool first = true;
    while (i < line.size()) {
      const char c = line[i];
      if (std::isspace(static_cast<unsigned char>(c)) != 0) {
        ++i;
        continue;
      }
      if (c == '$') {  // a register
        ++i;
        while (i < line.size() && word_char(line[i])) ++i;
        statement += 'R';
        continue;
      }
      if (c == '&' || c == '-' || std::isdigit(static_cast<unsigned char>(c)) != 0) {  // a number, kept
        const std::size_t start = i++;
        while (i < line.size() && word_char(line[i])) ++i;
        statement += line.substr(start, i - start);
        continue;
      }
      if (word_char(c)) {
        const std::size_t start = i;
        while (i < line.size() && word_char(line[i])) ++i;
        std::string word = line.substr(start, i - start);
        if (i < line.size() && line[i] == ':') {  // a label's definition
          ++i;
          continue;
        }
        if (first) {
          std::transform(word.begin(), word.end(), word.begin(),
                         [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
          statement += word + ' ';
          first = false;
        } else {
          statement += 'L';  // a label as an operand
        }
        continue;
      }
      statement += c;
      ++i;
    }
    if (!statement.empty() && statement != "end ") statements.push_back(statement);
  }
  return statements;
}

double similarity(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Runs of three statements (or the statements, for shorter programs).
  const std::size_t k = std::min<std::size_t>({3, a.size(), b.size()});
  if (k == 0) return a.empty() && b.empty() ? 1 : 0;
  auto grams = [k](const std::vector<std::string>& s) {
    std::set<std::string> set;
    for (std::size_t i = 0; i + k <= s.size(); ++i) {
      std::string gram;
      for (std::size_t j = i; j < i + k; ++j) gram += s[j] + '\n';
      set.insert(gram);
    }
    return set;
  };
  const std::set<std::string> x = grams(a), y = grams(b);
  std::size_t common = 0;
  for (const std::string& g : x) common += y.count(g);
  return static_cast<double>(common) / static_cast<double>(x.size() + y.size() - common);
}

std::vector<SimilarPair> similar_pairs(const std::vector<std::string>& files, std::string& unreadable) {
  std::vector<std::vector<std::string>> streams;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      unreadable = file;
      return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    streams.push_back(normalised_statements(text.str()));
  }
  std::vector<SimilarPair> pairs;
  for (std::size_t a = 0; a < files.size(); ++a)
    for (std::size_t b = a + 1; b < files.size(); ++b)
      pairs.push_back({similarity(streams[a], streams[b]), files[a], files[b]});
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const SimilarPair& x, const SimilarPair& y) { return x.score > y.score; });
  return pairs;
}

std::string similar_lines(const std::vector<SimilarPair>& pairs) {
  std::string out;
  for (const SimilarPair& p : pairs) {
    char score[16];
    std::snprintf(score, sizeof score, "%.3f", p.score);
    out += std::string(score) + "  " + p.a + "  " + p.b + "\n";
  }
  return out;
}

nlohmann::json similar_json(const std::vector<SimilarPair>& pairs) {
  nlohmann::json list = nlohmann::json::array();
  for (const SimilarPair& p : pairs)
    list.push_back({{"a", p.a}, {"b", p.b}, {"similarity", std::round(p.score * 1000) / 1000}});
  return list;
}

int similar_command(const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  bool json_format = false;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string word = args[i];
    if (word == "--format" || word.rfind("--format=", 0) == 0) {
      std::string value;
      if (word == "--format") {
        if (i + 1 >= args.size()) return usage_failure(translate("option '--format' needs a value"));
        value = args[++i];
      } else {
        value = word.substr(9);
      }
      if (value != "human" && value != "json")
        return usage_failure(translate_format("unknown format '{0}' (human or json)", {value}));
      json_format = value == "json";
    } else if (word.size() > 1 && word[0] == '-') {
      return usage_failure(translate_format("unknown option '{0}' for similar", {word}));
    } else {
      std::error_code failed;
      if (fs::is_directory(word, failed)) {
        std::vector<std::string> inside;
        for (const fs::directory_entry& e : fs::directory_iterator(word, failed))
          if (e.is_regular_file() && e.path().extension() == ".mips") inside.push_back(e.path().string());
        std::sort(inside.begin(), inside.end());
        files.insert(files.end(), inside.begin(), inside.end());
      } else {
        files.push_back(word);
      }
    }
  }
  if (files.size() < 2) return usage_failure(translate("similar needs at least two submissions"));
  std::string unreadable;
  const std::vector<SimilarPair> pairs = similar_pairs(files, unreadable);
  if (!unreadable.empty()) {
    out_flush();
    std::fprintf(stderr, "%s:%s%s\n", unreadable.c_str(), translate(" error: "), translate("cannot be read"));
    return 2;
  }
  const std::string out = json_format ? nlohmann::json{{"pairs", similar_json(pairs)}}.dump(
                                            2, ' ', false, nlohmann::json::error_handler_t::replace) +
                                            "\n"
                                      : similar_lines(pairs);
  out_text(out.c_str());
  return 0;
}

}  // namespace grading
