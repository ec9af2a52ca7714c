#include "read/document.h"

namespace quillet {

void *Arena::allocate(std::size_t bytes) {
  bytes = (bytes + 7) & ~std::size_t{7};
  if (bytes > left_) {
    // Blocks double up to 4 MiB so that small documents stay small and large
    // ones need few blocks; an oversized request gets a block of its own.
    std::size_t size = bytes > block_size_ ? bytes : block_size_;
    blocks_.emplace_back(new unsigned char[size]);
    next_ = blocks_.back().get();
    left_ = size;
    if (block_size_ < (std::size_t{4} << 20)) block_size_ *= 2;
  }
  void *block = next_;
  next_ += bytes;
  left_ -= bytes;
  return block;
}

}  // namespace quillet
