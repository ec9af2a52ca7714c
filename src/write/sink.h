// Where the writer's text goes: one growing text in memory, or a file or
// another byte output (an R connection) fed in blocks of about 64 KiB. This
// header includes no R header.
//
// The writer reserves room for a piece, writes it in place and commits what
// it used, so a number or a short string costs no copy and no call. Pieces
// never need more than `largest_piece` bytes of room at once.
//
// How a file is replaced or appended to, and kept as it was when the write
// fails, is OutputFile's part; a file may also take the text gzip-compressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "write/byte_output.h"
#include "write/gzip_output.h"
#include "write/output_file.h"

namespace quillet {

class OutputSink {
 public:
  static constexpr std::size_t largest_piece = 32768;
  static constexpr std::size_t file_block = 65536;
  // R's largest string.
  static constexpr std::size_t max_text = 2147483647;

  using FileMode = OutputFile::Mode;

  // In memory.
  OutputSink();
  // A file, its text compressed as one gzip member when `gzip` (or, when
  // appending to a file with content, when that content is gzip data);
  // `check` is called while another writer holds the file or a pipe takes
  // no bytes (OutputFile). Fails with "cannot open output file" before
  // anything changes.
  OutputSink(const char *path, FileMode mode, void (*check)(), bool gzip = false);
  // Another output, given the text as it is: what reached it stays there
  // when the write fails.
  explicit OutputSink(std::unique_ptr<ByteOutput> output);
  ~OutputSink();
  OutputSink(const OutputSink &) = delete;
  OutputSink &operator=(const OutputSink &) = delete;

  // At least `n` (at most `largest_piece`) writable bytes at the end.
  char *room(std::size_t n) {
    if (n > static_cast<std::size_t>(limit_ - end_)) make_room(n);
    return end_;
  }
  // Keeps the first `n` bytes written into the last room.
  void commit(std::size_t n) { end_ += n; }

  void append(const char *bytes, std::size_t n) {
    if (n <= static_cast<std::size_t>(limit_ - end_)) {
      std::memcpy(end_, bytes, n);
      end_ += n;
    } else {
      append_long(bytes, n);
    }
  }
  void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
  void put(char c) { *room(1) = c; commit(1); }

  // Block mode: writes what is buffered and makes the file final.
  void finish();
  bool in_memory() const { return !in_blocks(); }
  // Memory mode: the whole text; fails when it exceeds R's string limit.
  std::string_view text() const;

 private:
  void make_room(std::size_t n);
  void append_long(const char *bytes, std::size_t n);
  bool in_blocks() const { return file_ != nullptr || output_ != nullptr; }
  void flush_buffer();
  void write_file(const char *bytes, std::size_t n);
  void check_memory_size(std::size_t extra) const;

  char *begin_ = nullptr;  // the buffer: the whole text in memory mode
  char *end_ = nullptr;    // end of the bytes written so far
  char *limit_ = nullptr;  // end of the writable room
  std::unique_ptr<OutputFile> file_;  // a file of the sink's own
  std::unique_ptr<GzipOutput> gzip_;  // a compressed file's deflater
  std::unique_ptr<ByteOutput> output_;  // any other block output; neither: memory mode
};

}  // namespace quillet
