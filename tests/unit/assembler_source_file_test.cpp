// The source file's reading position: a regular file keeps one block, or
// what a seek back within reach needs, and reads again where a seek goes
// outside it; a pipe keeps what may still be
// sought back to and no more; line starts are counted once.
#include "assembler/source_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr std::size_t SIZE = 300000;  // several blocks

// Byte i of the test text: lines of varied length, so that offsets differ.
std::string test_text() {
  std::string text;
  for (std::size_t i = 0; text.size() < SIZE; ++i) text += std::to_string(i * 7919) + (i % 3 == 0 ? "\n" : " ");
  text.resize(SIZE);
  return text;
}

std::string read_from(SourceFile& source, uint64_t at, std::size_t n) {
  source_seek(source, at);
  std::string got;
  for (std::size_t i = 0; i < n; ++i) {
    const int c = source_get(source);
    if (c < 0) break;
    got += static_cast<char>(c);
  }
  return got;
}

std::size_t read_to_end(SourceFile& source) {
  std::size_t n = 0;
  while (source_get(source) >= 0) ++n;
  return n;
}

class SourceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    text = test_text();
    std::snprintf(path, sizeof path, "/tmp/source_file_test_XXXXXX");
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  }
  void TearDown() override { unlink(path); }
  std::string text;
  char path[64];
};

TEST_F(SourceFileTest, ARegularFileKeepsABlockAndReadsAgainOutsideIt) {
  // With nothing to keep, one block or two; with a seek-back point within
  // reach (a label scan's use), every byte from it on, so the scan's
  // return reads nothing again.
  for (const bool kept : {false, true}) {
    SourceFile source;
    ASSERT_TRUE(source_open(source, path));
    source.keep_lines = true;
    if (kept) source.keep_from = 10;
    EXPECT_EQ(read_to_end(source), SIZE);
    if (kept) {
      EXPECT_LE(source.base, 10u) << "the bytes from the seek-back point are kept";
    } else {
      EXPECT_LE(source.data.size(), 2u << 16);
    }
    const std::size_t lines = source.line_starts.size();
    // Back before the block, forward past it, and to the very end.
    const uint64_t at[] = {10, 0, 150001, 65535, 65536, SIZE - 3, SIZE};
    for (uint64_t a : at) EXPECT_EQ(read_from(source, a, 70000), text.substr(a, 70000)) << a << (kept ? " kept" : "");
    EXPECT_EQ(source.line_starts.size(), lines) << "bytes read again are counted again";
    std::size_t want = 1;
    for (char c : text) want += c == '\n';
    EXPECT_EQ(lines, want);
    source_close(source);
  }
}

TEST_F(SourceFileTest, APipeKeepsOnlyWhatMayBeSoughtBackTo) {
  for (const bool kept : {false, true}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(ends[1], text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      close(ends[1]);
    });
    SourceFile source;
    ASSERT_TRUE(source_open(source, ("/dev/fd/" + std::to_string(ends[0])).c_str()));
    if (kept) source.keep_from = 10;
    EXPECT_EQ(read_to_end(source), SIZE);
    writer.join();
    if (kept) {
      EXPECT_EQ(read_from(source, 10, SIZE), text.substr(10));
    } else {
      EXPECT_LE(source.data.size(), 2u << 16) << "a pipe read with nothing kept holds at most two blocks";
    }
    source_close(source);
    close(ends[0]);
  }
}

}  // namespace
