// Byte classes of JSON text and the scanners that skip runs of them.
//
// Everything the parser reads is a buffer of bytes followed by a zero byte
// (R strings and std::string end in one; the file window writes one), so the
// scanners here stop at that byte without a bounds test in their inner loops,
// and use `end` only to know where a 16-byte load would run past the buffer.
// The grammar, the record reader and the relayout tools all skip whitespace
// with the same scanner, so they agree on what whitespace is.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet {

using Byte = unsigned char;

inline bool is_space(Byte c) {
  // One test against a bit set of the four whitespace bytes.
  return c <= ' ' && ((std::uint64_t{1} << c) & ((1ull << ' ') | (1ull << '\n') | (1ull << '\r') | (1ull << '\t')));
}

inline bool is_digit(Byte c) { return static_cast<unsigned>(c - '0') < 10; }

inline int hex_value(Byte c) {
  if (is_digit(c)) return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Four hex digits at p, or -1.
inline long hex4(const Byte *p) {
  int a = hex_value(p[0]);
  if (a < 0) return -1;
  int b = hex_value(p[1]);
  if (b < 0) return -1;
  int c = hex_value(p[2]);
  if (c < 0) return -1;
  int d = hex_value(p[3]);
  if (d < 0) return -1;
  return (a << 12) | (b << 8) | (c << 4) | d;
}

// Advances p past bytes that need no attention inside a string: anything but
// '"', '\\', a control byte or a byte >= 0x80.
inline const Byte *skip_plain(const Byte *p, const Byte *end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // Signed compare: bytes >= 0x80 are negative, so one test catches them
    // together with the control bytes.
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                               _mm_cmplt_epi8(v, space));
    int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (*p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
  return p;
}

// Advances p past whitespace. Indented text has long runs of spaces after a
// line feed, so runs are skipped 16 bytes at a time.
inline const Byte *skip_space_run(const Byte *p, const Byte *end) {
  if (!is_space(*p)) return p;
  ++p;
  if (!is_space(*p)) return p;
#if defined(__SSE2__)
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                              _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                              _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
    unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(space)) & 0xFFFFu;
    if (other != 0) return p + __builtin_ctz(other);
    p += 16;
  }
#endif
  while (is_space(*p)) ++p;
  return p;
}

}  // namespace quillet
