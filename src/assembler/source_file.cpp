/*
 * Feeds a source to the reader from a file descriptor or from a buffer, through one growing byte
 * vector. source_get calls source_fill when the vector runs out, and each fill also records where
 * new lines start. base plus next is the position in the whole source, and source_release keeps
 * that sum when it drops bytes already read.
 */
#include "assembler/source_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr std::size_t READ_BLOCK = 1 << 16;
constexpr std::size_t RELEASE_AT = 1 << 20;
}  // namespace

int source_open(SourceFile& source, const char* name) {
  source = SourceFile{};
  int fd;
  do {
    fd = open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  struct stat info;
  // A directory can be opened read-only but not read, so it is turned away here.
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return 0;
  }
  source.fd = fd;
  return 1;
}

void source_close(SourceFile& source) {
  if (source.fd >= 0) close(source.fd);
  source = SourceFile{};
}

int source_open_text(SourceFile& source, const unsigned char* text, std::size_t size) {
  source = SourceFile{};
  source.text = text;
  source.text_size = size;
  return 1;
}

int source_fill(SourceFile& source) {
  if (source.at_end) return 0;
  const std::size_t old_size = source.data.size();
  std::size_t got = 0;
  if (source.fd >= 0) {
    source.data.resize(old_size + READ_BLOCK);
    ssize_t n;
    do {
      n = read(source.fd, source.data.data() + old_size, READ_BLOCK);
    } while (n < 0 && errno == EINTR);
    got = n > 0 ? static_cast<std::size_t>(n) : 0;  // end of file, or a read error: either way nothing more
  } else if (source.text != nullptr) {
    // A source in memory arrives in one fill.
    source.data.insert(source.data.end(), source.text, source.text + source.text_size);
    got = source.text_size;
    // With the pointer cleared, the next fill gets nothing and marks the end.
    source.text = nullptr;
  }
  if (got == 0) {
    source.data.resize(old_size);
    source.at_end = true;
    return 0;
  }
  source.data.resize(old_size + got);
  const unsigned char* first = source.data.data() + old_size;
  const unsigned char* end = first + got;
  for (const unsigned char* p = first; p < end; ++p) {
    p = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (p == nullptr) break;
    // For "ab\ncd" at base 0 the newline has index 2, so 3 is recorded.
    source.line_starts.push_back(source.base + static_cast<uint64_t>(p + 1 - source.data.data()));
  }
  return 1;
}

void source_release(SourceFile& source) {
  // Only when most of what is held is behind us, so each byte moves O(1) times.
  if (source.next < RELEASE_AT || source.next < source.data.size() / 2) return;
  // Dropping next bytes and adding their count to base leaves source_tell unchanged.
  source.data.erase(source.data.begin(), source.data.begin() + static_cast<std::ptrdiff_t>(source.next));
  source.base += source.next;
  source.next = 0;
}
