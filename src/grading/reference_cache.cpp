// The reference's runs kept between commands: a teacher grades the same
// exercise again and again with the same reference, whose runs need not
// be made each time. One file a run, named by a hash of what the run
// depends on, in the user's cache folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "grading/grading.h"

namespace grading {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// FNV-1a over 64 bits: the key only tells runs apart, it guards nothing
// (whoever can write the cache folder can write any result there), so a
// short well-known hash serves, and no crypto library joins the build for
// it. Each part goes in with its length first, so that no two lists of
// parts hash the same bytes.
struct Fnv {
  uint64_t state = 14695981039346656037ull;
  void bytes(std::string_view text) {
    for (unsigned char c : text) {
      state ^= c;
      state *= 1099511628211ull;
    }
  }
  void part(std::string_view text) {
    const std::string length = std::to_string(text.size()) + ":";
    bytes(length);
    bytes(text);
  }
};

// Bumped whenever what a run records changes shape.
constexpr const char* cache_format = "mipsx reference run 1";

std::string read_whole(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  ok = static_cast<bool>(in) || in.eof();
  return text.str();
}

// This program itself, by size and time of change: a rebuilt mipsx may run
// programs differently, and never reads an older build's results.
std::string this_program() {
  struct stat st {};
  if (stat("/proc/self/exe", &st) != 0) return "";
  return std::to_string(st.st_size) + "." + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool unhex(const std::string& text, std::string& bytes) {
  if (text.size() % 2 != 0) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

const char* end_name(RunOutcome::End end) {
  return end == RunOutcome::exit ? "exit" : end == RunOutcome::fault ? "fault" : "step_limit";
}

fs::path file_of(const std::string& folder, const std::string& key) {
  return fs::path(folder) / "reference-runs" / (key + ".json");
}

}  // namespace

std::string cache_folder(const std::string& given) {
  if (!given.empty()) return given;
  const char* own = std::getenv("MIPSX_CACHE_DIR");
  if (own && *own) return own;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return (fs::path(xdg) / "mipsx").string();  // a relative one is to be ignored
  const char* home = std::getenv("HOME");
  if (home && *home) return (fs::path(home) / ".cache" / "mipsx").string();
  return "";
}

std::string reference_key(const std::string& reference_source, const CaseSettings& settings, int64_t budget) {
  Fnv h;
  h.part(cache_format);
  h.part(this_program());
  h.part(reference_source);
  bool ok = true;
  const std::string input = settings.input_path.empty() ? "" : read_whole(settings.input_path, ok);
  h.part(ok ? "input" : "unreadable input");
  h.part(input);
  h.part(std::to_string(budget));
  h.part(std::to_string(settings.timeout));
  h.part(std::to_string(settings.max_output));
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h.state));
  return text;
}

bool read_cached_run(const std::string& folder, const std::string& key, RunOutcome& outcome) {
  bool ok = true;
  const std::string text = read_whole(file_of(folder, key).string(), ok);
  if (!ok || text.empty()) return false;
  const json record = json::parse(text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return false;
  try {
    if (record.at("format").get<std::string>() != cache_format || record.at("key").get<std::string>() != key)
      return false;
    RunOutcome o;
    o.assembled = true;
    const std::string end = record.at("end").get<std::string>();
    if (end == "exit")
      o.end = RunOutcome::exit;
    else if (end == "fault")
      o.end = RunOutcome::fault;
    else if (end == "step_limit")
      o.end = RunOutcome::step_limit;
    else
      return false;
    o.steps = record.at("steps").get<uint64_t>();
    o.loads = record.at("loads").get<uint64_t>();
    o.stores = record.at("stores").get<uint64_t>();
    o.read_past_input = record.at("read_past_input").get<bool>();
    if (!unhex(record.at("output").get<std::string>(), o.output)) return false;
    outcome = std::move(o);
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

void write_cached_run(const std::string& folder, const std::string& key, const RunOutcome& outcome) {
  if (!outcome.assembled ||
      (outcome.end != RunOutcome::exit && outcome.end != RunOutcome::fault && outcome.end != RunOutcome::step_limit))
    return;  // a run cut short by the clock or by its output is no result to keep
  const json record{{"format", cache_format},
                    {"key", key},
                    {"end", end_name(outcome.end)},
                    {"steps", outcome.steps},
                    {"loads", outcome.loads},
                    {"stores", outcome.stores},
                    {"read_past_input", outcome.read_past_input},
                    {"output", hex(outcome.output)}};
  // Written beside its place and renamed there, so that a reader (another
  // mipsx test at the same time) sees the whole file or none. A cache that
  // cannot be written only costs the run next time.
  const fs::path target = file_of(folder, key);
  std::error_code failed;
  fs::create_directories(target.parent_path(), failed);
  if (failed) return;
  const fs::path temporary = target.string() + ".tmp." + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << record.dump() << "\n";
    out.flush();
    if (!out) {
      fs::remove(temporary, failed);
      return;
    }
  }
  fs::rename(temporary, target, failed);
  if (failed) fs::remove(temporary, failed);
}

}  // namespace grading
