#include "assembler/assembly_pass.h"

#include <algorithm>

#include <string>

#include "assembler/assembler.h"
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
void warn_text_after_end(Assembler& as, SourceFile& source) {
  for (int c = source_get(source); c != -1; c = source_get(source)) {
    if (c == '#') {
      while (c != '\n' && c != -1) c = source_get(source);
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      warn_at(as, source_tell(source) - 1, MessageId::text_after_end);
      return;
    }
  }
}

// Words are what the token reader reads as one: runs of bytes other than
// blanks, line ends and the separators.
constexpr bool ends_word(int c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == ',' || c == '(' || c == ')' || c == ':' || c == '#';
}

// After a failed statement (only when the source map asks for more than
// one failure): on to the start of the line after the one the failure is
// told at, noting what the skipped bytes from the statement's start held.
// Returns 0 when nothing after it can be judged: the file ends there, or
// "end" was skipped (the tool would have stopped at it).
//
// What counts as sure afterwards: every error the token reader finds (it
// looks at the bytes of one token only), wrong or missing operands of a
// statement that starts on a line the pass resumed at, and constants out
// of range. Not sure, so not reported: errors that depend on the pc (code
// alignment, branch offsets, label addresses, program size), since the
// skipped text may have placed bytes; a missing label whose definition may
// have been skipped (a word before ':' anywhere in skipped text); and the
// lines that may carry operands of an instruction that failed before it
// read them all (see PassState::operands_left).
//
// *words_after is the number of words skipped after the failed token.
int skip_failed_statement(Assembler& as, SourceFile& source, uint64_t statement_at, int* words_after) {
  // The last byte of what failed: a token glued to a comment runs on into
  // the next line; a short statement resumes at the line after its end.
  uint64_t failed_at = as.token.start;
  if (!as.source_map.operand_missing && source.token_end > 0) failed_at = std::max(failed_at, source.token_end - 1);
  as.source_map.skipped = true;
  source_seek(source, statement_at);
  *words_after = 0;
  std::string word;
  for (int c = source_get(source);; c = source_get(source)) {
    if (c == -1 || ends_word(c)) {
      if (c == ':' && !word.empty()) as.source_map.skipped_labels.insert(word);
      if (word == "end") as.source_map.skipped_end = true;
      if (!word.empty() && source_tell(source) - 1 - word.size() > failed_at) ++*words_after;
      word.clear();
      if (c == '#')
        while (c != '\n' && c != -1) c = source_get(source);
      if (c == -1) return 0;
      if (c == '\n' && source_tell(source) > failed_at) break;
    } else {
      word += static_cast<char>(c);
    }
  }
  as.token.kind = TK_MNEMONIC;  // whatever was read last, the pass goes on
  return !as.source_map.skipped_end;
}

// A line the pass resumed at that starts with an operand or a name may
// hold the rest of the statement that failed.
bool may_continue_statement(Assembler& as) {
  return as.token.kind != TK_MNEMONIC && as.token.kind != TK_DIRECTIVE && as.token.kind != TK_LABEL_DEF;
}

// One statement of the pass, as assemble_statement; the whole-file pass
// keeps pass in a local of its own, where the compiler can hold it in
// registers.
[[gnu::always_inline]] inline int pass_step(Assembler& as, Machine& m, SourceFile& source, PassState& pass) {
  if (pass.ended || (as.token.kind == TK_DIRECTIVE && as.token.value == DK_END)) {
    pass.ended = true;
    return 0;
  }
  // Nothing before a statement's start is read again, and only the
  // source map's skip after a failure goes back to it.
  if (as.source_map_enabled) source.keep_from = source_tell(source);
  const int was_read = read_token(as, m, source);
  const uint64_t statement_at = as.token.start;
  int encoded = 0;
  int words = 0;
  if (!was_read) {
    report(as, MessageId::token_read_failed);
  } else if (pass.resumed && pass.operands_left > 0 && may_continue_statement(as)) {
    if (!skip_failed_statement(as, source, statement_at, &words)) {
      pass.ended = true;
      return 0;
    }
    pass.operands_left -= words + 1;
    return 1;
  } else {
    pass.resumed = false;
    const uint32_t statement_pc = m.pc;
    const bool places = as.token.kind == TK_MNEMONIC ||
                        (as.token.kind == TK_DIRECTIVE && (as.token.value == DK_BYTE || as.token.value == DK_INT));
    encoded = encode_statement(as, m, source);
    if (as.source_map_enabled && !pass.failed)  // after a failure the pc is no longer the tool's
      as.source_map.statements.push_back(StatementRecord{statement_at, statement_pc, m.pc, places && encoded});
    if (!encoded) report(as, MessageId::instruction_failed);
  }
  if (encoded) return 1;
  pass.failed = true;
  pass.ended = true;  // unless the source map asks for more failures
  if (!as.source_map_enabled) return 0;
  // Tell the failure, then go on at the next line while failures that
  // can be judged are left to tell.
  const bool sure = !as.source_map.unsure;
  as.source_map.failures.push_back(
      SourceFailure{statement_at, sure, as.source_map.scan_stopped, as.source_map.scan_label, as.source_map.scan_use});
  pass.operands_left = as.source_map.operands_left;
  as.source_map.unsure = false;
  as.source_map.operands_left = 0;
  as.source_map.scan_stopped = false;
  if (sure && ++pass.sure_failures >= as.source_map.failure_limit) return 0;
  const int more = skip_failed_statement(as, source, statement_at, &words);
  as.source_map.operand_missing = false;
  if (!more) return 0;
  pass.operands_left -= words;
  pass.resumed = true;
  pass.ended = false;
  return 1;
}

}  // namespace

void assemble_start(Assembler& as, Machine& m, SourceFile& source) {
  m.pc = 0;
  as.token.kind = TK_MNEMONIC;  // so the end test cannot hold before the first read
  as.pass = PassState{};
  source.keep_lines = as.source_map_enabled;
}

int assemble_statement(Assembler& as, Machine& m, SourceFile& source) { return pass_step(as, m, source, as.pass); }

int assemble_end(Assembler& as, SourceFile& source) {
  if (as.source_map_enabled) {
    if (!as.pass.failed) {
      as.source_map.end_seen = true;
      as.source_map.end_offset = as.token.start;
      warn_text_after_end(as, source);
    }
    as.source_map.line_starts = source.line_starts;
  }
  return as.pass.failed ? 0 : 1;
}

namespace {

int assemble_source(Assembler& as, Machine& m, SourceFile& source) {
  assemble_start(as, m, source);
  PassState pass{};
  while (pass_step(as, m, source, pass)) {
  }
  as.pass = pass;
  const int result = assemble_end(as, source);
  source_close(source);
  return result;
}

}  // namespace

int assemble_file(Assembler& as, Machine& m, const char* file_name) {
  m.pc = 0;
  SourceFile source;
  if (!source_open(source, file_name)) {
    report(as, MessageId::cannot_open_file);
    return 0;
  }
  return assemble_source(as, m, source);
}

int assemble_text(Assembler& as, Machine& m, const char* text, std::size_t size) {
  SourceFile source;
  source_open_text(source, reinterpret_cast<const unsigned char*>(text), size);
  return assemble_source(as, m, source);
}
