#include "read/input/file_input.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "read/input/gzip_input.h"
#include "read/input/read_ahead.h"

namespace quillet {

FileInput::FileInput(const char *path) : file_(std::fopen(path, "rb")) {
  if (file_ == nullptr) throw std::runtime_error("cannot open JSON file");
  // Reads of a window's size go straight to the file; stdio's own buffer
  // would only add a copy.
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);
  // A name that opens but cannot be read (a directory) cannot be opened for
  // reading either.
  held_size_ = std::fread(held_, 1, sizeof held_, file_.get());
  if (std::ferror(file_.get())) throw std::runtime_error("cannot open JSON file");
  at_end_ = held_size_ < sizeof held_;
}

std::size_t FileInput::read(Byte *into, std::size_t n) {
  if (held_from_ < held_size_) {
    std::size_t got = std::min(n, held_size_ - held_from_);
    std::memcpy(into, held_ + held_from_, got);
    held_from_ += got;
    return got;
  }
  std::size_t got = std::fread(into, 1, n, file_.get());
  if (got < n) {
    if (std::ferror(file_.get())) throw std::runtime_error("cannot read JSON file");
    at_end_ = true;
  }
  return got;
}

std::unique_ptr<ByteInput> open_record_input(const char *path) {
  auto file = std::make_unique<FileInput>(path);
  if (file->starts_gzip()) return std::make_unique<ReadAhead>(std::make_unique<GzipInput>(std::move(file)));
  return std::make_unique<ReadAhead>(std::move(file));
}

}  // namespace quillet
