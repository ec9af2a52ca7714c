// Compressed files recognised by their magic bytes, so that reading one as
// JSON text fails saying what it is rather than that its first record or
// byte is invalid. No JSON text begins with any of these bytes. R-free.
#pragma once

#include <cstddef>

#include "read/parse/bytes.h"

namespace quillet {

enum class Compression { none, gzip, bzip2, xz };

// The compression whose magic the `size` bytes at `data` begin with.
Compression compression_of(const Byte *data, std::size_t size);

// Throws "invalid JSON file: the file is <name>-compressed (...)", saying
// how to read it, unless `compression` is none.
void refuse_compressed(Compression compression);

}  // namespace quillet
