// Where a sink's blocks go when they go to no file of the sink's own: an R
// connection, which only the host may write (host/connection_output.h).
// This header includes no R header.
#pragma once

#include <cstddef>

namespace quillet {

class ByteOutput {
 public:
  virtual ~ByteOutput() = default;
  // Takes the next `n` bytes of the text; fails with the reason the
  // destination gives.
  virtual void write(const char *bytes, std::size_t n) = 0;
  // After the last block.
  virtual void finish() {}
};

}  // namespace quillet
