// mipsx test: a folder of cases (input, expected output, limits, the
// state to reach) run against submissions, each case on a machine of its
// own, and graded into statuses and points for a report.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace grading {

enum class Compare { exact, lines, tokens, regex };
enum class EndWanted { exit, fault, step_limit };

struct MemoryCheck {
  std::string where;  // a label or "&" and a hexadecimal address
  bool bytes = false;
  std::vector<int64_t> values;
};

// One case, its folder's files and its settings (the folder's defaults
// overridden by its own case.toml).
struct CaseSettings {
  std::string name;
  std::string dir;
  std::string input_path;  // "" when the case has no input
  std::optional<std::string> expected;
  double points = 1;
  Compare compare = Compare::exact;
  double whitespace_points = 0;
  std::optional<int64_t> max_steps;
  std::optional<double> steps_factor;
  std::optional<double> slow_factor;
  double slow_points = 0;
  double timeout = 10;
  int64_t max_output = 1 << 20;
  EndWanted status = EndWanted::exit;
  bool hidden = false;
  std::vector<std::pair<std::string, int64_t>> registers;
  std::vector<MemoryCheck> memory;
};

// Reads DIR: its test.toml and every case folder in name order. Problems
// are "FILE:LINE: error: ..." lines appended to errors; has_reference
// says whether settings that need the reference's steps may be used.
std::vector<CaseSettings> load_cases(const std::string& dir, bool has_reference, std::vector<std::string>& errors);

// Whether output matches expected under the mode; for regex, expected
// holds one regular expression per line (an invalid one matches nothing).
bool output_matches(Compare mode, const std::string& expected, const std::string& output);
// Whether the two texts differ only in blanks and line ends.
bool same_but_blanks(const std::string& expected, const std::string& output);

// A line with its blanks and line ends shown: "·" a space, "→" a tab,
// "¶" the line end, "\r" a carriage return, "\\" a backslash, other
// control bytes and bytes past ASCII as \xNN.
std::string visible_line(std::string_view line, bool line_end);
// Where the output first differs from the expected text (line and column,
// from 1), then a unified diff of the two with context lines of context
// around each change and at most diff_lines lines of it (0: none).
std::string output_difference(const std::string& expected, const std::string& output, int diff_lines, int context = 2);

// How one run of a program ended, as the child that ran it tells.
struct RunOutcome {
  bool assembled = false;
  std::string diagnostics;  // the assembly's errors and warnings, as check prints them
  bool warnings = false;
  enum End { exit, fault, step_limit, timeout, output_limit } end = exit;
  uint64_t steps = 0;
  uint64_t loads = 0, stores = 0;  // the load and store instructions executed
  std::string output;
  bool read_past_input = false;
  std::string detail;              // the fault or the step limit at its line
  std::vector<std::string> state;  // the registers and words that differ
};

// One run to make: a source against a case, with a step budget (below 0:
// none).
struct RunJob {
  std::string source;
  const CaseSettings* settings;
  int64_t budget;
  bool check_state;
};

// Runs the jobs, at most parallel at once, and hands each outcome to done
// as it comes (in any order; index is the job's).
void run_jobs(const std::vector<RunJob>& jobs, int parallel,
              const std::function<void(std::size_t index, RunOutcome&& outcome)>& done);

// The reference's runs kept between commands, one file a run under
// FOLDER/reference-runs. The folder: given, else $MIPSX_CACHE_DIR, else
// $XDG_CACHE_HOME/mipsx, else ~/.cache/mipsx ("" when none can be named).
std::string cache_folder(const std::string& given);
// The name of a run of the reference's source on the case with the budget:
// a hash of the source, the case's input, the settings that change a run
// and this build of mipsx.
std::string reference_key(const std::string& reference_source, const CaseSettings& settings, int64_t budget);
// The run kept under key; false when there is none, or it cannot be read
// or is not a whole record.
bool read_cached_run(const std::string& folder, const std::string& key, RunOutcome& outcome);
// Keeps a run that ended by itself (whole file, or nothing, under key).
void write_cached_run(const std::string& folder, const std::string& key, const RunOutcome& outcome);

// The subcommand: its arguments after "test"; the process status.
int test_command(const std::vector<std::string>& args);

// A source's statements with its comments, layout and label definitions
// left out, each register written R and each label operand L: "lw R,N(R)"
// keeps the mnemonic and the numbers.
std::vector<std::string> normalised_statements(const std::string& source);
// How alike two such streams are, from 0 to 1: the share of runs of three
// statements they have in common.
double similarity(const std::vector<std::string>& a, const std::vector<std::string>& b);
struct SimilarPair {
  double score;
  std::string a, b;
};
// The pairs of the files, the most alike first; unreadable names a file
// that cannot be read (and the list is empty).
std::vector<SimilarPair> similar_pairs(const std::vector<std::string>& files, std::string& unreadable);
// One line a pair: the score to three places and the two files.
std::string similar_lines(const std::vector<SimilarPair>& pairs);
// mipsx similar: the pairs of submissions, the most alike first.
nlohmann::json similar_json(const std::vector<SimilarPair>& pairs);
int similar_command(const std::vector<std::string>& args);

// A wrong command line: the message and the hint on standard error; 2.
int usage_failure(const std::string& message);

}  // namespace grading
