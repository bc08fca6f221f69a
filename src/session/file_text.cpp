#include "session/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "io/translation.h"

namespace session {

std::string error_text(int error) { return system_error_text(error); }

std::string limit_text(std::size_t limit) {
  if (limit % (std::size_t{1} << 20) == 0) return translate_format("{0} MiB", {std::to_string(limit >> 20)});
  return translate_format("{0} bytes", {std::to_string(limit)});
}

FileText read_whole_file(const std::string& path, std::size_t limit) {
  FileText file;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    file.why = error_text(errno);
    return file;
  }
  struct stat about {};
  if (fstat(fd, &about) != 0 || S_ISDIR(about.st_mode)) {
    file.why = error_text(S_ISDIR(about.st_mode) ? EISDIR : errno);
    close(fd);
    return file;
  }
  const auto too_large = [&] {
    close(fd);
    file.text.clear();
    file.status = FileText::Status::too_large;
    file.why = translate_format("larger than {0}", {limit_text(limit)});
    return file;
  };
  // A regular file tells its size; a stream is read up to one byte past the
  // limit.
  if (S_ISREG(about.st_mode)) {
    if (static_cast<uint64_t>(about.st_size) > limit) return too_large();
    file.text.reserve(static_cast<std::size_t>(about.st_size));
  }
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      file.why = error_text(errno);
      file.text.clear();
      close(fd);
      return file;
    }
    if (got == 0) break;
    if (file.text.size() + static_cast<std::size_t>(got) > limit) return too_large();
    file.text.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  file.status = FileText::Status::ok;
  return file;
}

}  // namespace session
