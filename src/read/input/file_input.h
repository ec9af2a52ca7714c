// A file's bytes, and the input its records are read from.
#pragma once

#include <cstdio>
#include <memory>

#include "read/input/byte_input.h"

namespace quillet {

class FileInput : public ByteInput {
 public:
  // Throws "cannot open JSON file" when the file cannot be opened for reading.
  explicit FileInput(const char *path);

  // Whether the file begins with gzip's two magic bytes, 1f 8b.
  bool starts_gzip() const { return held_size_ == 2 && held_[0] == 0x1f && held_[1] == 0x8b; }

  std::size_t read(Byte *into, std::size_t n) override;
  bool at_end() const override { return at_end_ && held_from_ == held_size_; }

 private:
  struct Close {
    void operator()(std::FILE *file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Close> file_;
  // The first bytes, read ahead to recognise gzip and delivered first: the
  // file may be a pipe, which cannot be rewound.
  Byte held_[2];
  std::size_t held_size_ = 0;
  std::size_t held_from_ = 0;
  bool at_end_ = false;
};

// The bytes of the records in the file at `path`: its contents inflated when
// they are gzip data (recognised by the magic bytes, not by the file's
// name), otherwise the file as it is.
std::unique_ptr<ByteInput> open_record_input(const char *path);

}  // namespace quillet
