#include "assembler/source_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr std::size_t READ_BLOCK = 1 << 16;
// How far behind the reading position a regular file's bytes are kept for
// a seek back to keep_from (a label scan returning to its use): a scan
// within this reach costs no second read, and memory stays bounded by it.
constexpr uint64_t SEEK_BACK_REACH = uint64_t{4} << 20;
}  // namespace

int source_open(SourceFile& source, const char* name) {
  source = SourceFile{};
  int fd;
  do {
    fd = open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return 0;
  }
  source.fd = fd;
  source.seekable = S_ISREG(info.st_mode);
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

namespace {

// Drops the bytes that no seek can come back to: before the reading
// position, or before keep_from when the file cannot be read again (or,
// for a regular file, when keep_from lies within SEEK_BACK_REACH); only
// when they are at least as many as the bytes that move, so that each
// byte moves O(1) times.
void drop_behind(SourceFile& source) {
  if (source.fd < 0) return;  // a source in memory arrives whole and is never refilled
  uint64_t keep = source.base + source.next;
  if (source.keep_from < keep && (!source.seekable || keep - source.keep_from <= SEEK_BACK_REACH))
    keep = source.keep_from;
  const std::size_t drop = static_cast<std::size_t>(keep - source.base);
  if (drop < READ_BLOCK || drop < source.data.size() - drop) return;
  source.data.erase(source.data.begin(), source.data.begin() + static_cast<std::ptrdiff_t>(drop));
  source.base += drop;
  source.next -= drop;
}

}  // namespace

void source_seek(SourceFile& source, uint64_t position) {
  if (position >= source.base && position <= source.base + source.data.size()) {
    source.next = static_cast<std::size_t>(position - source.base);
    return;
  }
  // Only a regular file gets here: its block is read again from there.
  source.data.clear();
  source.base = position;
  source.next = 0;
  source.at_end = false;
}

int source_fill(SourceFile& source) {
  if (source.at_end) return 0;
  drop_behind(source);
  const std::size_t old_size = source.data.size();
  std::size_t got = 0;
  if (source.fd >= 0) {
    source.data.resize(old_size + READ_BLOCK);
    ssize_t n;
    do {
      n = source.seekable
              ? pread(source.fd, source.data.data() + old_size, READ_BLOCK, static_cast<off_t>(source.base + old_size))
              : read(source.fd, source.data.data() + old_size, READ_BLOCK);
    } while (n < 0 && errno == EINTR);
    got = n > 0 ? static_cast<std::size_t>(n) : 0;  // end of file, or a read error: either way nothing more
  } else if (source.text != nullptr) {
    // A source in memory arrives in one fill.
    source.data.insert(source.data.end(), source.text, source.text + source.text_size);
    got = source.text_size;
    source.text = nullptr;
  }
  if (got == 0) {
    source.data.resize(old_size);
    source.at_end = true;
    return 0;
  }
  source.data.resize(old_size + got);
  if (!source.keep_lines) return 1;
  // Line starts of the bytes not counted before (a block read again was).
  const uint64_t first_offset = source.base + old_size;
  const uint64_t end_offset = first_offset + got;
  if (end_offset <= source.lines_counted_to) return 1;
  const unsigned char* first = source.data.data() + old_size +
                               (source.lines_counted_to > first_offset ? source.lines_counted_to - first_offset : 0);
  const unsigned char* end = source.data.data() + old_size + got;
  for (const unsigned char* p = first; p < end; ++p) {
    p = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (p == nullptr) break;
    source.line_starts.push_back(source.base + static_cast<uint64_t>(p + 1 - source.data.data()));
  }
  source.lines_counted_to = end_offset;
  return 1;
}
