// A signal that ends the process writes out the output buffer up to its
// count, whatever the program is doing at that moment, so a byte must be in
// the buffer before the count that covers it. Translated code puts the
// characters of the character port straight into the buffer: here a timer
// interrupts it thousands of times while it prints the letters A to Z over
// and over, and each time the last counted byte must follow the one before
// it. A count stored before its byte leaves there the byte of the same slot
// from an earlier pass of the buffer, which is another letter (the buffer
// does not hold a whole number of alphabets).
#include <gtest/gtest.h>
#include <sys/time.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "../test_fixture.h"
#include "io/console_io.h"
#include "session/debug_session.h"

namespace {

volatile sig_atomic_t ticks = 0;
volatile sig_atomic_t out_of_order = 0;

void look_at_the_buffer(int) {
  ticks = ticks + 1;
  const std::size_t used = standard_output().used;
  if (used < 2) return;
  const char before = standard_output().buffer[used - 2], last = standard_output().buffer[used - 1];
  if (last != (before == 'Z' ? 'A' : before + 1)) out_of_order = out_of_order + 1;
}

class OutputOrder : public ToolStateTest {};

TEST_F(OutputOrder, EveryCountedByteIsInPlace) {
  static_assert(OUTPUT_BUFFER_SIZE % 26 != 0);
  const std::string source =
      "        ori $3, $0, 91\n"
      "outer:  ori $2, $0, 65\n"
      "inner:  sb $2, &fffd($0)\n"
      "        addi $2, $2, 1\n"
      "        bne $2, $3, inner\n"
      "        j outer\n"
      "end\n";
  session::DebugSession s;
  session::SessionOptions options;
  options.output = [](const char*, std::size_t) {};  // what is flushed need not be kept
  ASSERT_TRUE(s.load_text("letters.mips", source, options));

  struct sigaction action {};
  action.sa_handler = look_at_the_buffer;
  sigemptyset(&action.sa_mask);
  struct sigaction old_action {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &old_action), 0);
  itimerval every{{0, 50}, {0, 50}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
  ticks = 0;
  out_of_order = 0;
  session::StopReason stop = session::StopReason::slice;
  for (int slice = 0; slice < 400 && ticks < 5000 && stop == session::StopReason::slice; ++slice)
    stop = s.resume(1'000'000).reason;
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old_action, nullptr);

  EXPECT_EQ(stop, session::StopReason::slice);
  EXPECT_GT(ticks, 500) << "too few interruptions to tell";
  EXPECT_EQ(out_of_order, 0) << "of " << ticks << " interruptions";
}

}  // namespace
