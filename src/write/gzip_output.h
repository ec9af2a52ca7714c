// One gzip member written into an output file: the text given to `add` is
// deflated on its way, and `finish` ends the member with its checksum and
// length. Appending a member to a gzip file leaves a file that gzip and
// quillet's readers read as one text. R-free; zlib is the one R links.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "write/output_file.h"

namespace quillet {

class GzipOutput {
 public:
  // Throws std::bad_alloc when zlib finds no memory.
  explicit GzipOutput(OutputFile &file);
  ~GzipOutput();
  GzipOutput(const GzipOutput &) = delete;
  GzipOutput &operator=(const GzipOutput &) = delete;

  void add(const char *bytes, std::size_t n);
  void finish();

 private:
  void deflate_all(int flush);

  OutputFile &file_;
  std::unique_ptr<char[]> output_;
  z_stream stream_{};
};

// Whether the text held by gzip data, the first `size` bytes of the file
// open as `fd`, ends inside a line: its last byte is not a line feed. The
// last member with text is found from the end of the data (a member is where
// gzip's magic bytes start data that inflates to exactly the end, or to the
// start of the member after it) and inflated alone, so that the cost is
// that of the last append, not of the whole file; data in which no member
// is found within 64 tries counts as ending its line. `check` is called
// between blocks, and may throw; a read that fails throws open_failure.
bool gzip_text_ends_inside_line(int fd, std::int64_t size, void (*check)());

}  // namespace quillet
