#include "read/string_text.h"

#include "read/utf8.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUILLET_X86 1
#include <immintrin.h>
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

// The block check classifies every byte by three nibbles: the high and low
// nibble of the byte before it and its own high nibble. Each bit of the
// tables below stands for one way a pair of bytes can be ill-formed, and is
// set in the entry of every nibble that pair may have, so the three lookups
// ANDed together keep exactly the faults the pair commits:
constexpr Byte too_short = 0x01;   // a lead byte not followed by a continuation
constexpr Byte too_long = 0x02;    // a continuation after an ASCII byte
constexpr Byte overlong_3 = 0x04;  // E0 80..9F
constexpr Byte too_large = 0x08;   // F4 90..BF, or F5..FF 90..BF
constexpr Byte surrogate = 0x10;   // ED A0..BF
constexpr Byte overlong_2 = 0x20;  // C0 or C1 then a continuation
constexpr Byte overlong_4 = 0x40;  // F0 80..8F, and F5..FF 80..8F (too large)
// A continuation after a continuation: a fault unless a three- or four-byte
// sequence is under way, which is decided separately.
constexpr Byte two_continuations = 0x80;
constexpr Byte any_pair = too_short | too_long | two_continuations;

// By the high nibble of the byte before.
constexpr Byte before_high[16] = {
    too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long,
    two_continuations, two_continuations, two_continuations, two_continuations,
    too_short | overlong_2, too_short, too_short | overlong_3 | surrogate,
    too_short | too_large | overlong_4};
// By the low nibble of the byte before.
constexpr Byte before_low[16] = {
    any_pair | overlong_3 | overlong_2 | overlong_4, any_pair | overlong_2, any_pair, any_pair,
    any_pair | too_large, any_pair | too_large | overlong_4, any_pair | too_large | overlong_4,
    any_pair | too_large | overlong_4, any_pair | too_large | overlong_4,
    any_pair | too_large | overlong_4, any_pair | too_large | overlong_4,
    any_pair | too_large | overlong_4, any_pair | too_large | overlong_4,
    any_pair | too_large | overlong_4 | surrogate, any_pair | too_large | overlong_4,
    any_pair | too_large | overlong_4};
// By the high nibble of the byte itself.
constexpr Byte own_high[16] = {
    too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
    too_long | overlong_3 | overlong_2 | overlong_4 | two_continuations,
    too_long | overlong_3 | too_large | overlong_2 | two_continuations,
    too_long | too_large | surrogate | overlong_2 | two_continuations,
    too_long | too_large | surrogate | overlong_2 | two_continuations,
    too_short, too_short, too_short, too_short};

// 32 bytes kept, then 32 cleared: loaded at 32 - k, keeps the first k bytes.
alignas(64) constexpr Byte keep_first[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

__attribute__((target("avx2"))) inline __m256i table(const Byte (&t)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t)));
}

// Whether the 32 bytes are well-formed UTF-8, taken to start at a sequence
// boundary (the bytes before them count as ASCII), a sequence cut short at
// their end excepted.
__attribute__((target("avx2"))) inline bool valid_block(__m256i v) {
  // The bytes one, two and three places before each byte.
  const __m256i before = _mm256_permute2x128_si256(_mm256_setzero_si256(), v, 0x21);
  const __m256i prev1 = _mm256_alignr_epi8(v, before, 15);
  const __m256i prev2 = _mm256_alignr_epi8(v, before, 14);
  const __m256i prev3 = _mm256_alignr_epi8(v, before, 13);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i faults = _mm256_and_si256(
      _mm256_and_si256(
          _mm256_shuffle_epi8(table(before_high), _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
          _mm256_shuffle_epi8(table(before_low), _mm256_and_si256(prev1, nibble))),
      _mm256_shuffle_epi8(table(own_high), _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
  // The third and fourth bytes of a sequence must be continuations after
  // continuations; anywhere else such a pair is a fault.
  const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xDF)));
  const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xEF)));
  const __m256i expected = _mm256_and_si256(
      _mm256_cmpgt_epi8(_mm256_or_si256(third, fourth), _mm256_setzero_si256()),
      _mm256_set1_epi8(static_cast<char>(two_continuations)));
  const __m256i wrong = _mm256_xor_si256(faults, expected);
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
