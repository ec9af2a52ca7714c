#include "read/records/line_chunks.h"

#include <utility>

namespace quillet {

namespace {

// The last line feed among the `n` bytes at `from`, or null.
Byte *last_line_feed(Byte *from, std::size_t n) {
  while (n > 0) {
    if (from[n - 1] == '\n') return from + n - 1;
    --n;
  }
  return nullptr;
}

}  // namespace

LineChunks::LineChunks(ByteInput &input, std::size_t target)
    : input_(input), capacity_(target), buffer_(take_block(target + 1)), exhausted_(input.at_end()) {}

LineChunks::Step LineChunks::next(LineChunk &chunk) {
  if ((exhausted_ && fill_ == 0) || cut_) return Step::end;
  if (fill_ < capacity_ && !exhausted_) {
    read_more();
    return Step::pending;
  }
  Byte *base = buffer_.get();
  if (Byte *feed = last_line_feed(base + scan_, fill_ - scan_)) {
    // What follows the last line feed begins the next chunk, in a buffer of
    // its own; this one is handed out whole.
    const std::size_t size = static_cast<std::size_t>(feed + 1 - base);
    const std::size_t rest = fill_ - size;
    Block next = take_block(capacity_ + 1);
    std::memcpy(next.get(), base + size, rest);
    base[size] = 0;
    chunk.bytes = std::exchange(buffer_, std::move(next));
    chunk.size = size;
    fill_ = scan_ = rest;
    return Step::chunk;
  }
  // A zero byte has no place in JSON text: a line that holds one is no
  // record, whatever follows, so it is handed out as it stands and nothing
  // after it is read. A device such as /dev/zero would never end the line.
  const bool no_record = std::memchr(base + scan_, 0, fill_ - scan_) != nullptr;
  scan_ = fill_;
  if (!exhausted_ && !no_record) {
    // One line fills the whole buffer.
    Block larger = take_block(2 * capacity_ + 1);
    std::memcpy(larger.get(), base, fill_);
    buffer_ = std::move(larger);
    capacity_ *= 2;
    read_more();
    return Step::pending;
  }
  // The input's last line, without a line feed, or the line that is no
  // record: the buffer goes with it, as nothing more is handed out.
  base[fill_] = 0;
  cut_ = !exhausted_;
  // discard() may still read on, into a buffer of its own.
  chunk.bytes = std::exchange(buffer_, cut_ ? take_block(capacity_ + 1) : Block());
  chunk.size = fill_;
  fill_ = scan_ = 0;
  return Step::chunk;
}

bool LineChunks::discard() {
  fill_ = scan_ = 0;
  if (exhausted_) return false;
  read_more();
  return true;
}

void LineChunks::read_more() {
  fill_ += input_.read(buffer_.get() + fill_, capacity_ - fill_);
  exhausted_ = input_.at_end();
}

}  // namespace quillet
