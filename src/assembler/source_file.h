// The open source file, read one byte at a time with a reading position
// that can be saved and restored exactly (the forward label scan reads
// ahead and comes back). Bytes are read from the file in blocks. A regular
// file keeps only the block being read and reads a block again when the
// position goes back (or on) outside it; any other file (a pipe, a
// terminal) keeps its bytes from the earliest position that may still be
// restored (keep_from, or the reading position).
#pragma once

#include <cstdint>
#include <vector>

struct SourceFile {
  int fd = -1;
  bool seekable = false;            // a regular file: a block can be read again
  std::vector<unsigned char> data;  // bytes from file offset `base` on
  std::size_t next = 0;             // index in data of the next byte
  uint64_t base = 0;
  bool at_end = false;  // data holds the last byte of the file
  // The earliest offset a seek may go back to (a label scan's start, a
  // statement's start for the source map), or none.
  uint64_t keep_from = UINT64_MAX;
  const unsigned char* text = nullptr;  // a source in memory, not read yet
  std::size_t text_size = 0;
  // How far forward scans have already read: every label defined before
  // scanned_to is in the label table, and the counted pc there is
  // scanned_pc (with the token state the scan had there).
  bool scanned = false;
  uint64_t scanned_to = 0;
  uint32_t scanned_pc = 0;
  int32_t scanned_kind = 0;
  int32_t scanned_value = 0;
  // A scan reached "end" (kept for the source map only): every label up to
  // it is in the table, so a later scan would end there too; end_after is
  // the position after "end".
  bool end_reached = false;
  uint64_t end_after = 0;
  // Offsets just past the last byte of the current token and of the one
  // before it (where a statement that lacks an operand ends).
  uint64_t token_end = 0;
  uint64_t previous_end = 0;
  // File offsets of the first byte of each line read so far (the first is
  // 0), so that an offset can be told as a line and a column; kept only
  // when keep_lines is set (the source map needs them), counted once for
  // the bytes before lines_counted_to.
  bool keep_lines = false;
  std::vector<uint64_t> line_starts{0};
  uint64_t lines_counted_to = 0;
};

// 1 when the named file is open for reading (a directory is not), else 0.
int source_open(SourceFile& source, const char* name);
// A source held in memory (the bytes must outlive the source); always 1.
int source_open_text(SourceFile& source, const unsigned char* text, std::size_t size);
void source_close(SourceFile& source);

// Reads bytes into memory; 0 at the end of the file.
int source_fill(SourceFile& source);

// Next byte (0..255), or -1 at the end of the source.
inline int source_get(SourceFile& source) {
  if (source.next < source.data.size()) return source.data[source.next++];
  if (!source_fill(source)) return -1;
  return source.data[source.next++];
}

inline uint64_t source_tell(const SourceFile& source) { return source.base + source.next; }
// Back (or forward) to a position that was read already (and, but for a
// regular file, not before keep_from).
void source_seek(SourceFile& source, uint64_t position);
