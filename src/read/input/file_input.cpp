/*
 * Delivers a file's bytes after taking a first block at construction, whose magic bytes pick the
 * route: gzip data is inflated, other recognised compression is refused, and the rest passes as it
 * is. Both accepted routes end in a read-ahead wrapper. Later reads drain the saved block before
 * going back to the file.
 */
#include "read/input/file_input.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "read/input/gzip_input.h"
#include "read/input/read_ahead.h"

namespace quillet {

FileInput::FileInput(const char *path) : file_(path) { start(); }

FileInput::FileInput(InputFile::Again &&again) : file_(std::move(again)) { start(); }

void FileInput::start() {
  first_.reset(new Byte[first_block_size]);
  first_size_ = file_.read(first_.get(), first_block_size);
  // A name that opens but cannot be read (a directory) cannot be opened for
  // reading either.
  if (file_.read_failed()) throw open_error();
  compression_ = compression_of(first_.get(), first_size_);
  // InputFile::read stops short only at the end or on a failure, and failure is ruled out above. A
  // file of 100 bytes is therefore at its end already, while one of exactly 65536 shows it only
  // when a later read returns 0.
  at_end_ = first_size_ < first_block_size;
  bytes_read_ = first_size_;
}

std::size_t FileInput::read(Byte *into, std::size_t n) {
  if (first_from_ < first_size_) {
    const std::size_t got = std::min(n, first_size_ - first_from_);
    std::memcpy(into, first_.get() + first_from_, got);
    first_from_ += got;
    if (first_from_ == first_size_) first_.reset();
    return got;
  }
  if (at_end_) return 0;
  const std::size_t got = file_.read(into, n);
  if (file_.read_failed()) throw std::runtime_error("cannot read JSON file");
  at_end_ = got < n;
  bytes_read_.fetch_add(got, std::memory_order_relaxed);
  return got;
}

std::unique_ptr<ByteInput> open_record_input(std::unique_ptr<FileInput> input, const FileInput *&file) {
  // Taken before `input` is moved from, which leaves it null.
  file = input.get();
  const Compression compression = input->compression();
  if (compression == Compression::gzip)
    return std::make_unique<ReadAhead>(std::make_unique<GzipInput>(std::move(input)));
  refuse_compressed(compression);
  return std::make_unique<ReadAhead>(std::move(input));
}

std::unique_ptr<ByteInput> open_record_input(const char *path, const FileInput *&file) {
  return open_record_input(std::make_unique<FileInput>(path), file);
}

std::unique_ptr<ByteInput> open_record_input(InputFile::Again &&again, const FileInput *&file) {
  return open_record_input(std::make_unique<FileInput>(std::move(again)), file);
}

}  // namespace quillet
