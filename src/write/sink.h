// Where the writer's text goes: one growing text in memory, or a file fed in
// blocks of about 64 KiB. This header includes no R header.
//
// The writer reserves room for a piece, writes it in place and commits what
// it used, so a number or a short string costs no copy and no call. Pieces
// never need more than `largest_piece` bytes of room at once.
//
// A file that replaces another is written under a temporary name beside it
// and renamed over it only once complete: a write that fails half-way leaves
// the old file as it was. Appending remembers the file's length and cuts a
// failed batch off again. Either way the file changes only on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quillet {

class OutputSink {
 public:
  static constexpr std::size_t largest_piece = 32768;
  static constexpr std::size_t file_block = 65536;
  // R's largest string.
  static constexpr std::size_t max_text = 2147483647;

  enum class FileMode { replace, append };

  // In memory.
  OutputSink();
  // A file; fails with "cannot open output file" before anything changes.
  OutputSink(const char *path, FileMode mode);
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

  // File mode: writes what is buffered and makes the file final (renamed
  // over the old one, or kept as appended).
  void finish();
  // Memory mode: the whole text; fails when it exceeds R's string limit.
  std::string_view text() const;

 private:
  void make_room(std::size_t n);
  void append_long(const char *bytes, std::size_t n);
  void flush_buffer();
  void write_file(const char *bytes, std::size_t n);
  void check_memory_size(std::size_t extra) const;
  void open_replacing(const char *path);
  void open_appending(const char *path);

  char *begin_ = nullptr;  // the buffer: the whole text in memory mode
  char *end_ = nullptr;    // end of the bytes written so far
  char *limit_ = nullptr;  // end of the writable room
  int fd_ = -1;            // -1 in memory mode
  bool finished_ = false;
  std::string temp_path_;    // replace mode: the file being written
  std::string target_path_;  // replace mode: what it becomes
  std::int64_t append_start_ = -1;  // append mode: the file's length before
  bool created_ = false;            // append mode: the file did not exist
  std::string appended_path_;
};

}  // namespace quillet
