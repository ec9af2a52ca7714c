// The inflated bytes of gzip data, every member of it, checked.
//
// Appending compressed batches to one file leaves one gzip member per batch,
// so members are read one after another until the data ends; anything after
// a member other than another member is damage. zlib checks each member's
// header, deflate stream, CRC-32 and length; data that ends inside a member
// (anywhere before the last byte of its trailer) is truncated. Either is an
// error rather than a quiet end, so that a damaged file never passes for a
// shorter one. R-free; zlib is the one R itself links.
#pragma once

#include <zlib.h>

#include <memory>

#include "read/input/byte_input.h"

namespace quillet {

class GzipInput : public ByteInput {
 public:
  static constexpr std::size_t input_capacity = 256 * 1024;

  explicit GzipInput(std::unique_ptr<ByteInput> compressed);
  ~GzipInput() override;
  GzipInput(const GzipInput &) = delete;
  GzipInput &operator=(const GzipInput &) = delete;

  // Inflates into `into` until it is full, the data ends, or one more block
  // of compressed bytes has been taken in (the bound on each call's work).
  // Throws "gzip data is truncated" or "gzip data is corrupt (...)".
  std::size_t read(Byte *into, std::size_t n) override;
  bool at_end() const override { return at_end_; }
  bool checked() const override { return true; }

 private:
  std::unique_ptr<ByteInput> compressed_;
  std::unique_ptr<Byte[]> input_;
  z_stream stream_{};
  bool in_member_ = false;  // some of the current member has been inflated
  bool at_end_ = false;
};

}  // namespace quillet
