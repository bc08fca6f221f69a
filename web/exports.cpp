// The C interface of the WebAssembly module: the page's worker calls these
// through the module's cwrap. Strings come in as NUL-terminated UTF-8 (the
// program's input as bytes with a length); results are NUL-terminated
// JSON, valid until the next call.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>

#include "io/console_io.h"
#include "playground/playground.h"

namespace {
std::string result;
const char* give(std::string text) {
  result = std::move(text);
  return result.c_str();
}
}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* mips_vocabulary() { return give(playground::vocabulary_json()); }

EMSCRIPTEN_KEEPALIVE const char* mips_check(const char* name, const char* text) {
  return give(playground::check_json(name, text));
}

// max_steps and slice are doubles so that plain JavaScript numbers carry
// them whole (any count up to 2^53).
EMSCRIPTEN_KEEPALIVE const char* mips_run_start(const char* name, const char* text, const char* input,
                                                int input_size, double max_steps, int stats) {
  return give(playground::run_start(name, text, std::string(input, static_cast<std::size_t>(input_size)),
                                    static_cast<int64_t>(max_steps), stats != 0));
}

EMSCRIPTEN_KEEPALIVE const char* mips_run_advance(double slice) {
  return give(playground::run_advance(static_cast<int64_t>(slice)));
}

EMSCRIPTEN_KEEPALIVE void mips_run_stop() { playground::run_stop(); }

EMSCRIPTEN_KEEPALIVE const char* mips_memory(const char* where, int count) {
  return give(playground::memory_json(where, static_cast<uint32_t>(count)));
}

// The program's output so far: its bytes and how many.
EMSCRIPTEN_KEEPALIVE const char* mips_output_data() { return playground::output().data(); }
EMSCRIPTEN_KEEPALIVE int mips_output_size() { return static_cast<int>(playground::output().size()); }
}
