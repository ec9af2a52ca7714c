#include "read/parse/string_text.h"

#include "read/parse/utf8.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUILLET_X86 1
#include <immintrin.h>

#include "read/parse/utf8_block.h"
#endif

namespace quillet {

const Byte *skip_string_text_scalar(const Byte *p, const Byte *end) {
  for (;;) {
    p = skip_plain(p, end);
    if (*p < 0x80) return p;
    do {
      const int n = end - p >= 4 ? utf8_sequence_fast(p) : utf8_sequence(p);
      if (n == 0) return nullptr;
      p += n;
    } while (*p >= 0x80);
  }
}

#if defined(QUILLET_X86)

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

__attribute__((target("avx2"))) const Byte *skip_string_text_avx2(const Byte *p, const Byte *end) {
  // Every block starts at a sequence boundary: a block cut through a
  // sequence is followed by one starting at that sequence's first byte.
  while (end - p >= 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const unsigned stops = utf8_block::string_stops(v);
    const unsigned high = static_cast<unsigned>(_mm256_movemask_epi8(v));
    if (stops != 0) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(stops));
      if ((high & ((1u << k) - 1)) == 0) return p + k;
      // The bytes from the stop on count as ASCII, as the stop itself is:
      // a sequence it cuts short is a fault either way.
      v = utf8_block::keep_first(v, k);
      return utf8_block::valid_block(v) ? p + k : nullptr;
    }
    if (high == 0) {
      p += 32;
      continue;
    }
    if (!utf8_block::valid_block(v)) return nullptr;
    p += 32 - utf8_block::cut_sequence(p);
  }
  return skip_string_text_scalar(p, end);
}

const StringTextScanner skip_string_text = has_avx2() ? skip_string_text_avx2 : skip_string_text_scalar;

#else

bool has_avx2() { return false; }

// Never called: has_avx2() is false.
const Byte *skip_string_text_avx2(const Byte *p, const Byte *end) { return skip_string_text_scalar(p, end); }

const StringTextScanner skip_string_text = skip_string_text_scalar;

#endif

}  // namespace quillet
