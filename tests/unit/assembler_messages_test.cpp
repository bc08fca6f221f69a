// Every message of the token reader, the encoder, the forward scan, the
// directives and the pass, each from a small source, with the trace lines
// that come before it in debug mode and the terse output without it.
#include <gtest/gtest.h>

#include <string>

#include "assembler_test_support.h"
#include "test_fixture.h"

namespace {

using AssemblerMessages = ToolStateTest;

// A row holds one source and everything the pass must produce for it. The whole output is compared
// as one string, so a missing, extra or reordered trace line fails the row. In debug mode the
// lines run in the order the pass works: an instruction line, one line for each operand it
// accepted, the machine word, then any message. The operand lines in a failing row therefore show
// how far the statement got before it was refused.
struct Row {
  int debug;
  const char* source;
  int result;
  std::string output;
};

// Trace lines shared by many rows; text is given as the trace pads it.
std::string param(int position, const char* text, int kind, const char* value) {
  // The caller pads the text to five columns, so "   $1" yields "\tT    $1 (3) [00000001]
  // Parametro 1", while "$0001" fills the field by itself. In the rows below kind is 3 for a
  // register operand, 5 for a base register in parentheses, 4 for a plain constant, 6 for a
  // displacement constant and 2 for a label name. The value is given as eight hex digits, so -1
  // must be written ffffffff.
  return std::string("\tT ") + text + " (" + std::to_string(kind) + ") [" + value + "] Parametro " +
         std::to_string(position) + "\n";
}
// The bracketed number is the mnemonic's token value in hexadecimal: 0 for add, 2c (44) for lw. A
// change in the numbering of mnemonics shows up in these lines.
const std::string ADD = "\tT   add (0) [00000000] Istruzione\n";
const std::string LW = "\tT    lw (0) [0000002c] Istruzione\n";
// The position is part of the text, so R1 and R2 fit only rows where $1 is the first operand and
// $2 the second. A row with $0 second, or $2 first, has to build its own line with param.
const std::string R1 = param(1, "   $1", 3, "00000001");
const std::string R2 = param(2, "   $2", 3, "00000002");
// This line closes the output when the first token of a statement cannot be read. Once a statement
// has begun, a failure ends with ASSEMBLAGGIO instead, even if the reader caused it: an empty
// source gives LETTURA, but a file that ends inside the operands of add gives ASSEMBLAGGIO after
// the same end-of-file message.
const std::string LETTURA = "! Errore in lettura token\n";
const std::string ASSEMBLAGGIO = "! Errore in assemblaggio istruzione\n";

// Each row goes through its own assemble_snippet call, which resets the tool state, so labels and
// memory from one row cannot reach the next and rows may be reordered. The checks are EXPECT, so
// one bad row does not hide the others. Rows have no names, and the source is printed to identify
// the one that failed.
void check_rows(const Row* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const Row& row = rows[i];
    Assembly assembly = assemble_snippet(row.source, row.debug);
    EXPECT_EQ(assembly.result, row.result) << "source: " << row.source;
    EXPECT_EQ(assembly.output, row.output) << "source: " << row.source;
  }
}

TEST_F(AssemblerMessages, TokenReader) {
  // The rows near the end of the file depend on the last token's length and value. "end" without a
  // newline is accepted because it has three characters and its directive value is 0; "abcd" has
  // four and is refused, although both follow the same jr. A new row that is not about the end of
  // the file should finish with "end" and a newline, or it will meet these rules instead of the
  // one it tests.
  const Row rows[] = {
      {1, "abcdefghi\nend\n", 1, ""},  // nine characters: a stray name, skipped
      {1, "abcdefghij\nend\n", 0, "! Token troppo lungo\n" + LETTURA},
      {1, "", 0, "! Prematura fine del file\n" + LETTURA},
      {1, "# a comment up to the end of the file", 0, "! Prematura fine del file\n" + LETTURA},
      {1, "add $1,$2,$3", 0, ADD + R1 + R2 + "! Prematura fine del file\n" + ASSEMBLAGGIO},
      {1, "jr $31\n", 0,
       "\tT    jr (0) [00000027] Istruzione\n" + param(1, "  $31", 3, "0000001f") +
           "\tM 03e00008 [0] Codice Macchina\n! Prematura fine del file\n" + LETTURA},
      {1, "jr $31\nabcd", 0,
       "\tT    jr (0) [00000027] Istruzione\n" + param(1, "  $31", 3, "0000001f") +
           "\tM 03e00008 [0] Codice Macchina\n! Prematura fine del file\n" + LETTURA},
      {1, "jr $31\nend", 1,
       "\tT    jr (0) [00000027] Istruzione\n" + param(1, "  $31", 3, "0000001f") +
           "\tM 03e00008 [0] Codice Macchina\n"},
      {1, "add $1 ,$2,$3\nend\n", 0, ADD + R1 + "! Errore di sintassi (token)\n" + ASSEMBLAGGIO},
      {1, "(\n", 0, "! Errore di sintassi (token)\n" + LETTURA},
      {1, "lw $1,)\n", 0, LW + R1 + "! Errore di sintassi (token)\n" + ASSEMBLAGGIO},
      {1, "add 1,$2,$3\nend\n", 0, ADD + "\tW Atteso registro ma non trovato\n" + ASSEMBLAGGIO},
      // a tab does not separate: "add$1" is a name, and a name before a comma is refused
      {1, "add\t$1,$2,$3\nend\n", 0, "\tW Atteso registro ma non trovato\n" + LETTURA},
      {1, "\t\tadd $1,$2,$3\nend\n", 1,
       ADD + R1 + R2 + param(3, "   $3", 3, "00000003") + "\tM 00620820 [0] Codice Macchina\n"},
      {1, "lw $1,$2($3)\nend\n", 0, LW + R1 + "\tW Attesa costante o label ma non trovata\n" + ASSEMBLAGGIO},
      {1, "lw $1,8(x)\nend\n", 0,
       LW + R1 + param(2, "    8", 6, "00000008") + "\tW Atteso registro spiazzamento ma non trovato\n" + ASSEMBLAGGIO},
      {1, "add $1,$2)\nend\n", 0,
       ADD + R1 + "\tW Registro spiazzamento puo' esistere solo dopo costante spiazzamento o label\n" + ASSEMBLAGGIO},
      {1, "lw $1,8($0001)\nend\n", 1,
       LW + R1 + param(2, "    8", 6, "00000008") + param(3, "$0001", 5, "00000001") +
           "\tM 8c210008 [0] Codice Macchina\n"},
      {1, "lw $1,8($00001)\nend\n", 0,
       LW + R1 + param(2, "    8", 6, "00000008") + "\tW Token di tipo register errato\n" + ASSEMBLAGGIO},
      {1, "lw $1,8($32)\nend\n", 0,
       LW + R1 + param(2, "    8", 6, "00000008") + "\tW Registro inesistente\n" + ASSEMBLAGGIO},
      {1, "add $100,$1,$2\nend\n", 0, ADD + "\tW Token di tipo register errato\n" + ASSEMBLAGGIO},
      {1, "add $-1,$1,$2\nend\n", 0, ADD + "\tW Registro inesistente\n" + ASSEMBLAGGIO},
      {1, "lab1: end\n", 0, "\tW Token non identificato\n" + LETTURA},
      {1, ": end\n", 1, ""},  // an empty label name is accepted
      {1, "ori $1,$0,&FF\nend\n", 0,
       "\tT   ori (0) [0000000c] Istruzione\n" + R1 + param(2, "   $0", 3, "00000000") +
           "\tW Errore in costante esadecimale!\n" + ASSEMBLAGGIO},
      // a comment glued to a token: the next line continues the token
      {1, "abcd: ori $1,$0,ab#x\ncd\nend\n", 1,
       "\tT   ori (0) [0000000c] Istruzione\n" + R1 + param(2, "   $0", 3, "00000000") +
           param(3, " abcd", 2, "00000000") + "\tM 34010000 [0] Codice Macchina\n"},
      // carriage returns are dropped wherever they stand
      {1, "ori\r $1,$0,7\r\nend\r\n", 1,
       "\tT   ori (0) [0000000c] Istruzione\n" + R1 + param(2, "   $0", 3, "00000000") +
           param(3, "    7", 4, "00000007") + "\tM 34010007 [0] Codice Macchina\n"},
      {1, "end\n$999 ((( lab1: &g", 1, ""},  // nothing after "end" is read
      // at the end of the file a 3-character token is delivered only when its value is 0
      {1, "$00", 0, "\tW Attesa istruzione ma non trovata\n" + ASSEMBLAGGIO},
      {1, "$01", 0, "! Prematura fine del file\n" + LETTURA},
      {1, "jr $31", 0, "\tT    jr (0) [00000027] Istruzione\n! Prematura fine del file\n" + ASSEMBLAGGIO},
      {1, "jr $00", 0,
       "\tT    jr (0) [00000027] Istruzione\n" + param(1, "  $00", 3, "00000000") +
           "\tM 00000008 [0] Codice Macchina\n! Prematura fine del file\n" + LETTURA},
      // a displacement and a base register standing as statements make nothing
      {1, "8($1)\nend\n", 1, ""},
      // the previous token's kind is tested before the register text's length
      {1, "add $1,$00001)\nend\n", 0,
       ADD + R1 + "\tW Registro spiazzamento puo' esistere solo dopo costante spiazzamento o label\n" + ASSEMBLAGGIO},
      {1, "lw $1,add($2)\nend\n", 0, LW + R1 + "\tW Attesa costante o label ma non trovata\n" + ASSEMBLAGGIO},
  };
  // The array decays to a pointer in the call, so its length has to travel with it; std::size
  // takes it from the initializer, and added rows are run without touching a count.
  check_rows(rows, std::size(rows));
}

TEST_F(AssemblerMessages, Encoder) {
  // An instruction takes exactly its own operands and is encoded at once, so in the first row the
  // fourth register is read as a new statement and refused after the word for add has already been
  // traced. Alignment is tested before the mnemonic is traced, which is why the misaligned add
  // shows no instruction line. In the aligned row .byte ends at 1, .int fills 1 to 4, and .algn
  // moves pc from 5 to 8, the address in the trace.
  const Row rows[] = {
      {1, "add $1,$2,$3,$4\nend\n", 0,
       ADD + R1 + R2 + param(3, "   $3", 3, "00000003") + "\tM 00620820 [0] Codice Macchina\n" +
           "\tW Attesa istruzione ma non trovata\n" + ASSEMBLAGGIO},
      {1, "5\nend\n", 0, "\tW Attesa istruzione ma non trovata\n" + ASSEMBLAGGIO},
      {1, "addx\nend\n", 1, ""},  // a stray name makes nothing, silently
      {1, ".byte 1\nadd $1,$2,$3\nend\n", 0, "\tW Codice non allineato al dword\n" + ASSEMBLAGGIO},
      {1, ".byte 1\nL: .int 2\n.algn\nadd $1,$2,$3\nend\n", 1,
       ADD + R1 + R2 + param(3, "   $3", 3, "00000003") + "\tM 00620820 [8] Codice Macchina\n"},
      {1, "add $1 $2 5\nend\n", 0, ADD + R1 + R2 + "\tW Atteso registro ma non trovato\n" + ASSEMBLAGGIO},
      {1, "sll $1,$2,L\nend\n", 0,
       "\tT   sll (0) [0000000d] Istruzione\n" + R1 + R2 + "\tW Attesa costante ma non trovata\n" + ASSEMBLAGGIO},
      {1, "lui $1,L\nend\n", 0,
       "\tT   lui (0) [00000017] Istruzione\n" + R1 + "\tW Attesa costante ma non trovata\n" + ASSEMBLAGGIO},
      {1, "j $1\nend\n", 0,
       "\tT     j (0) [00000024] Istruzione\n\tW Attesa costante o label ma non trovate\n" + ASSEMBLAGGIO},
      {1, "lw $1,$2\nend\n", 0, LW + R1 + "\tW Attesa costante o label spiazzamento ma non trovata\n" + ASSEMBLAGGIO},
      {1, "lw $1,8(\n$2\nend\n", 0,
       LW + R1 + param(2, "    8", 6, "00000008") + "\tW Atteso registro spiazzamento ma non trovato\n" + ASSEMBLAGGIO},
      // a second definition changes nothing; lookups are case-sensitive
      {1, "L: ori $1,$0,L\nL: ori $2,$0,L\nend\n", 1,
       "\tT   ori (0) [0000000c] Istruzione\n" + R1 + param(2, "   $0", 3, "00000000") +
           param(3, "    L", 2, "00000000") + "\tM 34010000 [0] Codice Macchina\n" +
           "\tT   ori (0) [0000000c] Istruzione\n" + param(1, "   $2", 3, "00000002") +
           param(2, "   $0", 3, "00000000") + param(3, "    L", 2, "00000000") + "\tM 34020000 [4] Codice Macchina\n"},
      {1, "Loop: j loop\nend\n", 0,
       "\tT     j (0) [00000024] Istruzione\n\tW Raggiunta fine file\n\tW Label non trovata\n" + ASSEMBLAGGIO},
      {1, "j nowhere\nend\n", 0,
       "\tT     j (0) [00000024] Istruzione\n\tW Raggiunta fine file\n\tW Label non trovata\n" + ASSEMBLAGGIO},
      {1, "j later\nend\nlater:\n", 0,
       "\tT     j (0) [00000024] Istruzione\n\tW Raggiunta fine file\n\tW Label non trovata\n" + ASSEMBLAGGIO},
      // a definition the scan cannot read stops it with the reader's message
      {1, "j bad\nbad1:\nend\n", 0,
       "\tT     j (0) [00000024] Istruzione\n\tW Token non identificato\n\tW Label non trovata\n" + ASSEMBLAGGIO},
      {1, "j bad\nadd $1 ,$2\nbad:\nend\n", 0,
       "\tT     j (0) [00000024] Istruzione\n! Errore di sintassi (token)\n\tW Label non trovata\n" + ASSEMBLAGGIO},
  };
  // The rows with j and an unknown label cover the forward scan. It looks from the reference
  // towards "end", so a definition behind "end" is not found. When it runs out it reports the end
  // of the file; when it meets a token it cannot read, the reader's message stands in that place.
  // In both cases "Label non trovata" follows.
  check_rows(rows, std::size(rows));
}

// Each range check at both ends: the accepted end is encoded, the refused
// one fails; lui and shift amounts are traced before their check, the
// other value operands only after it.
TEST_F(AssemblerMessages, RangeChecks) {
  // The refused values sit one step outside each range. addi takes signed 16 bits, so 32768 and
  // -32769 fail; ori, lui and displacements are unsigned, so -1 or -4 and 65536 fail. Branch
  // constants are counted in words: 131072 / 4 = 32768 and -131076 / 4 = -32769 no longer fit 16
  // signed bits. For j the bound is 0x10000000, which is 2^26 words.
  const Row rows[] = {
      {1, "sll $1,$2,32\nend\n", 0,
       "\tT   sll (0) [0000000d] Istruzione\n" + R1 + R2 + param(3, "   32", 4, "00000020") +
           "\tW Costante troppo grande\n" + ASSEMBLAGGIO},
      {1, "srl $1,$2,-1\nend\n", 0,
       "\tT   srl (0) [00000011] Istruzione\n" + R1 + R2 + param(3, "   -1", 4, "ffffffff") +
           "\tW Costante troppo grande\n" + ASSEMBLAGGIO},
      {1, "addi $1,$2,32768\nend\n", 0,
       "\tT  addi (0) [00000002] Istruzione\n" + R1 + R2 + "\tW Costante troppo grande\n" + ASSEMBLAGGIO},
      {1, "addi $1,$2,-32769\nend\n", 0,
       "\tT  addi (0) [00000002] Istruzione\n" + R1 + R2 + "\tW Costante troppo grande\n" + ASSEMBLAGGIO},
      {1, "ori $1,$2,65536\nend\n", 0,
       "\tT   ori (0) [0000000c] Istruzione\n" + R1 + R2 + "\tW Costante troppo grande\n" + ASSEMBLAGGIO},
      {1, "ori $1,$2,-1\nend\n", 0,
       "\tT   ori (0) [0000000c] Istruzione\n" + R1 + R2 + "\tW Costante troppo grande\n" + ASSEMBLAGGIO},
      {1, "lui $1,65536\nend\n", 0,
       "\tT   lui (0) [00000017] Istruzione\n" + R1 + param(2, "65536", 4, "00010000") +
           "\tW Costante troppo grande\n" + ASSEMBLAGGIO},
      {1, "lui $1,-1\nend\n", 0,
       "\tT   lui (0) [00000017] Istruzione\n" + R1 + param(2, "   -1", 4, "ffffffff") +
           "\tW Costante troppo grande\n" + ASSEMBLAGGIO},
      {1, "lw $1,-4($2)\nend\n", 0,
       LW + R1 + param(2, "   -4", 6, "fffffffc") + "\tW Costante spiazzamento troppo grande\n" + ASSEMBLAGGIO},
      {1, "lw $1,65536($2)\nend\n", 0,
       LW + R1 + param(2, "65536", 6, "00010000") + "\tW Costante spiazzamento troppo grande\n" + ASSEMBLAGGIO},
      {1, "j -4\nend\n", 0, "\tT     j (0) [00000024] Istruzione\n\tW Costante troppo grande\n" + ASSEMBLAGGIO},
      {1, "j &10000000\nend\n", 0, "\tT     j (0) [00000024] Istruzione\n\tW Costante troppo grande\n" + ASSEMBLAGGIO},
      {1, "beq $1,$2,131072\nend\n", 0,
       "\tT   beq (0) [0000001c] Istruzione\n" + R1 + R2 + "\tW Costante troppo grande\n" + ASSEMBLAGGIO},
      {1, "bne $1,$2,-131076\nend\n", 0,
       "\tT   bne (0) [00000023] Istruzione\n" + R1 + R2 + "\tW Costante troppo grande\n" + ASSEMBLAGGIO},
      // a forward label as a displacement; each .algn of an aligned pc adds 4
      {1, "lw $1,far($0)\n.algn .algn .algn far: end\n", 1,
       LW + R1 + param(2, "  far", 2, "00000001") + param(3, "   $0", 5, "00000000") +
           "\tM 8c010010 [0] Codice Macchina\n"},
  };
  // In the last row lw ends at 4 and three .algn move pc to 8, 12 and 16, so far is 0x10 in the
  // word. Its trace still shows 00000001, because a name leaves the token's value as it was, here
  // the 1 from $1. The same rule makes L trace as 00000000 after $0.
  check_rows(rows, std::size(rows));
}

TEST_F(AssemblerMessages, Directives) {
  // Directives leave no trace lines of their own, so a good source is silent even in debug mode. A
  // bad operand is found while the directive is being carried out and ends with ASSEMBLAGGIO. In
  // ".byte end" the word end stands where a constant is due, so it is refused and does not close
  // the source.
  const Row rows[] = {
      {1, ".byte x\nend\n", 0, "\tW Attesa costante ma non trovata\n" + ASSEMBLAGGIO},
      {1, ".int $1\nend\n", 0, "\tW Attesa costante ma non trovata\n" + ASSEMBLAGGIO},
      {1, ".byte end\n", 0, "\tW Attesa costante ma non trovata\n" + ASSEMBLAGGIO},
      {1, ".load\nend\n", 0, "\tW .load non implementata\n" + ASSEMBLAGGIO},
      {1, "end\n", 1, ""},
  };
  check_rows(rows, std::size(rows));
}

// Without debug mode only the lines of kind RK_ERROR appear.
TEST_F(AssemblerMessages, WithoutDebugOnlyErrorLines) {
  // These sources also appear in the debug rows above and must give the same result here. For "lw
  // $1,-4($2)" the instruction line, two operand lines and the warning all vanish, and only the
  // closing line is left.
  const Row rows[] = {
      {0, "lw $1,-4($2)\nend\n", 0, ASSEMBLAGGIO},
      {0, "j nowhere\nend\n", 0, ASSEMBLAGGIO},
      {0, "add\t$1,$2,$3\nend\n", 0, LETTURA},
      {0, ".load\nend\n", 0, ASSEMBLAGGIO},
      {0, "abcdefghij\nend\n", 0, "! Token troppo lungo\n" + LETTURA},
      {0, "add $1,$2,$3", 0, "! Prematura fine del file\n" + ASSEMBLAGGIO},
      {0, "add $1,$2,$3\nend\n", 1, ""},
  };
  check_rows(rows, std::size(rows));
}

TEST_F(AssemblerMessages, FileThatCannotBeOpened) {
  io_use_memory(nullptr, 0);
  const std::string missing = ::testing::TempDir() + "no_such_dir/none.mips";
  Assembler as{};
  EXPECT_EQ(assemble_file(as, machine, missing.c_str()), 0);
  EXPECT_EQ(assemble_file(as, machine, ::testing::TempDir().c_str()), 0);  // a directory
  EXPECT_EQ(io_captured_output(), "! Impossibile aprire il file\n! Impossibile aprire il file\n");
}

}  // namespace
