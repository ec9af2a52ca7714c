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

namespace {

// 32 bytes kept, then 32 cleared: loaded at 32 - k, keeps the first k bytes.
alignas(64) constexpr Byte keep_first[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Whether the 32 bytes are well-formed UTF-8, taken to start at a sequence
// boundary (the bytes before them count as ASCII), a sequence cut short at
// their end excepted.
__attribute__((target("avx2"))) inline bool valid_block(__m256i v) {
  const __m256i wrong = utf8_block::faults(v, _mm256_setzero_si256());
  return _mm256_testz_si256(wrong, wrong) != 0;
}

// Bytes at the end of a valid block that begin a sequence going on beyond it.
inline int cut_sequence(const Byte *block) {
  if (block[29] >= 0xF0) return 3;
  if (block[30] >= 0xE0) return 2;
  if (block[31] >= 0xC0) return 1;
  return 0;
}

}  // namespace

__attribute__((target("avx2"))) const Byte *skip_string_text_avx2(const Byte *p, const Byte *end) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i control = _mm256_set1_epi8(0x1F);
  // Every block starts at a sequence boundary: a block cut through a
  // sequence is followed by one starting at that sequence's first byte.
  while (end - p >= 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i stop = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)),
        _mm256_cmpeq_epi8(_mm256_min_epu8(v, control), v));
    const unsigned stops = static_cast<unsigned>(_mm256_movemask_epi8(stop));
    const unsigned high = static_cast<unsigned>(_mm256_movemask_epi8(v));
    if (stops != 0) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(stops));
      if ((high & ((1u << k) - 1)) == 0) return p + k;
      // The bytes from the stop on count as ASCII, as the stop itself is:
      // a sequence it cuts short is a fault either way.
      v = _mm256_and_si256(v, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(keep_first + 32 - k)));
      return valid_block(v) ? p + k : nullptr;
    }
    if (high == 0) {
      p += 32;
      continue;
    }
    if (!valid_block(v)) return nullptr;
    p += 32 - cut_sequence(p);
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
