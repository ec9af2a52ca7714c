// The bytes of an R connection, read in blocks through R itself, so that
// any connection R can read (a file, gzfile(), bzfile(), xzfile(), url(),
// pipe()) feeds the readers: readBin for one in binary mode, readLines for
// one open in text mode (file(path, "r"), textConnection()), which readBin
// refuses; its lines are delivered each ended by a line feed. Only R's own
// thread may read it: the reader never hands it to another thread.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

#include <string>

#include "read/input/byte_input.h"

namespace quillet {

class ConnectionInput : public ByteInput {
 public:
  // `connection`, open for reading, is kept reachable by the caller.
  explicit ConnectionInput(SEXP connection) : connection_(connection) {}

  std::size_t read(Byte *into, std::size_t n) override;
  bool at_end() const override { return at_end_; }

 private:
  enum class Mode { unknown, binary, text };

  // Asks R, on the first read, whether the connection is in text mode.
  Mode mode();
  std::size_t read_bytes(Byte *into, std::size_t n);
  std::size_t read_lines(Byte *into, std::size_t n);

  SEXP connection_;
  Mode mode_ = Mode::unknown;
  // Lines read in text mode and not yet delivered, from `delivered_` on.
  std::string lines_;
  std::size_t delivered_ = 0;
  bool at_end_ = false;
};

}  // namespace quillet
