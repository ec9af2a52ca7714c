#include "read/input/window.h"

#include <cstring>

#include "read/parse/grammar.h"
#include "read/parse/long_pass.h"

namespace quillet {

FileWindow::FileWindow(std::istream &in, std::size_t capacity)
    : in_(in), capacity_(capacity), buffer_(take_block(capacity + 1)), first_(buffer_.get()) {
  fill_free_space();
  whole_file_ = eof_;
}

void FileWindow::fill_free_space() {
  call_long_pass_hook();
  while (fill_ < capacity_) {
    in_.read(reinterpret_cast<char *>(buffer_.get() + fill_),
             static_cast<std::streamsize>(capacity_ - fill_));
    std::size_t got = static_cast<std::size_t>(in_.gcount());
    if (got == 0) {
      eof_ = true;
      break;
    }
    fill_ += got;
    bytes_read_ += got;
    // A short read at the end of the file sets the stream's end state; clear
    // it so the next read is tried and reports the end by delivering nothing.
    if (in_.eof()) in_.clear();
  }
  buffer_.get()[fill_] = 0;
}

bool FileWindow::refill() {
  if (!eof_) {
    std::size_t rest = fill_ - offset_;
    std::memmove(buffer_.get(), buffer_.get() + offset_, rest);
    offset_ = 0;
    fill_ = rest;
    fill_free_space();
  }
  return offset_ < fill_;
}

bool FileWindow::reload() {
  offset_ = 0;
  fill_ = 0;
  fill_free_space();
  return fill_ > 0;
}

namespace {

// Whether the string or number that begins at `p` reaches `end` unfinished.
// A string's escapes are passed over whole, so that an escaped quote does
// not end it; a control byte ends it as the parser would refuse it.
bool token_reaches(const Byte *p, const Byte *end) {
  if (p == end) return false;
  if (*p == '"') {
    for (++p; p < end; ++p) {
      if (*p == '"' || *p < 0x20) return false;
      if (*p == '\\') ++p;
    }
    return true;
  }
  if (*p != '-' && !(*p >= '0' && *p <= '9')) return false;
  while (p != end && ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.' || *p == 'e' || *p == 'E')) ++p;
  return p == end;
}

// Whether a value or a key may begin at `p`, where the grammar stopped, as
// far as the byte before it tells: what lies before `p` was accepted, so
// only after '[', '{', ',' or ':' (or with nothing before it in the window)
// can a token there be refused for its length rather than its place.
bool value_may_begin(const FileWindow &window, const Byte *p) {
  const Byte *q = p;
  while (q != window.data() && is_space(q[-1])) --q;
  if (q == window.data()) return true;
  const Byte before = q[-1];
  return before == '[' || before == '{' || before == ',' || before == ':';
}

// Parses the document and judges what follows it.
WindowRead read_and_check(FileWindow &window, Arena &arena, JsonValue &out) {
  ParseScratch scratch;
  // As for texts: one reservation spares the value stack repeated growth.
  scratch.values.reserve(window.capacity() / 8 + 64);
  WindowSource source(window);
  Grammar<WindowSource> grammar(source, arena, scratch);
  const Byte *p = window.data();
  const Byte *end = window.end();
  if (!grammar.parse(p, end, out)) {
    // Only whitespace, at least one byte of it, is "no document"; an empty
    // file is simply invalid.
    if (!grammar.began()) return window.bytes_read() > 0 ? WindowRead::no_document : WindowRead::invalid;
    return refused_at(window, p);
  }
  return check_after_document(window, p);
}

}  // namespace

WindowRead refused_at(const FileWindow &window, const Byte *p) {
  return !window.eof() && value_may_begin(window, p) && token_reaches(p, window.end()) ? WindowRead::long_token
                                                                                       : WindowRead::invalid;
}

WindowRead check_after_document(FileWindow &window, const Byte *p) {
  window.consume_to(p);
  for (;;) {
    for (const Byte *q = window.data(); q != window.end(); ++q)
      if (!is_space(*q)) return WindowRead::trailing_content;
    if (window.eof() || !window.reload()) return WindowRead::ok;
  }
}

WindowRead read_window_document(FileWindow &window, Arena &arena, JsonValue &out) {
  WindowRead outcome = read_and_check(window, arena, out);
  // Whatever was read points into a window that held the whole file, so the
  // arena keeps it for as long as the value lives.
  if (window.holds_whole_file()) arena.adopt(window.release());
  return outcome;
}

}  // namespace quillet
