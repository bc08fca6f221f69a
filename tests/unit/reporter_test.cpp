// Line formats of the reporter (prefixes, debug-only kinds) and of the
// assembler's token and machine word traces.
#include <gtest/gtest.h>

#include <cstring>

#include "assembler/assembler.h"
#include "assembler/token.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/machine.h"
#include "test_fixture.h"
#include "test_machine.h"

namespace {

// A fresh assembler reporting to reports, and output captured.
class ReporterLines : public ToolStateTest {
 protected:
  void SetUp() override {
    ToolStateTest::SetUp();
    io_use_memory(nullptr, 0);
    as.reports = &reports;
  }
  void set_token(const char* text, TokenKind kind, int32_t value) {
    std::strcpy(as.token.text, text);
    as.token.kind = kind;
    as.token.value = value;
  }
  Reporter reports{};
  Assembler as{};
};

TEST_F(ReporterLines, AlwaysShownKinds) {
  report(reports, RK_PHASE, "Assemblaggio");
  report(reports, RK_ERROR, "Impossibile assemblare");
  report(standard_reporter, RK_PHASE, "Esecuzione");
  EXPECT_EQ(io_captured_output(), "* Assemblaggio\n! Impossibile assemblare\n* Esecuzione\n");
}

TEST_F(ReporterLines, DebugOnlyKindsWriteNothingWithoutDebugMode) {
  set_token("add", TK_MNEMONIC, 0);
  report(reports, RK_WARNING, "x");
  report(reports, RK_TOKEN, "t");
  report(reports, RK_CODE, "m");
  trace_token(as, " Istruzione");
  trace_code(as, machine, " Codice Macchina");
  EXPECT_EQ(io_captured_output(), "");
}

TEST_F(ReporterLines, TraceFormats) {
  reports.debug_mode = 1;
  set_token("add", TK_MNEMONIC, 0);
  trace_token(as, " Istruzione");
  set_token("beginning", TK_NAME, -1);  // nine characters overflow the field, never cut
  trace_token(as, " Parametro 1");
  as.machine_word = 0x20;
  machine.pc = 0x10;
  trace_code(as, machine, " Codice Macchina");
  report(reports, RK_WARNING, "Label non trovata");
  EXPECT_EQ(io_captured_output(),
            "\tT   add (0) [00000000] Istruzione\n"
            "\tT beginning (2) [ffffffff] Parametro 1\n"
            "\tM 00000020 [10] Codice Macchina\n"
            "\tW Label non trovata\n");
}

}  // namespace
