// mipsx lsp on a document of 16,000 statements (the size that nearly
// fills memory): the time from a didChange notification to the
// publishDiagnostics it sends, in process, JSON included. Each iteration
// changes one operand in the middle of the document, alternately breaking
// the line (an error, one diagnostic) and mending it (none): as an
// incremental change of one character range, and as the whole text again
// (full sync). Another applies a burst of 101 such changes that arrive
// together, then publishes once. The last asks for the hover of a label
// (the one that line 4 branches to).
#include <benchmark/benchmark.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "lsp/lsp_server.h"

namespace {

using json = nlohmann::json;

constexpr int STATEMENTS = 16000;
constexpr int CHANGED_LINE = STATEMENTS / 2;
const char* const URI = "file:///bench/large.mips";

// A distinct label of letters only for group n.
std::string label(int n) {
  std::string name = "l";
  for (int i = 0; i < 4; ++i, n /= 26) name.insert(name.begin() + 1, static_cast<char>('a' + n % 26));
  return name;
}

// Groups of four instructions, the first labelled and the last branching
// forward to the next group; the changed line is "add $3, $1, $2".
std::string large_source() {
  std::string text;
  for (int i = 0; i < STATEMENTS; ++i) {
    const int group = i / 4;
    if (i % 4 == 0)
      text += label(group) + ":  ";
    else
      text += "        ";
    if (i == CHANGED_LINE)
      text += "add $3, $1, $2\n";
    else if (i % 4 == 3)
      text += "beq $0, $1, " + label(group + 1) + "\n";
    else
      text += "addi $1, $1, 1\n";
  }
  text += label(STATEMENTS / 4) + ":  lw $0, &ffff($0)\nend\n";
  return text;
}

struct Session {
  mipsx::LspServer server;
  std::string published;  // the last message
  int version = 1;

  Session() : server([this](const std::string& body) { published = body; }) {
    server.handle(json{{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "initialize"},
                       {"params", {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", json::object()}}}}
                      .dump());
    server.handle(json{{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}}.dump());
    server.handle(
        json{{"jsonrpc", "2.0"},
             {"method", "textDocument/didOpen"},
             {"params",
              {{"textDocument", {{"uri", URI}, {"languageId", "mips"}, {"version", 1}, {"text", large_source()}}}}}}
            .dump());
  }

  // The number of diagnostics in the last message.
  std::size_t diagnostics() const { return json::parse(published)["params"]["diagnostics"].size(); }

  // One change alone, a burst of one: published at once.
  void change(json changes) {
    queue(std::move(changes));
    server.publish_changed();
  }

  // One change of a burst: applied, not yet assembled.
  void queue(json changes) {
    server.handle(json{
        {"jsonrpc", "2.0"},
        {"method", "textDocument/didChange"},
        {"params", {{"textDocument", {{"uri", URI}, {"version", ++version}}}, {"contentChanges", std::move(changes)}}}}
                      .dump());
  }
};

json position(int line, int character) { return json{{"line", line}, {"character", character}}; }

// The document must assemble cleanly, and the change must break it.
bool checked(benchmark::State& state, Session& s, const std::function<void(bool)>& change) {
  const std::size_t at_open = s.diagnostics();
  change(false);
  const std::size_t broken = s.diagnostics();
  change(true);
  if (at_open != 0 || broken != 1 || s.diagnostics() != 0) {
    state.SkipWithError("the document does not give 0, 1, 0 diagnostics");
    return false;
  }
  return true;
}

void diagnostics_after_incremental_change(benchmark::State& state) {
  Session s;
  const auto change = [&s](bool broken) {
    // "$2" (columns 20 and 21 of the line) becomes "2", then "$2" again.
    const json range = {{"start", position(CHANGED_LINE, 20)}, {"end", position(CHANGED_LINE, broken ? 21 : 22)}};
    s.change(json::array({json{{"range", range}, {"text", broken ? "$2" : "2"}}}));
  };
  if (!checked(state, s, change)) return;
  bool broken = false;
  for (auto _ : state) {
    change(broken);
    broken = !broken;
    benchmark::DoNotOptimize(s.published.data());
  }
  state.SetLabel(std::to_string(STATEMENTS) + " statements");
}

void diagnostics_after_full_change(benchmark::State& state) {
  Session s;
  const std::string good = large_source();
  std::string bad = good;
  bad.replace(bad.find("add $3, $1, $2"), 14, "add $3, $1, 2");
  const auto change = [&](bool broken) { s.change(json::array({json{{"text", broken ? good : bad}}})); };
  if (!checked(state, s, change)) return;
  bool broken = false;
  for (auto _ : state) {
    change(broken);
    broken = !broken;
    benchmark::DoNotOptimize(s.published.data());
  }
  state.SetLabel(std::to_string(STATEMENTS) + " statements");
}

// A burst of BURST incremental changes that arrive together (typing
// faster than the document assembles, or an editor that queued them): each
// applied, then one assembly and one publication for all.
constexpr int BURST = 100;

void diagnostics_after_burst_of_changes(benchmark::State& state) {
  Session s;
  const auto change = [&s](bool broken) {
    const json range = {{"start", position(CHANGED_LINE, 20)}, {"end", position(CHANGED_LINE, broken ? 21 : 22)}};
    s.queue(json::array({json{{"range", range}, {"text", broken ? "$2" : "2"}}}));
  };
  // An odd burst leaves the line broken, the next one mends it.
  bool broken = false;
  std::size_t want = 1;
  for (auto _ : state) {
    for (int i = 0; i < BURST + 1; ++i) {
      change(broken);
      broken = !broken;
    }
    s.server.publish_changed();
    if (s.diagnostics() != want) {
      state.SkipWithError("the burst does not end with the diagnostics of the last change");
      return;
    }
    want = 1 - want;
  }
  state.SetLabel(std::to_string(BURST + 1) + " changes of " + std::to_string(STATEMENTS) + " statements");
}

void hover_on_label(benchmark::State& state) {
  Session s;
  const std::string request = json{{"jsonrpc", "2.0"},
                                   {"id", 2},
                                   {"method", "textDocument/hover"},
                                   {"params", {{"textDocument", {{"uri", URI}}}, {"position", position(3, 22)}}}}
                                  .dump();
  s.server.handle(request);
  if (s.published.find("defined on line 5") == std::string::npos) {
    state.SkipWithError("the hover does not show the label");
    return;
  }
  for (auto _ : state) {
    s.server.handle(request);
    benchmark::DoNotOptimize(s.published.data());
  }
}

}  // namespace

BENCHMARK(diagnostics_after_incremental_change)->Unit(benchmark::kMillisecond);
BENCHMARK(diagnostics_after_full_change)->Unit(benchmark::kMillisecond);
BENCHMARK(diagnostics_after_burst_of_changes)->Unit(benchmark::kMillisecond);
BENCHMARK(hover_on_label)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
