// Any source of bytes (gzip data inflated, an R connection) as the input
// stream the file window reads. R-free.
#pragma once

#include <istream>

#include "read/input/byte_input.h"
#include "read/input/input_file.h"

namespace quillet {

class ByteStream : public std::istream {
 public:
  // The input's failures (damaged data, an R error while reading a
  // connection) leave the stream as they were thrown: a stream otherwise
  // takes them for a bad state, which the window would read as the end.
  explicit ByteStream(ByteInput &input) : std::istream(&reader_), reader_(input) { exceptions(std::ios::badbit); }

 private:
  class Reader : public DirectReader {
   public:
    explicit Reader(ByteInput &input) : input_(input) {}

   protected:
    // An input may deliver nothing before its end (each of its reads does
    // a bounded amount of work), which the window would take for the end.
    std::size_t fetch(Byte *into, std::size_t n) override {
      while (!input_.at_end()) {
        const std::size_t got = input_.read(into, n);
        if (got != 0) return got;
      }
      return 0;
    }

   private:
    ByteInput &input_;
  };

  Reader reader_;
};

}  // namespace quillet
