#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "grading/grading.h"
#include "io/translation.h"

namespace grading {

namespace fs = std::filesystem;

namespace {

bool read_text(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

class Settings {
 public:
  Settings(std::string file, bool has_reference, std::vector<std::string>& errors)
      : file_(std::move(file)), has_reference_(has_reference), errors_(errors) {}

  // The errors go out in line order when the object ends (the table
  // holds its keys sorted by name).
  ~Settings() {
    std::stable_sort(found_.begin(), found_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [line, message] : found_)
      errors_.push_back(file_ + ":" + std::to_string(line) + ":" + translate(" error: ") + message);
  }
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  void error(const toml::node& node, const std::string& message) {
    found_.emplace_back(node.source().begin.line, message);
  }

  bool number(const toml::node& node, const std::string& key, double& value, double low, bool low_open) {
    if (auto v = node.value<double>(); v && (node.is_integer() || node.is_floating_point())) {
      if (*v < low || (low_open && *v == low)) {
        error(node, translate_format(low_open ? translatable("'{0}' must be above {1}") : translatable("'{0}' must be at least {1}"),
                                     {key, std::to_string(static_cast<int64_t>(low))}));
        return false;
      }
      value = *v;
      return true;
    }
    error(node, translate_format("'{0}' must be a number", {key}));
    return false;
  }
  bool count(const toml::node& node, const std::string& key, int64_t& value) {
    if (auto v = node.value_exact<int64_t>(); v && *v >= 0) {
      value = *v;
      return true;
    }
    error(node, translate_format("'{0}' must be a whole number, 0 or more", {key}));
    return false;
  }
  bool fraction(const toml::node& node, const std::string& key, double& value) {
    if (!number(node, key, value, 0, false)) return false;
    if (value > 1) {
      error(node, translate_format("'{0}' is a fraction of the points, from 0 to 1", {key}));
      return false;
    }
    return true;
  }

  void apply(const toml::table& table, CaseSettings& settings) {
    for (const auto& [key_name, node] : table) {
      const std::string key(key_name.str());
      double d = 0;
      int64_t n = 0;
      if (key == "points") {
        if (number(node, key, d, 0, false)) settings.points = d;
      } else if (key == "compare") {
        const auto mode = node.value_exact<std::string>();
        if (mode == "exact")
          settings.compare = Compare::exact;
        else if (mode == "lines")
          settings.compare = Compare::lines;
        else if (mode == "tokens")
          settings.compare = Compare::tokens;
        else if (mode == "regex")
          settings.compare = Compare::regex;
        else
          error(node, translate("'compare' is \"exact\", \"lines\", \"tokens\" or \"regex\""));
      } else if (key == "whitespace_points") {
        if (fraction(node, key, d)) settings.whitespace_points = d;
      } else if (key == "slow_points") {
        if (fraction(node, key, d)) settings.slow_points = d;
      } else if (key == "max_steps") {
        if (count(node, key, n)) settings.max_steps = n;
      } else if (key == "max_output") {
        if (count(node, key, n)) settings.max_output = n;
      } else if (key == "steps_factor" || key == "slow_factor") {
        if (!has_reference_) {
          error(node, translate_format("'{0}' counts against the reference's steps: give --reference", {key}));
        } else if (number(node, key, d, 0, true)) {
          (key == "steps_factor" ? settings.steps_factor : settings.slow_factor) = d;
        }
      } else if (key == "timeout") {
        if (number(node, key, d, 0, true)) settings.timeout = d;
      } else if (key == "status") {
        const auto end = node.value_exact<std::string>();
        if (end == "exit")
          settings.status = EndWanted::exit;
        else if (end == "fault")
          settings.status = EndWanted::fault;
        else if (end == "step_limit")
          settings.status = EndWanted::step_limit;
        else
          error(node, translate("'status' is \"exit\", \"fault\" or \"step_limit\""));
      } else if (key == "hidden") {
        if (auto b = node.value_exact<bool>())
          settings.hidden = *b;
        else
          error(node, translate("'hidden' must be true or false"));
      } else if (key == "registers") {
        registers(node, settings);
      } else if (key == "memory") {
        memory(node, settings);
      } else {
        error(node, translate_format("unknown key '{0}'", {key}));
      }
    }
  }

 private:
  void registers(const toml::node& node, CaseSettings& settings) {
    const toml::table* table = node.as_table();
    if (table == nullptr) return error(node, translate("'registers' must be a table of \"$N\" = value"));
    for (const auto& [name_key, value] : *table) {
      const std::string name(name_key.str());
      bool known = name == "$hi" || name == "$lo";
      if (!known && name.size() >= 2 && name.size() <= 3 && name[0] == '$' &&
          std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        known = std::stoi(name.substr(1)) < 32;
      if (!known) {
        error(value, translate_format("'{0}' names no register ($0 to $31, $hi, $lo)", {name}));
        continue;
      }
      auto v = value.value_exact<int64_t>();
      if (!v) {
        error(value, translate_format("register '{0}' needs a whole number", {name}));
        continue;
      }
      settings.registers.emplace_back(name, *v);
    }
  }
  void memory(const toml::node& node, CaseSettings& settings) {
    const toml::table* table = node.as_table();
    if (table == nullptr) return error(node, translate("'memory' must be a table of \"label\" or \"&address\" = words"));
    for (const auto& [where_key, value] : *table) {
      MemoryCheck check;
      check.where = std::string(where_key.str());
      const toml::array* list = value.as_array();
      if (const toml::table* inner = value.as_table()) {
        check.bytes = true;
        list = nullptr;
        for (const auto& [k, v] : *inner) {
          if (k.str() == "bytes")
            list = v.as_array();
          else
            error(v, translate_format("unknown key '{0}' (a memory check holds 'bytes')", {k.str()}));
        }
      }
      if (list == nullptr) {
        error(value, translate_format("memory '{0}' needs a list of words or {{ bytes = [...] }", {check.where}));
        continue;
      }
      for (const toml::node& item : *list) {
        auto v = item.value_exact<int64_t>();
        if (!v) {
          error(item, translate_format("memory '{0}' holds whole numbers only", {check.where}));
          continue;
        }
        check.values.push_back(*v);
      }
      settings.memory.push_back(std::move(check));
    }
  }

  std::string file_;
  bool has_reference_;
  std::vector<std::string>& errors_;
  std::vector<std::pair<uint32_t, std::string>> found_;
};

// Parses a TOML file into table; false (with the error told) when it is
// not TOML.
bool parse(const fs::path& path, toml::table& table, std::vector<std::string>& errors) {
  try {
    table = toml::parse_file(path.string());
    return true;
  } catch (const toml::parse_error& e) {
    errors.push_back(path.string() + ":" + std::to_string(e.source().begin.line) +
                     ":" + translate(" error: ") + std::string(e.description()));
    return false;
  }
}

}  // namespace

std::vector<CaseSettings> load_cases(const std::string& dir, bool has_reference, std::vector<std::string>& errors) {
  std::vector<CaseSettings> cases;
  std::error_code failed;
  if (!fs::is_directory(dir, failed)) {
    errors.push_back(dir + ":" + translate(" error: ") + translate("no such folder of cases"));
    return cases;
  }
  CaseSettings defaults;
  const fs::path top = fs::path(dir) / "test.toml";
  if (fs::exists(top)) {
    toml::table table;
    if (parse(top, table, errors)) Settings(top.string(), has_reference, errors).apply(table, defaults);
  }
  std::vector<fs::path> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, failed))
    if (entry.is_directory()) folders.push_back(entry.path());
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    CaseSettings settings = defaults;
    settings.name = folder.filename().string();
    settings.dir = folder.string();
    const fs::path own = folder / "case.toml";
    if (fs::exists(own)) {
      toml::table table;
      if (parse(own, table, errors)) Settings(own.string(), has_reference, errors).apply(table, settings);
    }
    if (fs::exists(folder / "input")) settings.input_path = (folder / "input").string();
    std::string text;
    if (read_text(folder / "expected", text)) settings.expected = text;
    cases.push_back(std::move(settings));
  }
  if (cases.empty() && errors.empty())
    errors.push_back(dir + ":" + translate(" error: ") + translate("no case folders in it"));
  return cases;
}

}  // namespace grading
