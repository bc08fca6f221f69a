// Fuzz target: a whole run of the tool, from the banner to the exit status.
//
// Input layout: one options byte (bit 0 set: debug console, "-d"; clear:
// free run; bit 1 set: every block translated the first time it is
// reached; clear: only once it is hot, as in the tool), the source, then optionally the marker line below followed by
// the bytes given as standard input. An instruction budget stops programs
// that loop forever; the run then ends as a fault. Each input is run twice,
// through translated blocks and then through the interpreter alone, and
// must give the same status and output both times: a translated block that
// strays from the interpreter, or anything the first run leaves behind for
// the second, shows up as a difference. The translated run
// gets the smallest code buffer, so that programs which translate a lot
// (code rewritten over and over, above all) use it up and make the blocks
// wrap to its start within the budget.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_source.h"

namespace {

constexpr char stdin_marker[] = "\n#--stdin--\n";
constexpr std::size_t OUTPUT_LIMIT = 1 << 20;
constexpr int64_t STEP_BUDGET = 20000;

bool ends_with(const std::string& text, const char* tail) {
  std::size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int debug = data[0] & 1;
  ToolSettings settings;
  settings.step_budget = STEP_BUDGET;
  settings.translation_buffer = 64 * 1024;  // the smallest
  settings.hot_block_runs = (data[0] & 2) != 0 ? 0 : -1;
  const uint8_t* source = data + 1;
  const uint8_t* end = data + size;
  const uint8_t* marker = std::search(source, end, stdin_marker, stdin_marker + sizeof stdin_marker - 1);
  const uint8_t* input = marker == end ? end : marker + sizeof stdin_marker - 1;

  const char* name = fuzz_source_name(source, static_cast<std::size_t>(marker - source));
  const char* argv[] = {"mips", name, "-d", nullptr};
  int status[2];
  std::string output[2];
  for (int round = 0; round < 2; ++round) {
    fuzz_start(input, static_cast<std::size_t>(end - input), OUTPUT_LIMIT);
    settings.interpret_only = round != 0;
    status[round] = run_tool(debug ? 3 : 2, argv, settings);
    output[round] = io_captured_output();
  }
  if (status[0] != status[1] || output[0] != output[1]) std::abort();

  // Every run ends with its phase line or its failure line.
  if (status[0] != 0 && status[0] != 1) std::abort();
  if (output[0].size() < OUTPUT_LIMIT) {
    if (status[0] == 0 && !ends_with(output[0], "* Uscita\n")) std::abort();
    if (status[0] == 1 && !ends_with(output[0], "! Impossibile assemblare\n") &&
        !ends_with(output[0], "! Impossibile eseguire\n"))
      std::abort();
  }
  return 0;
}
