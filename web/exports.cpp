// The C interface of the WebAssembly module: the page's worker calls these
// through the module's cwrap. Strings come in as NUL-terminated UTF-8 (the
// program's input as bytes with a length); results are NUL-terminated
// JSON, valid until the next call.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "io/translation.h"
#include "playground/playground.h"

namespace {
std::string result;
std::string_view taken;  // the output of the last mips_output_take
const char* give(std::string text) {
  result = std::move(text);
  return result.c_str();
}
}  // namespace

// The compiled catalogs, built into the module (web/embed_catalog.cmake).
extern const std::string_view mips_catalog_it, mips_catalog_en;

extern "C" {

// The language of the library's texts: "it", "en" or "C" (the texts as
// written); anything else is English. 1 when the catalog could be read.
EMSCRIPTEN_KEEPALIVE int mips_set_language(const char* code) {
  const Language language = language_named(code).value_or(Language::english);
  if (language == Language::as_written) return set_language_from(language, {});
  return set_language_from(language, language == Language::italian ? mips_catalog_it : mips_catalog_en);
}

EMSCRIPTEN_KEEPALIVE const char* mips_vocabulary() { return give(playground::vocabulary_json()); }

EMSCRIPTEN_KEEPALIVE const char* mips_reference() { return give(playground::reference_json()); }
EMSCRIPTEN_KEEPALIVE const char* mips_trace(const char* text) { return give(playground::trace_json(text)); }

EMSCRIPTEN_KEEPALIVE const char* mips_check(const char* name, const char* text) {
  return give(playground::check_json(name, text));
}

// line and column are 1-based, the column in bytes of the line.
EMSCRIPTEN_KEEPALIVE const char* mips_hover(const char* name, const char* text, int line, int column) {
  return give(playground::hover_json(name, text, static_cast<uint32_t>(line), static_cast<uint32_t>(column)));
}

// max_steps and slice are doubles so that plain JavaScript numbers carry
// them whole (any count up to 2^53).
EMSCRIPTEN_KEEPALIVE const char* mips_run_start(const char* name, const char* text, const char* input, int input_size,
                                                double max_steps, int stats, int waits) {
  return give(playground::run_start(name, text, std::string(input, static_cast<std::size_t>(input_size)),
                                    static_cast<int64_t>(max_steps), stats != 0, waits != 0));
}

EMSCRIPTEN_KEEPALIVE const char* mips_run_advance(double slice) {
  return give(playground::run_advance(static_cast<int64_t>(slice)));
}

EMSCRIPTEN_KEEPALIVE void mips_stop() { playground::stop(); }

EMSCRIPTEN_KEEPALIVE const char* mips_debug_start(const char* name, const char* text, const char* input, int input_size,
                                                  double max_steps, const char* breakpoints, int waits) {
  return give(playground::debug_start(name, text, std::string(input, static_cast<std::size_t>(input_size)),
                                      static_cast<int64_t>(max_steps), breakpoints, waits != 0));
}

// A line typed at the console (bytes with a length), and the end of the
// input (Ctrl+D).
EMSCRIPTEN_KEEPALIVE void mips_give_input(const char* bytes, int size) {
  playground::give_input(std::string(bytes, static_cast<std::size_t>(size)));
}
EMSCRIPTEN_KEEPALIVE void mips_end_input() { playground::end_input(); }

EMSCRIPTEN_KEEPALIVE const char* mips_debug_breakpoints(const char* breakpoints) {
  return give(playground::debug_breakpoints(breakpoints));
}

EMSCRIPTEN_KEEPALIVE const char* mips_debug_resume(double slice) {
  return give(playground::debug_resume(static_cast<int64_t>(slice)));
}

EMSCRIPTEN_KEEPALIVE const char* mips_debug_step() { return give(playground::debug_step()); }
EMSCRIPTEN_KEEPALIVE const char* mips_debug_next(double slice) {
  return give(playground::debug_next(static_cast<int64_t>(slice)));
}
EMSCRIPTEN_KEEPALIVE const char* mips_debug_finish(double slice) {
  return give(playground::debug_finish(static_cast<int64_t>(slice)));
}
EMSCRIPTEN_KEEPALIVE const char* mips_debug_step_back() { return give(playground::debug_step_back()); }
EMSCRIPTEN_KEEPALIVE const char* mips_debug_reverse_continue() {
  return give(playground::debug_reverse_continue());
}
EMSCRIPTEN_KEEPALIVE const char* mips_debug_goto(double step) {
  return give(playground::debug_goto(static_cast<int64_t>(step)));
}
EMSCRIPTEN_KEEPALIVE const char* mips_debug_pause() { return give(playground::debug_pause()); }
EMSCRIPTEN_KEEPALIVE const char* mips_debug_restart() { return give(playground::debug_restart()); }

// Where the machine's 64 KiB of memory lie in the module's heap.
EMSCRIPTEN_KEEPALIVE const uint8_t* mips_memory_bytes() { return playground::memory_bytes(); }
EMSCRIPTEN_KEEPALIVE const char* mips_program_map() { return give(playground::program_map_json()); }
// value is a double so that a word's 32 bits come whole.
EMSCRIPTEN_KEEPALIVE const char* mips_memory_write(int address, double value, int size) {
  return give(playground::memory_write(static_cast<uint32_t>(address), static_cast<uint32_t>(static_cast<int64_t>(value)),
                                       size));
}

// What the program printed since the last call: mips_output_take gives
// the bytes, mips_output_size how many (valid until the next take).
EMSCRIPTEN_KEEPALIVE const char* mips_output_take() {
  taken = playground::take_output();
  return taken.data();
}
EMSCRIPTEN_KEEPALIVE int mips_output_size() { return static_cast<int>(taken.size()); }
}
