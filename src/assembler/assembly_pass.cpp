#include "assembler/assembly_pass.h"

#include "assembler/source_file.h"
#include "assembler/statement_encoder.h"
#include "assembler/token.h"
#include "assembler/token_reader.h"
#include "io/reporter.h"
#include "isa/instruction_table.h"
#include "isa/machine.h"

int assemble_file(const char* file_name) {
  machine.pc = 0;
  token.kind = TK_MNEMONIC;  // so the end test cannot hold before the first read
  SourceFile source;
  if (!source_open(source, file_name)) {
    report(RK_ERROR, "Impossibile aprire il file");
    return 0;
  }
  int result = 1;
  while (!(token.kind == TK_DIRECTIVE && token.value == DK_END)) {
    source_release(source);  // nothing before a statement's start is read again
    if (!read_token(source)) {
      report(RK_ERROR, "Errore in lettura token");
      result = 0;
      break;
    }
    if (!encode_statement(source)) {
      report(RK_ERROR, "Errore in assemblaggio istruzione");
      result = 0;
      break;
    }
  }
  source_close(source);
  return result;
}
