// Whole files read by name for the learner's front ends: a source, a
// program's input, a script of debugger commands. Each kind has a limit far
// above what a real one needs, so that a device or an endless stream
// (/dev/zero) is refused with a reason instead of filling memory.
#pragma once

#include <cstddef>
#include <string>

namespace session {

constexpr std::size_t SOURCE_LIMIT = std::size_t{16} << 20;  // 16 MiB
constexpr std::size_t INPUT_LIMIT = std::size_t{16} << 20;   // 16 MiB
constexpr std::size_t SCRIPT_LIMIT = std::size_t{1} << 20;   // 1 MiB

struct FileText {
  enum class Status { ok, cannot_open, too_large };
  Status status = Status::cannot_open;
  std::string text;  // the file's bytes when ok
  std::string why;   // otherwise the reason, as "Is a directory" or "larger than 16 MiB"
};

// Reads the file at path whole, as a stream, so a pipe or a device reads
// as a file does: cannot_open when it cannot be opened or is a directory,
// too_large when it holds more than limit bytes (read no further than
// that).
FileText read_whole_file(const std::string& path, std::size_t limit);

// A limit as the reason states it: "16 MiB", "1 MiB", else in bytes.
std::string limit_text(std::size_t limit);

// Why a file cannot be read, for an errno value: the common reasons in the
// current language, the others as the C library words them.
std::string error_text(int error);

}  // namespace session
