#include "read/parse/document.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QUILLET_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLET_ADDRESS_SANITIZER 1
#endif
#endif

namespace quillet {

namespace {

#if defined(QUILLET_ADDRESS_SANITIZER)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif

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

// Blocks that released documents and windows gave back, for the next read.
// Every read otherwise takes its storage fresh from the system and returns
// it when done, so reading a file of a few megabytes again and again spent
// a tenth of its time having the same pages faulted in and zeroed anew.
// What is kept is bounded, in count and in bytes, so that a large read
// leaves little behind: its biggest blocks go back to the system.
class Reserve {
 public:
  unsigned char *take(std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = count_; i-- > 0;) {
      if (kept_[i].size != size) continue;
      unsigned char *block = kept_[i].block;
      kept_[i] = kept_[--count_];
      bytes_ -= size;
      return block;
    }
    return nullptr;
  }

  // False when the block does not fit; the caller frees it.
  bool keep(unsigned char *block, std::size_t size) {
    // Under the address sanitizer every block is freed, so that a value
    // left pointing into a released document is caught, not read from a
    // block some later document reuses.
    if (address_sanitizer || size > max_bytes) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == max_count || bytes_ + size > max_bytes) return false;
    kept_[count_++] = {block, size};
    bytes_ += size;
    return true;
  }

 private:
  static constexpr std::size_t max_count = 32;
  static constexpr std::size_t max_bytes = std::size_t{16} << 20;
  struct Kept {
    unsigned char *block;
    std::size_t size;
  };
  std::mutex mutex_;
  Kept kept_[max_count] = {};
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
};

// Never destroyed: blocks may be released by static destructors elsewhere,
// and what it keeps at exit goes back with the process.
Reserve &reserve() {
  static Reserve *kept = new Reserve;
  return *kept;
}

}  // namespace

void BlockRelease::operator()(unsigned char *block) const {
  if (!reserve().keep(block, size)) std::free(block);
}

Block take_block(std::size_t size) {
  unsigned char *block = reserve().take(size);
  if (block == nullptr) block = new_block(size);
  return Block(block, BlockRelease{size});
}

void Arena::absorb(Arena &&other) {
  blocks_.reserve(blocks_.size() + other.blocks_.size());
  for (Block &block : other.blocks_) blocks_.push_back(std::move(block));
  other.blocks_.clear();
  other.values_ = other.chars_ = Cursor{};
}

void Arena::refill(Cursor &cursor, std::size_t bytes) {
  // Blocks double up to 32 MiB so that small documents stay small and large
  // ones need few blocks; an oversized request gets a block of its own. The
  // two cursors share the growth: a document's blocks grow with it,
  // whichever kind it fills.
  std::size_t size = bytes > block_size_ ? bytes : block_size_;
  blocks_.push_back(take_block(size));
  cursor.next = blocks_.back().get();
  cursor.left = size;
  if (block_size_ < largest_block) block_size_ *= 2;
}

}  // namespace quillet
