// A fixed window over a file, topped up while the grammar reads it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <istream>
#include <memory>
#include <string_view>

#include "read/parse/bytes.h"
#include "read/parse/document.h"

namespace quillet {

class FileWindow {
 public:
  static constexpr std::size_t default_capacity = 1048576;

  // Allocates the window once and fills it from `in`.
  explicit FileWindow(std::istream &in, std::size_t capacity = default_capacity);

  std::size_t capacity() const { return capacity_; }
  const Byte *data() const { return buffer_.get() + offset_; }
  const Byte *end() const { return buffer_.get() + fill_; }
  // With holds_whole_file(), the whole file, in the buffer as long as the
  // window or, once released, its new owner lives.
  std::string_view whole_file() const {
    return {reinterpret_cast<const char *>(first_), whole_file_ ? fill_ : 0};
  }
  bool eof() const { return eof_; }
  // True when the first fill reached the end of the file.
  bool holds_whole_file() const { return whole_file_; }
  // Hands the buffer over, for a document whose strings point into it.
  Block release() { return std::move(buffer_); }
  std::uint64_t bytes_read() const { return bytes_read_; }

  // Marks everything before `p` (a position inside the window) consumed.
  void consume_to(const Byte *p) { offset_ = static_cast<std::size_t>(p - buffer_.get()); }
  // Moves the unconsumed bytes to the front and reads until the window is
  // full or the file ends. True when any unconsumed byte is available.
  bool refill();
  // Drops everything and fills the window afresh; false when nothing came.
  bool reload();

 private:
  void fill_free_space();

  std::istream &in_;
  std::size_t capacity_;
  // One byte more than the capacity holds the zero byte the scanners stop at.
  Block buffer_;
  const Byte *first_;
  std::size_t offset_ = 0;
  std::size_t fill_ = 0;
  bool eof_ = false;
  bool whole_file_ = false;
  std::uint64_t bytes_read_ = 0;
};

// The grammar's view of a window: strings are copied out when the window
// moves, and the window is topped up between values once half of it (before
// a value) or three quarters (after one) has been read.
class WindowSource {
 public:
  explicit WindowSource(FileWindow &window) : window_(window) { set_limits(); }

  // A window that took in the whole file at once never moves, so strings
  // may point into it, once the document owns it; otherwise they are copied.
  bool copies_strings() const { return !window_.holds_whole_file(); }

  bool more(const Byte *&p, const Byte *&end) {
    if (window_.eof()) return false;
    top_up(p, end);
    return p != end;
  }
  // The tests run before and after every value, so each is one comparison
  // with a position worked out when the window last moved.
  void before_value(const Byte *&p, const Byte *&end) {
    if (p >= top_up_before_) top_up(p, end);
  }
  void after_value(const Byte *&p, const Byte *&end) {
    if (p >= top_up_after_) top_up(p, end);
  }
  bool at_eof() const { return window_.eof(); }

 private:
  __attribute__((noinline)) void top_up(const Byte *&p, const Byte *&end) {
    window_.consume_to(p);
    window_.refill();
    p = window_.data();
    end = window_.end();
    set_limits();
  }

  // Where at most a half (before a value) or a quarter (after one) of the
  // window is left to read; at the end of the file, past its last byte,
  // where no position reaches.
  void set_limits() {
    const Byte *end = window_.end();
    if (window_.eof()) {
      top_up_before_ = top_up_after_ = end + 1;  // the window's final zero byte
      return;
    }
    const std::size_t held = static_cast<std::size_t>(end - window_.data());
    top_up_before_ = end - std::min(held, window_.capacity() / 2);
    top_up_after_ = end - std::min(held, window_.capacity() / 4);
  }

  FileWindow &window_;
  const Byte *top_up_before_ = nullptr;
  const Byte *top_up_after_ = nullptr;
};

// How reading a document from a window ended.
enum class WindowRead {
  ok,
  invalid,           // syntax error, too deep, cut short, empty
  long_token,        // a string or number runs on past the window's end
  no_document,       // nothing but whitespace
  trailing_content,  // something other than whitespace after the document
};

// Reads one document from `window` into `arena`/`out`, then checks that only
// whitespace follows, reading the rest of the file. When the window held the
// whole file, the arena takes over its buffer, which the strings point into.
WindowRead read_window_document(FileWindow &window, Arena &arena, JsonValue &out);

// The verdict on a parse that failed at `p` in the window: a string or
// number that begins there and runs on to the window's end, with more of
// the file to come, may be valid and only longer than the window holds
// (long_token); anything else failed in text the window held (invalid).
WindowRead refused_at(const FileWindow &window, const Byte *p);

// After a document that ends before `p` in the window: ok when only
// whitespace follows to the end of the file, reading the rest of it.
WindowRead check_after_document(FileWindow &window, const Byte *p);

}  // namespace quillet
