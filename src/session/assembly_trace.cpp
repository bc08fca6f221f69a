#include "session/assembly_trace.h"


#include "assembler/assembler.h"
#include "assembler/assembly_pass.h"
#include "io/reporter.h"
#include "isa/machine.h"

namespace session {

namespace {

constexpr const char* trace_prefix[] = {"! ", "\tW ", "* ", "\tT ", "\tM "};

struct Collected {
  const Assembler& as;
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
    seen.tokens.push_back(TracedToken{seen.as.token.text, static_cast<int>(seen.as.token.kind), seen.as.token.value,
                                      close == std::string::npos ? "" : line.substr(close + 1), seen.as.token.start,
                                      trace_prefix[kind] + line});
  } else if (kind == RK_CODE) {
    seen.words.push_back(TracedWord{seen.machine.pc, seen.as.machine_word, std::move(seen.tokens), trace_prefix[kind] + std::string(text)});
    seen.tokens.clear();
  }
}

}  // namespace

std::vector<TracedWord> trace_assembly(const std::string& text) {
  const MachinePtr machine = new_machine();
  Assembler as{};
  Collected seen{as, *machine, {}, {}};
  const Reporter reports{1, collect, &seen};
  as.reports = &reports;
  assemble_text(as, *machine, text.data(), text.size());
  return std::move(seen.words);
}

}  // namespace session
