// Checking 32 bytes of string text at once (AVX2): UTF-8, and the bytes that
// end a run of JSON string text.
//
// Every byte is classified by three nibbles: the high and low nibble of the
// byte before it and its own high nibble. Each bit of the tables below
// stands for one way a pair of bytes can be ill-formed, and is set in the
// entry of every nibble that pair may have, so the three lookups ANDed
// together keep exactly the faults the pair commits. The string scanner
// (read/parse/string_text.cpp) checks runs of non-ASCII text with it, the block
// validator (read/parse/block_validate.cpp) whole texts, and the writer's
// string escaping (write/escape.cpp) the strings it writes. Only x86 builds
// include this header, and only functions compiled for AVX2 call it.
#pragma once

#include <immintrin.h>

#include "read/parse/bytes.h"

namespace quillet {
namespace utf8_block {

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
alignas(16) constexpr Byte before_high[16] = {
    too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long,
    two_continuations, two_continuations, two_continuations, two_continuations,
    too_short | overlong_2, too_short, too_short | overlong_3 | surrogate,
    too_short | too_large | overlong_4};
// By the low nibble of the byte before.
alignas(16) constexpr Byte before_low[16] = {
    any_pair | overlong_3 | overlong_2 | overlong_4, any_pair | overlong_2, any_pair, any_pair,
    any_pair | too_large, any_pair | too_large | overlong_4, any_pair | too_large | overlong_4,
    any_pair | too_large | overlong_4, any_pair | too_large | overlong_4,
    any_pair | too_large | overlong_4, any_pair | too_large | overlong_4,
    any_pair | too_large | overlong_4, any_pair | too_large | overlong_4,
    any_pair | too_large | overlong_4 | surrogate, any_pair | too_large | overlong_4,
    any_pair | too_large | overlong_4};
// By the high nibble of the byte itself.
alignas(16) constexpr Byte own_high[16] = {
    too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
    too_long | overlong_3 | overlong_2 | overlong_4 | two_continuations,
    too_long | overlong_3 | too_large | overlong_2 | two_continuations,
    too_long | too_large | surrogate | overlong_2 | two_continuations,
    too_long | too_large | surrogate | overlong_2 | two_continuations,
    too_short, too_short, too_short, too_short};

__attribute__((target("avx2"))) inline __m256i table(const Byte (&t)[16]) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(t)));
}

// Non-zero bytes where the 32 bytes `v` are not well-formed UTF-8, given the
// 32 bytes `before` them (only their last three count), a sequence cut short
// at the end of `v` excepted: the next block's check finds that one.
__attribute__((target("avx2"))) inline __m256i faults(__m256i v, __m256i before) {
  // The bytes one, two and three places before each byte.
  const __m256i joined = _mm256_permute2x128_si256(before, v, 0x21);
  const __m256i prev1 = _mm256_alignr_epi8(v, joined, 15);
  const __m256i prev2 = _mm256_alignr_epi8(v, joined, 14);
  const __m256i prev3 = _mm256_alignr_epi8(v, joined, 13);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i pair = _mm256_and_si256(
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
  return _mm256_xor_si256(pair, expected);
}

// Non-zero when the last three bytes of `v` begin a sequence that goes on
// beyond them.
__attribute__((target("avx2"))) inline __m256i cut_short(__m256i v) {
  const __m256i last_leads = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
      static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  return _mm256_subs_epu8(v, last_leads);
}

// Whether the 32 bytes are well-formed UTF-8, taken to start at a sequence
// boundary (the bytes before them count as ASCII), a sequence cut short at
// their end excepted.
__attribute__((target("avx2"))) inline bool valid_block(__m256i v) {
  const __m256i wrong = faults(v, _mm256_setzero_si256());
  return _mm256_testz_si256(wrong, wrong) != 0;
}

// 32 bytes kept, then 32 cleared: loaded at 32 - k, keeps the first k bytes.
alignas(64) constexpr Byte keep_first_mask[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The first k (0 to 32) bytes of `v`, the rest cleared: they then count as
// ASCII for valid_block, so a sequence cut short at k is a fault.
__attribute__((target("avx2"))) inline __m256i keep_first(__m256i v, unsigned k) {
  return _mm256_and_si256(v, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(keep_first_mask + 32 - k)));
}

// One bit per byte of `v` (the first byte lowest) that ends a run of JSON
// string text: a quote, a backslash or a control byte.
__attribute__((target("avx2"))) inline unsigned string_stops(__m256i v) {
  const __m256i stop = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))),
      _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v));
  return static_cast<unsigned>(_mm256_movemask_epi8(stop));
}

// Bytes at the end of a valid block that begin a sequence going on beyond it.
inline int cut_sequence(const Byte *block) {
  if (block[29] >= 0xF0) return 3;
  if (block[30] >= 0xE0) return 2;
  if (block[31] >= 0xC0) return 1;
  return 0;
}

}  // namespace utf8_block
}  // namespace quillet
