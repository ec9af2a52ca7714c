/*
 * Both functions walk one table of formats: the first matches a file's leading bytes against it,
 * the second turns the format found into an error naming the R connection that reads it.
 */
#include "read/input/compression.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace quillet {

namespace {

struct Format {
  Compression compression;
  const char *magic;
  // Given explicitly because xz's magic ends in a zero byte, which strlen would not count.
  std::size_t magic_size;
  const char *name;        // as in "<name>-compressed"
  const char *connection;  // R's connection that decompresses it
};

// bzip2's magic ends in the block size, a digit from 1 to 9, checked apart.
constexpr Format formats[] = {
    {Compression::gzip, "\x1f\x8b", 2, "gzip", "gzfile"},
    {Compression::bzip2, "BZh", 3, "bzip2", "bzfile"},
    {Compression::xz, "\xfd" "7zXZ\0", 6, "xz", "xzfile"},
};

bool begins_with(const Byte *data, std::size_t size, const Format &format) {
  if (size < format.magic_size || std::memcmp(data, format.magic, format.magic_size) != 0) return false;
  // Three bytes are enough to pass the test above, so the size is checked again before data[3] is
  // read: "BZh" alone is no match, "BZh9" is.
  return format.compression != Compression::bzip2 || (size > 3 && data[3] >= '1' && data[3] <= '9');
}

}  // namespace

Compression compression_of(const Byte *data, std::size_t size) {
  for (const Format &format : formats)
    if (begins_with(data, size, format)) return format.compression;
  return Compression::none;
}

void refuse_compressed(Compression compression) {
  for (const Format &format : formats)
    if (format.compression == compression)
      throw std::invalid_argument(std::string("invalid JSON file: the file is ") + format.name +
                                  "-compressed (decompress it first, or read its text through " +
                                  format.connection + "())");
}

}  // namespace quillet
