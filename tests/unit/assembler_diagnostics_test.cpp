// What mipsx tells of a failed assembly: each error at its place, the
// errors after the first that can be judged and no others, and the hints
// for spellings of other assemblers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/assembly.h"
#include "test_fixture.h"

namespace {

using session::Assembly;
using session::Diagnostic;
using session::Severity;

class AssemblerDiagnostics : public ToolStateTest {};

// "line:column message" of each error, in source order.
std::vector<std::string> errors_of(const std::string& text) {
  const Assembly assembly("prog.mips", text);
  std::vector<std::string> out;
  for (const Diagnostic& d : assembly.diagnostics())
    if (d.severity == Severity::error && d.position)
      out.push_back(std::to_string(d.position->line) + ":" + std::to_string(d.position->column) + " " + d.message);
  return out;
}

struct ErrorsCase {
  const char* what;
  const char* text;
  std::vector<std::string> errors;
};

TEST_F(AssemblerDiagnostics, ErrorsAreToldWhereTheyAreAndOnlyWhenSure) {
  const ErrorsCase cases[] = {
      {"a short statement at its end, not at the next line's instruction",
       "  add $1, $2\n  sub $1, $1, $1\nend\n",
       {"1:13 Atteso registro ma non trovato"}},
      {"a short statement before a label",
       "  beq $1, $2\nhere: j here\nend\n",
       {"1:13 Attesa costante o label ma non trovate"}},
      {"a short directive before end", "  .int\nend\n", {"1:7 Attesa costante ma non trovata"}},
      {"a scan that ends at end leaves the error at the use",
       "  j away\n  add $1, $2, $3\nend\n",
       {"1:5 Label non trovata"}},
      {"a scan that stops at an error gives that error",
       "  j away\n  add $1 , $2, $3\naway: j away\nend\n",
       {"2:10 Errore di sintassi (token)"}},
      {"independent errors on later lines",
       "  ori $1, $0, 70000\n  ori $1, $0, 1\n  sll $1, $1, 40\n  lw $1, 0($99)\nend\n",
       {"1:15 Costante troppo grande", "3:15 Costante troppo grande", "4:12 Registro inesistente"}},
      {"a label defined on a skipped line is not missing",
       "  add $1 , $2, $3 back: ori $1, $0, 1\n  j back\nend\n",
       {"1:10 Errore di sintassi (token)"}},
      {"a label defined nowhere is missing",
       "  add $1 , $2, $3\n  j back\nend\n",
       {"1:10 Errore di sintassi (token)", "2:5 Label non trovata"}},
      {"every use of a label defined nowhere, the later ones without scanning again",
       "  add $1 , $2, $3\n  j none\n  beq $0, $0, none\n  j back\nback: j none\nend\n",
       {"1:10 Errore di sintassi (token)", "2:5 Label non trovata", "3:15 Label non trovata", "5:9 Label non trovata"}},
      {"the pc after skipped data is not judged",
       "  .byte 1 .byte x .byte 3 .byte 4\n  add $1, $2, $3\nend\n",
       {"1:17 Attesa costante ma non trovata"}},
      {"a branch too far after a skip is not judged",
       "  .byte x\n  beq $0, $0, 300000\nend\n",
       {"1:9 Attesa costante ma non trovata"}},
      {"operands of a failed instruction on the next line are not statements",
       "  beq $1 , $2,\n  there\n  ori $1, $0, 70000\nend\n",
       {"1:10 Errore di sintassi (token)", "3:15 Costante troppo grande"}},
      {"a name after an instruction that read all its operands is a statement",
       "  ori $1, $0, 70000\n  $1\nend\n",
       {"1:15 Costante troppo grande", "2:3 Attesa istruzione ma non trovata"}},
      {"nothing is judged after a skipped end", "  add $1 , $2, $3 end\n , ,\n", {"1:10 Errore di sintassi (token)"}},
      {"a missing end after errors",
       "  add $1 , $2, $3\n  ori $1, $0, 1\n",
       {"1:10 Errore di sintassi (token)", "3:1 Prematura fine del file"}},
      {"a token glued by a comment across lines resumes after it",
       "  ori $2,$0,2#two\n$3, $0, 3\n  .byte x\nend\n",
       {"1:13 Atteso registro ma non trovato", "3:9 Attesa costante ma non trovata"}},
      {"the same error met by a scan and by the pass is told once",
       "  j later\n  add $1 , $2, $3\nlater: j later\nend\n",
       {"2:10 Errore di sintassi (token)"}},
  };
  for (const ErrorsCase& c : cases) EXPECT_EQ(errors_of(c.text), c.errors) << c.what;
}

TEST_F(AssemblerDiagnostics, AtMostTwentyErrorsAFile) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "  add $1 , $2, $3\n";
  const std::vector<std::string> errors = errors_of(text + "end\n");
  ASSERT_EQ(errors.size(), static_cast<std::size_t>(session::MAX_ERRORS));
  EXPECT_EQ(errors.front(), "1:10 Errore di sintassi (token)");
  EXPECT_EQ(errors.back(), "20:10 Errore di sintassi (token)");
}

TEST_F(AssemblerDiagnostics, AScanStoppedAtAnErrorNotesTheUse) {
  const Assembly assembly("prog.mips", "  ori $2, $0, text\n  addi $2 , $2, 1\ntext: .byte 0\nend\n");
  ASSERT_EQ(assembly.diagnostics().size(), 1u);
  const Diagnostic& d = assembly.diagnostics()[0];
  EXPECT_EQ(d.position->line, 2u);
  ASSERT_EQ(d.notes.size(), 1u);
  EXPECT_EQ(d.notes[0].position.line, 1u);
  EXPECT_EQ(d.notes[0].position.column, 15u);
  EXPECT_EQ(d.notes[0].message, "the search for 'text' stopped here");
  EXPECT_EQ(session::format_diagnostic(d, &assembly),
            "prog.mips:2:11: error: Errore di sintassi (token)\n"
            "    2 |   addi $2 , $2, 1\n"
            "      |           ^\n"
            "prog.mips:1:15: note: the search for 'text' stopped here\n");
  EXPECT_EQ(session::format_diagnostic_json(d),
            "{\"column\":11,\"file\":\"prog.mips\",\"line\":2,\"message\":\"Errore di sintassi (token)\","
            "\"notes\":[{\"column\":15,\"line\":1,\"message\":\"the search for 'text' stopped here\"}],"
            "\"severity\":\"error\"}\n");
}

struct HintCase {
  const char* line;
  uint32_t column;
  const char* hint;  // the start of the hint, or nullptr for none
};

TEST_F(AssemblerDiagnostics, HintsAreRecognisedFromTheTokenItself) {
  const HintCase cases[] = {
      {"  ori $1, $0, 0x1F", 15, "hexadecimal is written with '&' and lower-case digits: &1f for 0x1F"},
      {"  ori $1, $0, 0xg", 15, nullptr},
      {"  ori $1, $0, &Ff", 15, "hexadecimal digits are lower-case: &ff for &Ff"},
      {"  ori $1, $0, &ff", 15, nullptr},
      {"  ori $1, $0, &G1", 15, nullptr},
      {"  .byte 'a'", 9, "there are no character or string constants"},
      {"  .byte \"hi\"", 9, "there are no character or string constants"},
      {"loop1: j loop1", 1, "labels are letters only, no digits or '_': for example loop:"},
      {"pass_done: j x", 1, "labels are letters only, no digits or '_': for example passdone:"},
      {"loop: j loop", 1, nullptr},
      {"  j loop1", 5, nullptr},  // only a definition is told
      {"  lw $1, -4($29)", 10,
       "a displacement is 0 to 65535 and never negative: move the base first, "
       "addi $29, $29, -4 then 0($29)"},
      {"  sw $2, -12($4)", 10,
       "a displacement is 0 to 65535 and never negative: move the base first, "
       "addi $4, $4, -12 then 0($4)"},
      {"  ori $1, $0, -4", 15, nullptr},
      {"  .int 10, 20", 8, "values are separated by blanks"},
      {"  .byte &ff, 1", 9, "values are separated by blanks"},
      {"  add $1, 5, $2", 11, nullptr},  // a constant where a register belongs is no list of values
      {"  li $1, 5", 3, "there is no li: ori $1, $0, V"},
      {"  la $1, x", 3, "there is no la:"},
      {"  move $1, $2", 3, "there is no move: or $1, $2, $0"},
      {"  nop", 3, "there is no nop: sll $0, $0, 0"},
      {"  syscall", 3, "there is no syscall: the console is memory-mapped"},
      {"  .word 5", 3, "there is no .word: .int K"},
      {"  .asciiz", 3, "there is no .asciiz:"},
      {"  .data", 3, "there are no sections:"},
      {"  .text", 3, "there are no sections:"},
      {"  .globl main", 3, "there is no .globl:"},
      {"  nops", 3, nullptr},
      {"  add $1, $2, $3", 3, nullptr},
      {"  nop", 1, nullptr},   // a blank starts no token
      {"  nop", 40, nullptr},  // past the line
  };
  for (const HintCase& c : cases) {
    const std::optional<std::string> hint = session::hint_for(c.line, c.column);
    if (c.hint == nullptr) {
      EXPECT_FALSE(hint) << c.line << " @" << c.column << ": " << hint.value_or("");
    } else {
      ASSERT_TRUE(hint) << c.line << " @" << c.column;
      EXPECT_EQ(hint->rfind(c.hint, 0), 0u) << c.line << ": " << *hint;
    }
  }
}

TEST_F(AssemblerDiagnostics, HintsBecomeNotesOfTheDiagnosticAtTheToken) {
  const Assembly assembly("prog.mips", "  nop\n  ori $1, $0, &FF\nend\n");
  ASSERT_EQ(assembly.diagnostics().size(), 2u);
  const Diagnostic& warning = assembly.diagnostics()[0];
  EXPECT_EQ(warning.severity, Severity::warning);
  ASSERT_EQ(warning.notes.size(), 1u);
  EXPECT_EQ(warning.notes[0].position.line, 1u);
  EXPECT_EQ(warning.notes[0].position.column, 3u);
  const Diagnostic& error = assembly.diagnostics()[1];
  EXPECT_EQ(error.message, "Errore in costante esadecimale!");
  ASSERT_EQ(error.notes.size(), 1u);
  EXPECT_EQ(error.notes[0].message, "hexadecimal digits are lower-case: &ff for &FF");
}

}  // namespace
