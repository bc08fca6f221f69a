#include "session/assembly_trace.h"


#include "assembler/assembly_pass.h"
#include "assembler/label_table.h"
#include "assembler/token.h"
#include "assembler/target_machine.h"
#include "io/reporter.h"
#include "isa/machine.h"
#include "session/tool_state.h"

namespace session {

namespace {

constexpr const char* trace_prefix[] = {"! ", "\tW ", "* ", "\tT ", "\tM "};

struct Collected {
  const Machine& machine;
  std::vector<TracedWord> words;
  std::vector<TracedToken> tokens;  // of the word being built
};

// The trace lines, with the token or word they show; the token's role is
// the text after its fields ("%5s (%d) [%08x]" comes first).
void collect(void* context, ReportKind kind, MessageId, const char* text) {
  auto& seen = *static_cast<Collected*>(context);
  if (kind == RK_TOKEN) {
    const std::string line = text;
    const std::size_t close = line.find(']');
    seen.tokens.push_back(TracedToken{token.text, static_cast<int>(token.kind), token.value,
                                      close == std::string::npos ? "" : line.substr(close + 1), token.start,
                                      trace_prefix[kind] + line});
  } else if (kind == RK_CODE) {
    seen.words.push_back(TracedWord{seen.machine.pc, machine_word, std::move(seen.tokens), trace_prefix[kind] + std::string(text)});
    seen.tokens.clear();
  }
}

}  // namespace

std::vector<TracedWord> trace_assembly(const std::string& text) {
  reset_tool_state();
  create_label_table();
  const MachinePtr machine = new_machine();
  target_machine = machine.get();
  debug_mode = 1;
  Collected seen{*machine, {}, {}};
  set_report_listener(collect, &seen);
  assemble_text(text.data(), text.size());
  reset_tool_state();
  return std::move(seen.words);
}

}  // namespace session
