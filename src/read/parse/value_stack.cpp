#include "read/parse/value_stack.h"

#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quillet {

namespace {

// Values moved per step: enough that returning pages costs little next to
// copying, few enough that the copy in flight is small next to the peak.
constexpr std::size_t step_values = std::size_t{1} << 16;  // 1 MiB

std::uintptr_t page_bytes() {
#if defined(__linux__)
  const long size = sysconf(_SC_PAGESIZE);
  if (size > 0) return static_cast<std::uintptr_t>(size);
#endif
  return 4096;
}

// Hands the pages in [begin, end) (page-aligned) back to the system; their
// contents read as zero when next touched, which the stack never relies on.
void release_pages(std::uintptr_t begin, std::uintptr_t end) {
#if defined(__linux__)
  if (begin < end) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
#else
  (void)begin;
  (void)end;
#endif
}

}  // namespace

void ValueStack::move_out_large(std::size_t from, JsonValue *to) {
  const std::size_t count = size_ - from;
  JsonValue *source = data_ + from;
  if (count < 2 * step_values) {
    std::memcpy(static_cast<void *>(to), source, count * sizeof(JsonValue));
  } else {
    // The page the values start in may hold values below `from`, which
    // stay; every page wholly behind the copy goes back, once.
    const std::uintptr_t page_size = page_bytes();
    std::uintptr_t kept = (reinterpret_cast<std::uintptr_t>(source) + page_size - 1) & ~(page_size - 1);
    for (std::size_t done = 0; done < count; done += step_values) {
      const std::size_t n = count - done < step_values ? count - done : step_values;
      std::memcpy(static_cast<void *>(to + done), source + done, n * sizeof(JsonValue));
      const std::uintptr_t copied = reinterpret_cast<std::uintptr_t>(source + done + n) & ~(page_size - 1);
      release_pages(kept, copied);
      if (copied > kept) kept = copied;
    }
  }
  size_ = from;
}

}  // namespace quillet
