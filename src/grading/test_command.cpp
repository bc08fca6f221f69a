#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "grading/grading.h"
#include "io/console_io.h"
#include "io/translation.h"

namespace grading {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct CaseResult {
  std::string status;  // pass, whitespace, slow, wrong, assembly, fault, ...
  double points = 0;
  uint64_t steps = 0;
  uint64_t loads = 0, stores = 0;
  uint64_t output_bytes = 0;
  bool read_past_input = false;
  std::string warnings;
  std::string detail;
};

struct Submission {
  std::string path;
  std::vector<CaseResult> cases;
  double score = 0, max_score = 0;
};

int usage(const std::string& message) { return usage_failure(message); }

// ASCII only, for the texts that go into the reports as they are.
std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7f))
      out += static_cast<char>(c);
    else {
      char hexed[8];
      std::snprintf(hexed, sizeof hexed, "\\x%02x", c);
      out += hexed;
    }
  }
  return out;
}

std::string number(double value) {
  std::ostringstream out;
  out << std::round(value * 1000) / 1000;
  return out.str();
}

struct Grader {
  bool strict = false;
  int diff_lines = 5;

  CaseResult grade(const CaseSettings& settings, const RunOutcome& run, const std::optional<std::string>& expected,
                   std::optional<uint64_t> reference_steps) const {
    CaseResult r;
    r.steps = run.steps;
    r.loads = run.loads;
    r.stores = run.stores;
    r.output_bytes = run.output.size();
    r.read_past_input = run.read_past_input;
    if (run.warnings) r.warnings = printable(run.diagnostics);
    if (!run.assembled || (strict && run.warnings)) {
      r.status = "assembly";
      r.detail = printable(run.diagnostics);
      return r;
    }
    switch (run.end) {
      case RunOutcome::timeout:
        r.status = "timeout";
        r.detail = translate_format("still running after {0} s of wall clock", {number(settings.timeout)}) + "\n";
        return r;
      case RunOutcome::output_limit:
        r.status = "output_limit";
        r.detail = translate_format("printed more than {0} bytes", {std::to_string(settings.max_output)}) + "\n";
        return r;
      default:
        break;
    }
    const RunOutcome::End wanted = settings.status == EndWanted::exit    ? RunOutcome::exit
                                   : settings.status == EndWanted::fault ? RunOutcome::fault
                                                                         : RunOutcome::step_limit;
    if (run.end != wanted) {
      if (wanted == RunOutcome::exit) {
        r.status = run.end == RunOutcome::fault ? "fault" : "step_limit";
        r.detail = printable(run.detail);
      } else {
        r.status = "status";
        // The run ended otherwise than wanted (a fault or the step limit).
        const char* why =
            wanted == RunOutcome::fault
                ? (run.end == RunOutcome::exit ? translate("the run should end in a fault, and it reached the exit port")
                                               : translate("the run should end in a fault, and it reached the step limit"))
                : (run.end == RunOutcome::exit ? translate("the run should end at the step limit, and it reached the exit port")
                                               : translate("the run should end at the step limit, and it faulted"));
        r.detail = std::string(why) + "\n" + printable(run.detail);
      }
      return r;
    }
    if (expected && !output_matches(settings.compare, *expected, run.output)) {
      if (settings.whitespace_points > 0 && same_but_blanks(*expected, run.output)) {
        r.status = "whitespace";
        r.points = settings.points * settings.whitespace_points;
      } else {
        r.status = "wrong";
      }
      r.detail = output_difference(*expected, run.output, diff_lines);
      if (run.read_past_input) r.detail += std::string(translate("the program read past the end of its input")) + "\n";
      return r;
    }
    if (!run.state.empty()) {
      r.status = "state";
      for (const std::string& s : run.state) r.detail += s + "\n";
      return r;
    }
    if (settings.slow_factor && reference_steps &&
        static_cast<double>(run.steps) > *settings.slow_factor * static_cast<double>(*reference_steps)) {
      r.status = "slow";
      r.points = settings.points * settings.slow_points;
      r.detail = translate_format("{0} steps, the reference {1}",
                                  {std::to_string(run.steps), std::to_string(*reference_steps)}) +
                 "\n";
      return r;
    }
    r.status = "pass";
    r.points = settings.points;
    return r;
  }
};

char mark(const std::string& status) {
  static const std::map<std::string, char> marks{{"pass", '.'},       {"whitespace", 'w'}, {"slow", 's'},
                                                 {"wrong", 'x'},      {"assembly", 'A'},   {"fault", 'F'},
                                                 {"step_limit", 'L'}, {"timeout", 'T'},    {"output_limit", 'O'},
                                                 {"state", 'S'},      {"status", 'E'}};
  return marks.at(status);
}

std::string indent(const std::string& text, const std::string& by) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size() - 1;
    out += by + text.substr(start, end - start + 1);
    if (out.back() != '\n') out += '\n';
    start = end + 1;
  }
  return out;
}

std::string human(const std::vector<CaseSettings>& cases, const std::vector<Submission>& subs) {
  std::string out;
  for (const Submission& s : subs) {
    out += s.path + "  " + number(s.score) + "/" + number(s.max_score) + "  ";
    std::string past;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      out += mark(s.cases[i].status);
      if (s.cases[i].read_past_input) past += (past.empty() ? "" : " ") + cases[i].name;
    }
    if (!past.empty()) out += "  " + translate_format("read past the end of the input: {0}", {past});
    if (!s.cases.empty() && !s.cases[0].warnings.empty())
      out += "  " + translate_format("warnings: see mipsx check {0}", {s.path});
    out += "\n";
  }
  out +=
      "(. pass  w whitespace  s slow  x wrong  A assembly  F fault  L step_limit  T timeout  O output_limit  S state  "
      "E status)\n";
  for (const Submission& s : subs) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const CaseResult& r = s.cases[i];
      if (r.status == "pass") continue;
      out += "\n" + s.path + ": " + cases[i].name + ": " + r.status + " (" + number(r.points) + "/" +
             number(cases[i].points) + ")" +
             (r.read_past_input ? std::string(", ") + translate("read past the end of its input") : std::string()) + "\n";
      if (!cases[i].hidden) out += indent(r.detail, "  ");
    }
  }
  return out;
}

json case_json(const CaseSettings& settings, const CaseResult& r) {
  return {{"case", settings.name},
          {"status", r.status},
          {"points", r.points},
          {"max_points", settings.points},
          {"steps", r.steps},
          {"loads", r.loads},
          {"stores", r.stores},
          {"output_bytes", r.output_bytes},
          {"read_past_input", r.read_past_input},
          {"detail", settings.hidden ? "" : r.detail},
          {"warnings", r.warnings}};
}

std::string json_report(const std::vector<CaseSettings>& cases, const std::vector<Submission>& subs) {
  json all = json::array();
  for (const Submission& s : subs) {
    json list = json::array();
    for (std::size_t i = 0; i < cases.size(); ++i) list.push_back(case_json(cases[i], s.cases[i]));
    all.push_back({{"submission", s.path}, {"score", s.score}, {"max_score", s.max_score}, {"cases", list}});
  }
  return json{{"submissions", all}}.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string gradescope(const std::vector<CaseSettings>& cases, const std::vector<Submission>& subs) {
  json tests = json::array();
  double score = 0;
  for (const Submission& s : subs) {
    score += s.score;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const CaseResult& r = s.cases[i];
      const std::string name = subs.size() == 1 ? cases[i].name : s.path + ": " + cases[i].name;
      tests.push_back({{"name", name},
                       {"score", r.points},
                       {"max_score", cases[i].points},
                       {"status", r.status == "pass" ? "passed" : "failed"},
                       {"output", cases[i].hidden ? r.status : r.status + "\n" + r.detail},
                       {"visibility", cases[i].hidden ? "hidden" : "visible"}});
    }
  }
  return json{{"score", score}, {"tests", tests}}.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string xml(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string junit(const std::vector<CaseSettings>& cases, const std::vector<Submission>& subs) {
  std::string body;
  std::size_t tests = 0, failures = 0, errors = 0;
  for (const Submission& s : subs) {
    std::string inner;
    std::size_t f = 0, e = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const CaseResult& r = s.cases[i];
      inner += "    <testcase name=\"" + xml(cases[i].name) + "\" classname=\"" + xml(s.path) + "\"";
      if (r.status == "pass") {
        inner += "/>\n";
        continue;
      }
      const bool failure = r.status == "wrong" || r.status == "state" || r.status == "whitespace" || r.status == "slow";
      (failure ? f : e) += 1;
      const std::string tag = failure ? "failure" : "error";
      inner += ">\n      <" + tag + " type=\"" + r.status + "\" message=\"" +
               xml(translate_format("{0}, {1} of {2} points", {r.status, number(r.points), number(cases[i].points)})) +
               "\">" + xml(cases[i].hidden ? "" : r.detail) + "</" + tag + ">\n    </testcase>\n";
    }
    body += "  <testsuite name=\"" + xml(s.path) + "\" tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
            std::to_string(f) + "\" errors=\"" + std::to_string(e) + "\">\n" + inner + "  </testsuite>\n";
    tests += cases.size();
    failures += f;
    errors += e;
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"mipsx test\" tests=\"" +
         std::to_string(tests) + "\" failures=\"" + std::to_string(failures) + "\" errors=\"" + std::to_string(errors) +
         "\">\n" + body + "</testsuites>\n";
}

std::string tap(const std::vector<CaseSettings>& cases, const std::vector<Submission>& subs) {
  std::string out = "TAP version 14\n1.." + std::to_string(subs.size()) + "\n";
  for (std::size_t n = 0; n < subs.size(); ++n) {
    const Submission& s = subs[n];
    out += "# Subtest: " + s.path + "\n    1.." + std::to_string(cases.size()) + "\n";
    bool all = true;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const CaseResult& r = s.cases[i];
      const bool ok = r.status == "pass";
      all = all && ok;
      out += std::string("    ") + (ok ? "ok " : "not ok ") + std::to_string(i + 1) + " - " + cases[i].name + "\n";
      if (ok) continue;
      out += "      ---\n      status: " + r.status + "\n      points: " + number(r.points) +
             "\n      max_points: " + number(cases[i].points) + "\n      steps: " + std::to_string(r.steps) +
             "\n      loads: " + std::to_string(r.loads) + "\n      stores: " + std::to_string(r.stores) +
             "\n      read_past_input: " + (r.read_past_input ? "true" : "false") + "\n";
      if (!cases[i].hidden && !r.detail.empty()) out += "      detail: |\n" + indent(r.detail, "        ");
      out += "      ...\n";
    }
    out += std::string(all ? "ok " : "not ok ") + std::to_string(n + 1) + " - " + s.path + " # score " +
           number(s.score) + "/" + number(s.max_score) + "\n";
  }
  return out;
}

bool parse_count(const std::string& value, int& n) {
  try {
    std::size_t used = 0;
    n = std::stoi(value, &used);
    return used == value.size() && n >= 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int usage_failure(const std::string& message) {
  out_flush();
  std::fprintf(stderr, "mipsx: %s\n%s\n", message.c_str(), translate("Try 'mipsx --help' for more information."));
  return 2;
}

int test_command(const std::vector<std::string>& args) {
  std::string cases_dir, reference, format = "human", output_file, cache_dir;
  std::vector<std::string> given;
  bool record = false, with_similarity = false, use_cache = true;
  Grader grader;
  int jobs = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string word = args[i], value;
    const std::size_t equals = word.find('=');
    const bool has_value = word.rfind("--", 0) == 0 && equals != std::string::npos;
    if (has_value) {
      value = word.substr(equals + 1);
      word = word.substr(0, equals);
    }
    auto take = [&](std::string& into) {
      if (has_value) {
        into = value;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    std::string text;
    if (word == "--cases" || word == "--reference" || word == "--format" || word == "--output" || word == "--jobs" ||
        word == "-j" || word == "--diff-lines" || word == "--cache-dir") {
      if (!take(text)) return usage(translate_format("option '{0}' needs a value", {word}));
      if (word == "--cases")
        cases_dir = text;
      else if (word == "--reference")
        reference = text;
      else if (word == "--output")
        output_file = text;
      else if (word == "--cache-dir")
        cache_dir = text;
      else if (word == "--format") {
        if (text != "human" && text != "tap" && text != "junit" && text != "gradescope" && text != "json")
          return usage(translate_format("unknown format '{0}' (human, tap, junit, gradescope or json)", {text}));
        format = text;
      } else if (word == "--diff-lines") {
        if (!parse_count(text, grader.diff_lines))
          return usage(translate_format("--diff-lines needs a whole number, not '{0}'", {text}));
      } else if (!parse_count(text, jobs) || jobs < 1) {
        return usage(translate_format("--jobs needs a whole number from 1, not '{0}'", {text}));
      }
    } else if (word == "--record" && !has_value) {
      record = true;
    } else if (word == "--no-cache" && !has_value) {
      use_cache = false;
    } else if (word == "--strict" && !has_value) {
      grader.strict = true;
    } else if (word == "--similarity" && !has_value) {
      with_similarity = true;
    } else if (word.size() > 1 && word[0] == '-') {
      return usage(translate_format("unknown option '{0}' for test", {args[i]}));
    } else {
      given.push_back(word);
    }
  }
  if (cases_dir.empty()) return usage(translate("test needs --cases DIR"));
  if (record && reference.empty()) return usage(translate("--record writes the reference's output: give --reference"));
  if (given.empty() && !record) return usage(translate("test needs at least one SUBMISSION"));

  std::vector<std::string> errors;
  std::vector<CaseSettings> cases = load_cases(cases_dir, !reference.empty(), errors);
  std::vector<std::string> sources;
  for (const std::string& g : given) {
    std::error_code failed;
    if (fs::is_directory(g, failed)) {
      std::vector<std::string> inside;
      for (const fs::directory_entry& e : fs::directory_iterator(g, failed))
        if (e.is_regular_file() && e.path().extension() == ".mips") inside.push_back(e.path().string());
      std::sort(inside.begin(), inside.end());
      if (inside.empty()) errors.push_back(g + ":" + translate(" error: ") + translate("no .mips files in this folder"));
      sources.insert(sources.end(), inside.begin(), inside.end());
    } else if (fs::is_regular_file(g, failed)) {
      sources.push_back(g);
    } else {
      errors.push_back(g + ":" + translate(" error: ") + translate("no such submission"));
    }
  }
  if (!reference.empty() && !fs::is_regular_file(reference))
    errors.push_back(reference + ":" + translate(" error: ") + translate("no such reference"));
  auto fail = [&](const std::vector<std::string>& lines) {
    out_flush();
    for (const std::string& e : lines) std::fprintf(stderr, "%s\n", e.c_str());
    return 2;
  };
  if (!errors.empty()) return fail(errors);

  // The reference's runs: its output where a case has none, its steps for
  // the budgets.
  std::vector<RunOutcome> reference_runs(cases.size());
  if (!reference.empty()) {
    // Those kept from an earlier command are read back; the others run,
    // and are kept for the next.
    const std::string folder = use_cache ? cache_folder(cache_dir) : "";
    std::string source;
    if (!folder.empty()) {
      std::ifstream in(reference, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      source = text.str();
    }
    std::vector<RunJob> ref_jobs;
    std::vector<std::size_t> ref_cases;  // the case of each job
    std::vector<std::string> keys(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const int64_t budget = cases[i].max_steps.value_or(-1);
      if (!folder.empty()) {
        keys[i] = reference_key(source, cases[i], budget);
        if (read_cached_run(folder, keys[i], reference_runs[i])) continue;
      }
      ref_jobs.push_back({reference, &cases[i], budget, false});
      ref_cases.push_back(i);
    }
    run_jobs(ref_jobs, jobs, [&](std::size_t j, RunOutcome&& o) {
      const std::size_t i = ref_cases[j];
      if (!folder.empty()) write_cached_run(folder, keys[i], o);
      reference_runs[i] = std::move(o);
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const RunOutcome& o = reference_runs[i];
      if (!o.assembled)
        errors.push_back(reference + ":" + translate(" error: ") + translate("the reference does not assemble"));
      else if (o.end != RunOutcome::exit && cases[i].status == EndWanted::exit)
        errors.push_back(cases[i].dir + ":" + translate(" error: ") +
                         translate("the reference does not reach the exit port on this case"));
      if (!errors.empty()) return fail({errors.front()});
    }
    if (record) {
      for (std::size_t i = 0; i < cases.size(); ++i) {
        std::ofstream(fs::path(cases[i].dir) / "expected", std::ios::binary) << reference_runs[i].output;
        cases[i].expected = reference_runs[i].output;
      }
    }
  }

  std::vector<RunJob> run_list;
  for (const std::string& source : sources) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const CaseSettings& c = cases[i];
      int64_t budget = c.max_steps.value_or(-1);
      if (c.steps_factor)
        budget = static_cast<int64_t>(std::ceil(*c.steps_factor * static_cast<double>(reference_runs[i].steps)));
      run_list.push_back({source, &c, budget, !c.registers.empty() || !c.memory.empty()});
    }
  }
  std::vector<Submission> subs;
  for (const std::string& source : sources) subs.push_back({source, std::vector<CaseResult>(cases.size()), 0, 0});
  run_jobs(run_list, jobs, [&](std::size_t index, RunOutcome&& o) {
    const std::size_t s = index / cases.size(), i = index % cases.size();
    std::optional<std::string> expected = cases[i].expected;
    std::optional<uint64_t> ref_steps;
    if (!reference.empty()) {
      if (!expected) expected = reference_runs[i].output;
      ref_steps = reference_runs[i].steps;
    }
    subs[s].cases[i] = grader.grade(cases[i], o, expected, ref_steps);
  });
  bool all_passed = true;
  for (Submission& s : subs) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      s.score += s.cases[i].points;
      s.max_score += cases[i].points;
      all_passed = all_passed && s.cases[i].status == "pass";
    }
  }
  std::string report = format == "json"         ? json_report(cases, subs)
                       : format == "gradescope" ? gradescope(cases, subs)
                       : format == "junit"      ? junit(cases, subs)
                       : format == "tap"        ? tap(cases, subs)
                                                : human(cases, subs);
  if (with_similarity && (format == "human" || format == "json")) {
    std::string unreadable;
    const std::vector<SimilarPair> pairs = similar_pairs(sources, unreadable);
    if (format == "human") {
      report += "\nsimilarity:\n" + similar_lines(pairs);
    } else {
      json whole = json::parse(report);
      whole["similarity"] = similar_json(pairs);
      report = whole.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    }
  }
  if (output_file.empty()) {
    out_text(report.c_str());
  } else {
    std::ofstream out(output_file, std::ios::binary);
    out << report;
    if (!out) return fail({output_file + ":" + translate(" error: ") + translate("cannot be written")});
  }
  return all_passed ? 0 : 1;
}

}  // namespace grading
