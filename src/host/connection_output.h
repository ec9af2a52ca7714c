// Text handed to an R connection in blocks, through R itself, so that any
// connection R can write (a file(), gzfile(), pipe(), socket, stdout(), a
// textConnection()) takes what the writer makes without the whole text ever
// being held. Only R's own thread may write it.
#pragma once

#include <string>

#define R_NO_REMAP
#include <Rinternals.h>

#include "write/byte_output.h"

namespace quillet {

class ConnectionOutput : public ByteOutput {
 public:
  enum class Mode { binary, text };
  // `connection`, open for writing, is kept reachable by the caller. A
  // binary one takes the bytes (writeBin); a text one takes them as UTF-8
  // text (writeLines), which R turns into the connection's encoding.
  ConnectionOutput(SEXP connection, Mode mode) : connection_(connection), mode_(mode) {}
  ~ConnectionOutput() override;
  ConnectionOutput(const ConnectionOutput &) = delete;
  ConnectionOutput &operator=(const ConnectionOutput &) = delete;

  void write(const char *bytes, std::size_t n) override;
  void finish() override;

 private:
  void write_binary(const char *bytes, std::size_t n);
  void write_text(const char *bytes, std::size_t n);
  void hand_over_text(const char *bytes, std::size_t n);
  void hand_over_block(SEXP block);

  SEXP connection_;
  Mode mode_;
  // Binary mode: one raw vector, made on the first write and kept from the
  // collector, filled and handed over again and again, so that a long
  // write leaves R no garbage of a vector per block.
  SEXP block_ = nullptr;
  std::size_t filled_ = 0;
  // Text mode: the bytes of a character a block cut, held for the next one,
  // since a text connection converts whole characters.
  std::string partial_;
};

}  // namespace quillet
