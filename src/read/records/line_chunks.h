// The lines of a byte input, cut into chunks of whole lines that can be
// parsed apart, on other threads.
//
// Each chunk owns its bytes: the input from the end of the chunk before up to
// the last line feed read, so that only the input's final chunk may end
// without one. Bytes read after that line feed begin the next chunk. A
// chunk is cut once its buffer is full; a line longer than the buffer
// doubles it, so a chunk is at most twice the longest line (or the target
// size) and memory grows with no more than the input's size. A line that
// outgrows the buffer while holding a zero byte, which no record can hold,
// is handed out as far as it was read and ends the chunks. R-free.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "read/input/byte_input.h"
#include "read/parse/document.h"

namespace quillet {

struct LineChunk {
  Block bytes;  // `size` bytes of whole lines, then a zero byte
  std::size_t size = 0;
};

class LineChunks {
 public:
  static constexpr std::size_t default_target = 262144;

  explicit LineChunks(ByteInput &input, std::size_t target = default_target);

  enum class Step {
    chunk,    // `chunk` holds the next lines
    pending,  // more of the input was read, without completing a chunk
    end,      // every line has been handed out
  };
  // The next chunk, or one bounded step of reading towards it.
  Step next(LineChunk &chunk);
  // Drops what is held and reads on, one bounded step; false once the input
  // is exhausted. For reading an input to its end only to learn whether its
  // checks pass.
  bool discard();

 private:
  void read_more();

  ByteInput &input_;
  std::size_t capacity_;
  // One byte more than the capacity, for the zero byte after the last line.
  Block buffer_;
  std::size_t fill_ = 0;  // bytes held
  std::size_t scan_ = 0;  // bytes known to hold no line feed
  bool exhausted_ = false;
  bool cut_ = false;  // a line that is no record ended the chunks early
};

// Cuts the next line off the chunk bytes at `at` (before `end`, where a zero
// byte stands), overwriting its line feed with a zero byte, and moves `at`
// past it. False when no line is left; no empty line follows a final line
// feed.
inline bool next_line(Byte *&at, Byte *end, std::string_view &line) {
  if (at == end) return false;
  Byte *feed = static_cast<Byte *>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
  Byte *after = feed == nullptr ? end : feed + 1;
  if (feed == nullptr) feed = end;
  *feed = 0;
  line = {reinterpret_cast<const char *>(at), static_cast<std::size_t>(feed - at)};
  at = after;
  return true;
}

}  // namespace quillet
