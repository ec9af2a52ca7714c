#include "write/escape.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet {

namespace {

// Input taken per room: its worst case (every byte a \u00XX) stays within
// the largest piece the sink hands out.
constexpr std::size_t chunk_bytes = 4096;
static_assert(escaped_room(chunk_bytes) <= OutputSink::largest_piece, "a chunk's escapes must fit one room");

// The escape of each byte that needs one: its length, then its text.
struct EscapeTable {
  char text[256][6] = {};
  unsigned char length[256] = {};
  constexpr EscapeTable() {
    const char hex[] = "0123456789abcdef";
    for (int c = 0; c < 0x20; ++c) {
      const char form[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      for (int k = 0; k < 6; ++k) text[c][k] = form[k];
      length[c] = 6;
    }
    const char shorts[][2] = {{'\b', 'b'}, {'\t', 't'}, {'\n', 'n'}, {'\f', 'f'},
                              {'\r', 'r'}, {'"', '"'},  {'\\', '\\'}};
    for (const auto &s : shorts) {
      const unsigned char c = static_cast<unsigned char>(s[0]);
      text[c][0] = '\\';
      text[c][1] = s[1];
      length[c] = 2;
    }
  }
};

constexpr EscapeTable escapes{};

inline bool needs_escape(unsigned char c) { return escapes.length[c] != 0; }

// Escapes [p, end) to `out`, returning the end of what was written. Plain
// bytes are copied sixteen at a time ahead of the test; the copy of bytes
// past the first one needing an escape is simply overwritten.
char *escape_chunk(const unsigned char *p, const unsigned char *end, char *out) {
  while (p < end) {
#if defined(__SSE2__)
    if (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
      // Control bytes are those below 0x20 once taken as unsigned: the
      // signed test of (v ^ 0x80) against 0x20 ^ 0x80 finds them.
      const __m128i flipped = _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80)));
      const __m128i hit = _mm_or_si128(
          _mm_cmplt_epi8(flipped, _mm_set1_epi8(static_cast<char>(0xA0))),
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
      const int mask = _mm_movemask_epi8(hit);
      if (mask == 0) {
        p += 16;
        out += 16;
        continue;
      }
      const int skip = __builtin_ctz(static_cast<unsigned>(mask));
      p += skip;
      out += skip;
    } else if (!needs_escape(*p)) {
      *out++ = static_cast<char>(*p++);
      continue;
    }
#else
    if (!needs_escape(*p)) {
      *out++ = static_cast<char>(*p++);
      continue;
    }
#endif
    const unsigned char c = *p++;
    std::memcpy(out, escapes.text[c], 6);
    out += escapes.length[c];
  }
  return out;
}

}  // namespace

char *escape_json_string_into(std::string_view bytes, char *out) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
  *out = '"';
  char *stop = escape_chunk(p, p + bytes.size(), out + 1);
  *stop++ = '"';
  return stop;
}

void escape_json_string(OutputSink &sink, std::string_view bytes, void (*check)()) {
  if (bytes.size() <= chunk_bytes) {
    // Most strings: one room for the quotes and every escape they can need.
    char *out = sink.room(escaped_room(bytes.size()));
    sink.commit(static_cast<std::size_t>(escape_json_string_into(bytes, out) - out));
    return;
  }
  const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const unsigned char *const end = p + bytes.size();
  sink.put('"');
  std::size_t since_check = 0;
  while (p < end) {
    const std::size_t n = static_cast<std::size_t>(end - p) < chunk_bytes ? static_cast<std::size_t>(end - p)
                                                                          : chunk_bytes;
    char *out = sink.room(6 * n + 16);
    char *stop = escape_chunk(p, p + n, out);
    sink.commit(static_cast<std::size_t>(stop - out));
    p += n;
    since_check += n;
    if (since_check >= escape_check_stride) {
      since_check = 0;
      check();
    }
  }
  sink.put('"');
}

}  // namespace quillet
