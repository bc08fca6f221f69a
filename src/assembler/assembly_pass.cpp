/*
 * Assembles a source in one pass into the machine's memory. Each round reads a statement's first
 * token into the shared token, and encode_statement reads the rest and moves machine.pc. The loop
 * ends when the token left behind is the "end" directive, so both entry points must first reset
 * the pc and the token kind. A failure stops the pass with 0.
 */
#include "assembler/assembly_pass.h"

#include "assembler/source_file.h"
#include "assembler/source_map.h"
#include "assembler/statement_encoder.h"
#include "assembler/token.h"
#include "assembler/token_reader.h"
#include "io/reporter.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"

namespace {

// Anything but blanks and comments after "end" is never assembled.
void warn_text_after_end(SourceFile& source) {
  for (int c = source_get(source); c != -1; c = source_get(source)) {
    if (c == '#') {
      while (c != '\n' && c != -1) c = source_get(source);
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      // source_get has already stepped past the byte, hence the minus one.
      warn_at(source_tell(source) - 1, "text after \"end\" is not assembled");
      return;
    }
  }
}

int assemble_source(SourceFile& source) {
  int result = 1;
  while (!(token.kind == TK_DIRECTIVE && token.value == DK_END)) {
    source_release(source);  // nothing before a statement's start is read again
    if (!read_token(source)) {
      report(RK_ERROR, "Errore in lettura token");
      result = 0;
      break;
    }
    // Encoding overwrites the token and moves the pc, so what the statement record needs is copied
    // first.
    const uint64_t statement_at = token.start;
    const uint32_t statement_pc = machine.pc;
    const bool places =
        token.kind == TK_MNEMONIC || (token.kind == TK_DIRECTIVE && (token.value == DK_BYTE || token.value == DK_INT));
    const int encoded = encode_statement(source);
    if (source_map_enabled)
      source_map.statements.push_back(StatementRecord{statement_at, statement_pc, machine.pc, places && encoded});
    if (!encoded) {
      report(RK_ERROR, "Errore in assemblaggio istruzione");
      result = 0;
      break;
    }
  }
  if (source_map_enabled) {
    if (result) {
      source_map.end_seen = true;
      source_map.end_offset = token.start;
      warn_text_after_end(source);
    }
    // Taken on failure too, and before source_close, which resets the source and its line list.
    source_map.line_starts = source.line_starts;
  }
  source_close(source);
  return result;
}

}  // namespace

int assemble_file(const char* file_name) {
  machine.pc = 0;
  token.kind = TK_MNEMONIC;  // so the end test cannot hold before the first read
  SourceFile source;
  if (!source_open(source, file_name)) {
    report(RK_ERROR, "Impossibile aprire il file");
    return 0;
  }
  return assemble_source(source);
}

int assemble_text(const char* text, std::size_t size) {
  machine.pc = 0;
  // As in assemble_file, a token left from an earlier run could be "end" and would stop the loop
  // at once.
  token.kind = TK_MNEMONIC;
  SourceFile source;
  source_open_text(source, reinterpret_cast<const unsigned char*>(text), size);
  return assemble_source(source);
}
