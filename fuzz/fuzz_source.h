// Shared by the fuzz targets: hands the tool a source held in memory
// through an anonymous in-memory file that the ordinary file-opening path
// can open by name, and gives the tool its standard input and a capture
// of its output.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/program.h"
#include "io/console_io.h"

// The name under which the current source can be opened.
inline const char* fuzz_source_name(const uint8_t* data, std::size_t size) {
  static int fd = -1;
  static char name[64];
  if (fd < 0) {
    fd = memfd_create("mips-fuzz-source", 0);
    if (fd < 0) std::abort();
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
  }
  if (ftruncate(fd, 0) != 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (put <= 0) std::abort();
    done += static_cast<std::size_t>(put);
  }
  return name;
}

// A clean start for one input: standard input given by the bytes, output
// captured in memory up to the limit.
inline void fuzz_start(const void* input, std::size_t input_size, std::size_t output_limit) {
  io_use_memory(input, input_size);
  io_set_capture_limit(output_limit);
}
