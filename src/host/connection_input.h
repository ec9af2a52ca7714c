// The bytes of an R connection, read in blocks through R itself
// (readBin), so that any connection R can read (a file, gzfile(), bzfile(),
// xzfile(), url(), pipe()) feeds the record reader. Only R's own thread may
// read it: the reader never hands it to another thread.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

#include "read/input/byte_input.h"

namespace quillet {

class ConnectionInput : public ByteInput {
 public:
  // `connection`, open for reading, is kept reachable by the caller.
  explicit ConnectionInput(SEXP connection) : connection_(connection) {}

  std::size_t read(Byte *into, std::size_t n) override;
  bool at_end() const override { return at_end_; }

 private:
  SEXP connection_;
  bool at_end_ = false;
};

}  // namespace quillet
