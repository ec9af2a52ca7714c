#include "write/gzip_output.h"

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>

namespace quillet {

namespace {

constexpr std::size_t output_capacity = 64 * 1024;
// The gzip wrapper, and R's own gzfile() level.
constexpr int gzip_window = 15 + 16;
constexpr int default_level = 6;

}  // namespace

GzipOutput::GzipOutput(OutputFile &file) : file_(file), output_(new char[output_capacity]) {
  if (deflateInit2(&stream_, default_level, Z_DEFLATED, gzip_window, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
}

GzipOutput::~GzipOutput() { deflateEnd(&stream_); }

void GzipOutput::add(const char *bytes, std::size_t n) {
  while (n > 0) {
    // zlib counts in unsigned ints.
    const std::size_t chunk = n < UINT_MAX ? n : UINT_MAX;
    stream_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes));
    stream_.avail_in = static_cast<uInt>(chunk);
    deflate_all(Z_NO_FLUSH);
    bytes += chunk;
    n -= chunk;
  }
}

void GzipOutput::finish() { deflate_all(Z_FINISH); }

// Deflates until zlib has taken all its input (and, when finishing, written
// the member's end), handing each full output block to the file.
void GzipOutput::deflate_all(int flush) {
  for (;;) {
    stream_.next_out = reinterpret_cast<Bytef *>(output_.get());
    stream_.avail_out = static_cast<uInt>(output_capacity);
    const int status = deflate(&stream_, flush);
    if (status == Z_STREAM_ERROR) throw std::runtime_error("error writing JSON file");
    file_.write(output_.get(), output_capacity - stream_.avail_out);
    if (flush == Z_FINISH ? status == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out != 0) return;
  }
}


namespace {

constexpr std::size_t probe_block = 64 * 1024;
constexpr int most_candidates = 64;

// Reads the `n` bytes at `offset`, which lie inside the data: a read that
// fails refuses the append rather than guess where the text ends.
void read_at(int fd, unsigned char *into, std::size_t n, std::int64_t offset) {
  if (!read_exactly(fd, into, n, offset)) throw open_failure();
}

// Inflates the member that would start at `start`: true when it is one that
// ends exactly at `end`, with its text's last byte in `last` (-1: no text).
bool member_spans(int fd, std::int64_t start, std::int64_t end, int &last, void (*check)()) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::bad_alloc();
  struct Ender {
    z_stream &stream;
    ~Ender() { inflateEnd(&stream); }
  } ender{stream};
  std::unique_ptr<unsigned char[]> input(new unsigned char[probe_block]);
  std::unique_ptr<unsigned char[]> output(new unsigned char[probe_block]);
  std::int64_t at = start;
  last = -1;
  for (;;) {
    if (stream.avail_in == 0) {
      if (at >= end) return false;
      const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(probe_block, end - at));
      read_at(fd, input.get(), want, at);
      at += static_cast<std::int64_t>(want);
      stream.next_in = input.get();
      stream.avail_in = static_cast<uInt>(want);
      if (check != nullptr) check();
    }
    stream.next_out = output.get();
    stream.avail_out = static_cast<uInt>(probe_block);
    const int status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t made = probe_block - stream.avail_out;
    if (made > 0) last = output[made - 1];
    if (status == Z_STREAM_END) return stream.avail_in == 0 && at == end;
    if (status != Z_OK && !(status == Z_BUF_ERROR && stream.avail_in == 0)) return false;
  }
}

}  // namespace

bool gzip_text_ends_inside_line(int fd, std::int64_t size, void (*check)()) {
  std::int64_t end = size;  // where the member being looked for ends
  int tries = 0;
  std::unique_ptr<unsigned char[]> block(new unsigned char[probe_block + 2]);
  // Blocks from the end backwards, each read with the two bytes after it so
  // that magic bytes across a block boundary are seen.
  std::int64_t block_end = size;
  while (block_end > 0 && tries < most_candidates) {
    const std::int64_t block_start = std::max<std::int64_t>(0, block_end - static_cast<std::int64_t>(probe_block));
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(size, block_end + 2) - block_start);
    read_at(fd, block.get(), want, block_start);
    for (std::size_t i = static_cast<std::size_t>(block_end - block_start); i-- > 0;) {
      if (i + 2 >= want || block[i] != 0x1f || block[i + 1] != 0x8b || block[i + 2] != 8) continue;
      const std::int64_t start = block_start + static_cast<std::int64_t>(i);
      if (start >= end) continue;
      int last = -1;
      if (member_spans(fd, start, end, last, check)) {
        if (last >= 0) return last != '\n';
        end = start;  // an empty member: the text ends before it
      }
      if (++tries == most_candidates) return false;
    }
    block_end = block_start;
  }
  return false;
}

}  // namespace quillet
