/*
 * Cuts a byte input into lines in place, keeping begin_ <= scan_ <= fill_ <= capacity_. Lines
 * already held are handed out before next() reads again, and read_more() makes one read per call,
 * so the caller regains control between reads.
 */
#include "read/line_window.h"

#include <cstring>

namespace quillet {

LineWindow::LineWindow(ByteInput &input, std::size_t capacity)
    : input_(input), capacity_(capacity), buffer_(new Byte[capacity + 1]) {
  buffer_[0] = 0;
  exhausted_ = input_.at_end();
}

LineWindow::Step LineWindow::next(std::string_view &line) {
  Byte *base = buffer_.get();
  if (void *found = std::memchr(base + scan_, '\n', fill_ - scan_)) {
    Byte *feed = static_cast<Byte *>(found);
    *feed = 0;
    line = {reinterpret_cast<const char *>(base + begin_), static_cast<std::size_t>(feed - (base + begin_))};
    begin_ = scan_ = static_cast<std::size_t>(feed + 1 - base);
    return Step::line;
  }
  // No line feed lies before fill_, so the next search starts there and does not rescan the
  // unfinished line.
  scan_ = fill_;
  if (!exhausted_) {
    read_more();
    return Step::pending;
  }
  if (begin_ == fill_) return Step::end;
  line = {reinterpret_cast<const char *>(base + begin_), fill_ - begin_};
  begin_ = scan_ = fill_;
  return Step::line;
}

bool LineWindow::discard() {
  begin_ = scan_ = fill_ = 0;
  if (exhausted_) return false;
  read_more();
  return true;
}

void LineWindow::read_more() {
  // With begin_ at 3 and scan_ and fill_ at 5, two bytes move and both become 2. This always frees
  // room, so the window grows only when begin_ is 0.
  if (begin_ > 0) {
    // The unfinished line moves to the front, making room after it.
    std::memmove(buffer_.get(), buffer_.get() + begin_, fill_ - begin_);
    fill_ -= begin_;
    scan_ -= begin_;
    begin_ = 0;
  } else if (fill_ == capacity_) {
    // The line fills the whole window.
    std::unique_ptr<Byte[]> larger(new Byte[2 * capacity_ + 1]);
    std::memcpy(larger.get(), buffer_.get(), fill_);
    buffer_ = std::move(larger);
    capacity_ *= 2;
  }
  fill_ += input_.read(buffer_.get() + fill_, capacity_ - fill_);
  buffer_[fill_] = 0;
  exhausted_ = input_.at_end();
}

}  // namespace quillet
