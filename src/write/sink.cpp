#include "write/sink.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <utility>

namespace quillet {

namespace {

constexpr std::size_t first_memory_capacity = 4096;
// Full blocks go to the file when a piece no longer fits, so every write
// hands over between 32 and 64 KiB.
constexpr std::size_t file_capacity = OutputSink::file_block;
// Rooms are handed out ahead of the bytes written into them, so the memory
// buffer may exceed R's limit by one room; the committed text never may.
constexpr std::size_t max_memory_capacity = OutputSink::max_text + OutputSink::largest_piece;

[[noreturn]] void fail_size() {
  throw std::length_error("JSON exceeds R's string-size limit; use write_json()");
}

char *allocate(char *old, std::size_t capacity) {
  void *p = std::realloc(old, capacity);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<char *>(p);
}

}  // namespace

OutputSink::OutputSink() {
  begin_ = end_ = allocate(nullptr, first_memory_capacity);
  limit_ = begin_ + first_memory_capacity;
}

OutputSink::OutputSink(const char *path, FileMode mode, void (*check)(), bool gzip)
    : file_(new OutputFile(path, mode, gzip, check)) {
  if (file_->compressed()) gzip_.reset(new GzipOutput(*file_));
  begin_ = end_ = allocate(nullptr, file_capacity);
  limit_ = begin_ + file_capacity;
}

OutputSink::OutputSink(std::unique_ptr<ByteOutput> output) : output_(std::move(output)) {
  begin_ = end_ = allocate(nullptr, file_capacity);
  limit_ = begin_ + file_capacity;
}

// A file not finished is undone by its OutputFile.
OutputSink::~OutputSink() { std::free(begin_); }

void OutputSink::check_memory_size(std::size_t extra) const {
  const std::size_t used = static_cast<std::size_t>(end_ - begin_);
  if (used > max_text || extra > max_text - used) fail_size();
}

void OutputSink::make_room(std::size_t n) {
  if (in_blocks()) {
    flush_buffer();
    return;
  }
  const std::size_t used = static_cast<std::size_t>(end_ - begin_);
  if (used > max_text) fail_size();
  std::size_t capacity = static_cast<std::size_t>(limit_ - begin_);
  capacity = std::max(2 * capacity, used + n);
  if (capacity > max_memory_capacity) capacity = max_memory_capacity;
  begin_ = allocate(begin_, capacity);
  end_ = begin_ + used;
  limit_ = begin_ + capacity;
}

void OutputSink::append_long(const char *bytes, std::size_t n) {
  if (in_blocks()) {
    flush_buffer();
    if (n >= file_block) {
      write_file(bytes, n);
      return;
    }
  } else {
    check_memory_size(n);
    const std::size_t used = static_cast<std::size_t>(end_ - begin_);
    std::size_t capacity = std::max(2 * static_cast<std::size_t>(limit_ - begin_), used + n);
    if (capacity > max_memory_capacity) capacity = max_memory_capacity;
    begin_ = allocate(begin_, capacity);
    end_ = begin_ + used;
    limit_ = begin_ + capacity;
  }
  std::memcpy(end_, bytes, n);
  end_ += n;
}

void OutputSink::flush_buffer() {
  write_file(begin_, static_cast<std::size_t>(end_ - begin_));
  end_ = begin_;
}

void OutputSink::write_file(const char *bytes, std::size_t n) {
  if (output_ != nullptr) {
    output_->write(bytes, n);
    return;
  }
  // An appended file whose last line lacks its line feed gets one before
  // the first new text, and only when there is some.
  if (n > 0 && file_->take_line_feed_due()) write_file("\n", 1);
  if (gzip_ != nullptr)
    gzip_->add(bytes, n);
  else
    file_->write(bytes, n);
}

void OutputSink::finish() {
  flush_buffer();
  if (output_ != nullptr) {
    output_->finish();
    return;
  }
  if (gzip_ != nullptr) gzip_->finish();
  file_->commit();
}

std::string_view OutputSink::text() const {
  check_memory_size(0);
  return {begin_, static_cast<std::size_t>(end_ - begin_)};
}

}  // namespace quillet
