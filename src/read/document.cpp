#include "read/document.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quillet {

namespace {

constexpr std::size_t largest_block = std::size_t{32} << 20;

// A block of `size` bytes. On Linux, blocks of whole huge pages are aligned
// to them and offered to the kernel as such: a large document otherwise
// spends much of its time in the faults of its fresh 4 KiB pages. Elsewhere
// (no posix_memalign on Windows) every block comes from malloc.
unsigned char *new_block(std::size_t size) {
  void *block = nullptr;
#if defined(__linux__)
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  if (size % huge_page == 0) {
    if (posix_memalign(&block, huge_page, size) != 0) block = nullptr;
#if defined(MADV_HUGEPAGE)
    if (block != nullptr) madvise(block, size, MADV_HUGEPAGE);
#endif
  } else {
    block = std::malloc(size);
  }
#else
  block = std::malloc(size);
#endif
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<unsigned char *>(block);
}

}  // namespace

void Arena::Release::operator()(unsigned char *block) const { std::free(block); }

void Arena::refill(Cursor &cursor, std::size_t bytes) {
  // Blocks double up to 32 MiB so that small documents stay small and large
  // ones need few blocks; an oversized request gets a block of its own. The
  // two cursors share the growth: a document's blocks grow with it,
  // whichever kind it fills.
  std::size_t size = bytes > block_size_ ? bytes : block_size_;
  blocks_.emplace_back(new_block(size));
  cursor.next = blocks_.back().get();
  cursor.left = size;
  if (block_size_ < largest_block) block_size_ *= 2;
}

}  // namespace quillet
