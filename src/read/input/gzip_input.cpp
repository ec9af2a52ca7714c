#include "read/input/gzip_input.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace quillet {

namespace {

// zlib's window bits plus 16: gzip headers and trailers only, no zlib or raw
// streams.
constexpr int gzip_only = 15 + 16;

[[noreturn]] void corrupt(const z_stream &stream) {
  throw std::runtime_error(std::string("gzip data is corrupt (") +
                           (stream.msg != nullptr ? stream.msg : "invalid data") + ")");
}

}  // namespace

GzipInput::GzipInput(std::unique_ptr<ByteInput> compressed)
    : compressed_(std::move(compressed)), input_(new Byte[input_capacity]) {
  if (inflateInit2(&stream_, gzip_only) != Z_OK) throw std::bad_alloc();
}

GzipInput::~GzipInput() { inflateEnd(&stream_); }

std::size_t GzipInput::read(Byte *into, std::size_t n) {
  // zlib counts in unsigned int; a larger request is served in part.
  n = std::min<std::size_t>(n, std::numeric_limits<uInt>::max());
  stream_.next_out = into;
  stream_.avail_out = static_cast<uInt>(n);
  bool took_input = false;
  while (stream_.avail_out != 0 && !at_end_) {
    if (stream_.avail_in == 0) {
      if (compressed_->at_end()) {
        // The end of the data is clean only between members.
        if (in_member_) throw std::runtime_error("gzip data is truncated");
        at_end_ = true;
        break;
      }
      if (took_input) break;
      stream_.next_in = input_.get();
      stream_.avail_in = static_cast<uInt>(compressed_->read(input_.get(), input_capacity));
      took_input = true;
      continue;
    }
    in_member_ = true;
    switch (inflate(&stream_, Z_NO_FLUSH)) {
      case Z_OK:
      case Z_BUF_ERROR:  // no progress without more input or more room
        break;
      case Z_STREAM_END:
        // Its trailer checked, the member is done; whatever follows must be
        // another one.
        in_member_ = false;
        inflateReset(&stream_);
        break;
      case Z_MEM_ERROR: throw std::bad_alloc();
      default: corrupt(stream_);
    }
  }
  return n - stream_.avail_out;
}

}  // namespace quillet
