// The lines of a byte input, through a window of bounded size.
//
// The window holds the input's bytes from the start of the current line on;
// when a line does not end inside it, the part read so far moves to the
// front and more is read after it. A line longer than the whole window
// doubles it, so a window is at most twice the longest line (or its initial
// capacity) and memory grows with no more than the input's size. Lines are
// handed out in place, their line feed overwritten by the zero byte the
// parser's scanners stop at: a line is valid only until the next call, and
// whatever is kept of it must be copied. R-free.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "read/byte_input.h"

namespace quillet {

class LineWindow {
 public:
  static constexpr std::size_t default_capacity = 1048576;

  explicit LineWindow(ByteInput &input, std::size_t capacity = default_capacity);

  enum class Step {
    line,     // `line` is the next line, without its line feed
    pending,  // more of the input was read, without finishing a line
    end,      // every line has been handed out
  };
  // The next line, or one bounded step of reading towards it. The last line
  // need not end in a line feed; an input that ends in one has no empty line
  // after it. `line.data()[line.size()]` is a zero byte.
  Step next(std::string_view &line);
  // Drops what the window holds and reads on, one bounded step; false once
  // the input is exhausted. For reading an input to its end only to learn
  // whether its checks pass.
  bool discard();

  std::size_t capacity() const { return capacity_; }

 private:
  void read_more();

  ByteInput &input_;
  std::size_t capacity_;
  // One byte more than the capacity holds the zero byte after the last line.
  std::unique_ptr<Byte[]> buffer_;
  std::size_t begin_ = 0;  // start of the current line
  std::size_t scan_ = 0;   // where the search for its line feed goes on
  std::size_t fill_ = 0;   // end of the bytes read
  bool exhausted_ = false;
};

}  // namespace quillet
