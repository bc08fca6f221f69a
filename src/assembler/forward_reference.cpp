#include "assembler/forward_reference.h"

#include <cstring>

#include "assembler/assembler.h"
#include "assembler/label_table.h"
#include "assembler/source_map.h"
#include "assembler/token.h"
#include "assembler/token_reader.h"
#include "io/reporter.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"

namespace {
int scan_for(Assembler& as, Machine& m, SourceFile& source, const char* wanted, uint32_t* address, uint64_t resume_at,
             uint32_t resume_pc);
}  // namespace

int resolve_label(Assembler& as, Machine& m, SourceFile& source, uint32_t* address) {
  char wanted[sizeof as.token.text];
  std::memcpy(wanted, as.token.text, sizeof wanted);
  if (find_label(as, wanted, address)) return 1;

  // Scan ahead, counting the bytes each statement will take, and enter
  // every label definition met on the way at its counted address.
  const uint64_t resume_at = source_tell(source);
  const uint32_t resume_pc = m.pc;
  m.pc += 4;  // the instruction being encoded

  // Everything up to where an earlier scan stopped has been counted and its
  // labels entered, and the wanted one is not among them: go on from there.
  if (source.scanned && source.scanned_to > resume_at) {
    source_seek(source, source.scanned_to);
    m.pc = source.scanned_pc;
    as.token.kind = static_cast<TokenKind>(source.scanned_kind);
    as.token.value = source.scanned_value;
  }

  // After a failure the pass goes on (source map only), and a name that is
  // no label up to "end" would be scanned for again and again: the scan
  // ends where the first one that reached "end" ended.
  if (source.end_reached) {
    source_seek(source, source.end_after);
    as.token.kind = TK_DIRECTIVE;
    as.token.value = DK_END;
    report(as, MessageId::end_of_file_reached);
    return 0;
  }

  // The scan comes back to resume_at: its bytes stay until then.
  const uint64_t kept_from = source.keep_from;
  if (resume_at < source.keep_from) source.keep_from = resume_at;
  if (as.source_map_enabled) as.source_map.scanning = true;
  const int found = scan_for(as, m, source, wanted, address, resume_at, resume_pc);
  if (as.source_map_enabled) as.source_map.scanning = false;
  source.keep_from = kept_from;
  return found;
}

namespace {

// Reads ahead from the current position for the definition of wanted.
int scan_for(Assembler& as, Machine& m, SourceFile& source, const char* wanted, uint32_t* address, uint64_t resume_at,
             uint32_t resume_pc) {
  for (;;) {
    if (!read_token(as, m, source)) return 0;
    switch (as.token.kind) {
      case TK_MNEMONIC:
        m.pc += 4;
        break;
      case TK_DIRECTIVE:
        switch (as.token.value) {
          case DK_END:
            if (as.source_map_enabled) {
              source.end_reached = true;
              source.end_after = source_tell(source);
            }
            report(as, MessageId::end_of_file_reached);
            return 0;
          case DK_BYTE:
            m.pc += 1;
            break;
          case DK_INT:
            m.pc += 4;
            break;
          case DK_ALGN:
            m.pc = m.pc + 4 - m.pc % 4;
            break;
          default:  // .load and .regs take no room
            break;
        }
        break;
      case TK_LABEL_DEF:
        if (std::strcmp(as.token.text, wanted) == 0) {
          source.scanned = true;
          source.scanned_to = source_tell(source);
          source.scanned_pc = m.pc;
          source.scanned_kind = as.token.kind;
          source.scanned_value = as.token.value;
          *address = m.pc;
          source_seek(source, resume_at);
          m.pc = resume_pc;
          as.token.kind = TK_NAME;
          return 1;
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

int find_definition_after_end(SourceFile& source, const char* name, uint64_t* offset) {
  const std::size_t length = std::strlen(name);
  std::size_t matched = 0;  // bytes of name matched by the current word, or past it when it differs
  bool in_word = false;
  uint64_t word_start = 0;
  for (int c = source_get(source); c != -1; c = source_get(source)) {
    if (c == '#') {
      while (c != '\n' && c != -1) c = source_get(source);
      in_word = false;
      continue;
    }
    if (c == ':' && in_word && matched == length) {
      *offset = word_start;
      return 1;
    }
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == ',' || c == '(' || c == ')' || c == ':') {
      in_word = false;
      continue;
    }
    if (!in_word) {
      in_word = true;
      matched = 0;
      word_start = source_tell(source) - 1;
    }
    matched = matched < length && static_cast<unsigned char>(name[matched]) == c ? matched + 1 : length + 1;
  }
  return 0;
}
