// A source of bytes read in bounded steps: a file as it is, or the gzip
// data in one inflated. R-free, so the tools build it alone.
#pragma once

#include <cstddef>

#include "read/parse/bytes.h"

namespace quillet {

class ByteInput {
 public:
  virtual ~ByteInput() = default;
  // Stores up to `n` (> 0) bytes at `into` and returns how many. Each call
  // does a bounded amount of work, so it may deliver nothing before the
  // end. Throws when the input cannot be read or is damaged.
  virtual std::size_t read(Byte *into, std::size_t n) = 0;
  // True once everything has been delivered.
  virtual bool at_end() const = 0;
  // True when the input carries integrity checks, which can pass or fail
  // only once it has been read to the end.
  virtual bool checked() const { return false; }
};

}  // namespace quillet
