// Line formats of the reporter (prefixes, debug-only kinds) and of the
// assembler's token and machine word traces.
#include <gtest/gtest.h>

#include <cstring>

#include "assembler/token.h"
#include "io/console_io.h"
#include "io/reporter.h"
#include "isa/machine.h"
#include "test_fixture.h"
#include "test_machine.h"

namespace {

// The fixture's reset leaves token, machine_word and pc zero.
class Reporter : public ToolStateTest {
 protected:
  void SetUp() override {
    ToolStateTest::SetUp();
    io_use_memory(nullptr, 0);
  }
  static void set_token(const char* text, TokenKind kind, int32_t value) {
    std::strcpy(token.text, text);
    token.kind = kind;
    token.value = value;
  }
};

TEST_F(Reporter, AlwaysShownKinds) {
  debug_mode = 0;
  report(RK_PHASE, "Assemblaggio");
  report(RK_ERROR, "Impossibile assemblare");
  EXPECT_EQ(io_captured_output(), "* Assemblaggio\n! Impossibile assemblare\n");
}

TEST_F(Reporter, DebugOnlyKindsWriteNothingWithoutDebugMode) {
  debug_mode = 0;
  set_token("add", TK_MNEMONIC, 0);
  report(RK_WARNING, "x");
  report(RK_TOKEN, "t");
  report(RK_CODE, "m");
  trace_token(" Istruzione");
  trace_code(" Codice Macchina");
  EXPECT_EQ(io_captured_output(), "");
}

TEST_F(Reporter, TraceFormats) {
  debug_mode = 1;
  set_token("add", TK_MNEMONIC, 0);
  trace_token(" Istruzione");
  set_token("beginning", TK_NAME, -1);  // nine characters overflow the field, never cut
  trace_token(" Parametro 1");
  machine_word = 0x20;
  machine.pc = 0x10;
  trace_code(" Codice Macchina");
  report(RK_WARNING, "Label non trovata");
  EXPECT_EQ(io_captured_output(),
            "\tT   add (0) [00000000] Istruzione\n"
            "\tT beginning (2) [ffffffff] Parametro 1\n"
            "\tM 00000020 [10] Codice Macchina\n"
            "\tW Label non trovata\n");
}

}  // namespace
