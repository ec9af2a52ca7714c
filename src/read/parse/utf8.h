// UTF-8: checking the sequences of a JSON string and writing code points.
//
// JSON text must be well-formed UTF-8. The string reader checks every
// sequence that starts with a byte >= 0x80 in place, without decoding it
// (its bytes are kept as they are), and writes the code point of each \u
// escape back as UTF-8. A well-formed sequence has no overlong form, encodes
// no surrogate and nothing above U+10FFFF.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "read/parse/bytes.h"

namespace quillet {

inline bool is_continuation(Byte c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at p (first byte >= 0x80), or 0.
// Reads stop at the first bad byte, so the zero byte after the buffer is
// never passed.
inline int utf8_sequence(const Byte *p) {
  Byte c = p[0];
  if (c < 0xC2) return 0;
  if (c < 0xE0) return is_continuation(p[1]) ? 2 : 0;
  if (c < 0xF0) {
    Byte lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    if (p[1] < lo || p[1] > hi) return 0;
    return is_continuation(p[2]) ? 3 : 0;
  }
  if (c < 0xF5) {
    Byte lo = 0x80, hi = 0xBF;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    if (p[1] < lo || p[1] > hi) return 0;
    return is_continuation(p[2]) && is_continuation(p[3]) ? 4 : 0;
  }
  return 0;
}

// utf8_sequence for a position with at least four readable bytes: two- and
// three-byte sequences, the common ones, are checked with one load.
inline int utf8_sequence_fast(const Byte *p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // 110xxxxx 10xxxxxx, not overlong (C0, C1)
  if ((w & 0xC0E0u) == 0x80C0u && (w & 0x1Eu) != 0) return 2;
  // 1110xxxx 10xxxxxx 10xxxxxx; the nibble of the first byte and the 0x20
  // bit of the second rule out overlong forms (E0 80..9F) and surrogates
  // (ED A0..BF).
  if ((w & 0xC0C0F0u) == 0x8080E0u && (w & 0x200Fu) != 0 && (w & 0x200Fu) != 0x200Du) return 3;
#endif
  return utf8_sequence(p);
}

// Appends code point `cp` (at most U+10FFFF) as UTF-8.
inline void put_utf8(std::string &out, unsigned long cp) {
  char buf[4];
  int n;
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

}  // namespace quillet
