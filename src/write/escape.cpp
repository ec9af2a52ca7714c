#include "write/escape.h"

#include <cstring>
#include <stdexcept>

#include "read/parse/string_text.h"
#include "read/parse/utf8.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUILLET_X86 1
#include <immintrin.h>

#include "read/parse/utf8_block.h"
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet {

namespace {

// Input taken per room: its worst case (every byte a \u00XX) stays within
// the largest piece the sink hands out.
constexpr std::size_t chunk_bytes = 4096;
static_assert(escaped_room(chunk_bytes) <= OutputSink::largest_piece, "a chunk's escapes must fit one room");

// The escape of each byte that needs one: its length, then its text. Bytes
// from 0x80 on have no escape but are marked too (length 1): they begin a
// UTF-8 sequence that is checked before it is copied.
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
    for (int c = 0x80; c < 0x100; ++c) length[c] = 1;
  }
};

constexpr EscapeTable escapes{};

[[noreturn]] __attribute__((noinline, cold)) void invalid_utf8() {
  throw std::invalid_argument("invalid UTF-8 in string");
}

// Writes the escape of the ASCII byte c.
inline void put_escape(Byte c, char *&out) {
  std::memcpy(out, escapes.text[c], 6);
  out += escapes.length[c];
}

// The '<' at p (< end) for an HTML script element: with the '/' or '!'
// after it escaped. A piece of a string never ends at a '<' (piece_length),
// so the byte after it, if any, is in [p, end). Returns the next position.
inline const Byte *put_html_safe(const Byte *p, const Byte *end, char *&out) {
  *out++ = '<';
  if (end - p < 2 || (p[1] != '/' && p[1] != '!')) return p + 1;
  const bool slash = p[1] == '/';
  std::memcpy(out, slash ? "\\/" : "\\u0021", slash ? 2 : 6);
  out += slash ? 2 : 6;
  return p + 2;
}

// One byte at p (< end) of the byte loop: a plain byte is copied, an ASCII
// one that needs it escaped, and a byte from 0x80 on begins a UTF-8
// sequence that must be well-formed and is copied whole. Returns the next
// position. The last bytes are checked from a zero-padded copy: `bytes`
// need not be followed by a zero byte.
template <bool HtmlSafe>
inline const Byte *escape_step(const Byte *p, const Byte *end, char *&out) {
  const Byte c = *p;
  if (HtmlSafe && c == '<') return put_html_safe(p, end, out);
  if (escapes.length[c] == 0) {
    *out++ = static_cast<char>(c);
    return p + 1;
  }
  if (c < 0x80) {
    put_escape(c, out);
    return p + 1;
  }
  int n;
  if (end - p >= 4) {
    n = utf8_sequence_fast(p);
  } else {
    Byte last[4] = {};
    std::memcpy(last, p, static_cast<std::size_t>(end - p));
    n = utf8_sequence(last);
  }
  if (n == 0) invalid_utf8();
  for (int k = 0; k < n; ++k) *out++ = static_cast<char>(p[k]);
  return p + n;
}

// Escapes [p, end), which starts and ends where characters do, to `out`
// (escaped_room of its size), returning the end of what was written. Plain
// bytes are copied sixteen at a time ahead of the test; the copy of bytes
// past the first one needing attention is simply overwritten. Non-ASCII
// text goes one sequence at a time.
template <bool HtmlSafe>
char *escape_chunk_baseline(const Byte *p, const Byte *end, char *out) {
  while (p < end) {
#if defined(__SSE2__)
    if (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
      // Taken as signed, control bytes and those from 0x80 on are the ones
      // below 0x20.
      __m128i hit = _mm_or_si128(
          _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
      if (HtmlSafe) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
      const int mask = _mm_movemask_epi8(hit);
      if (mask == 0) {
        p += 16;
        out += 16;
        continue;
      }
      const int skip = __builtin_ctz(static_cast<unsigned>(mask));
      p += skip;
      out += skip;
    }
#endif
    p = escape_step<HtmlSafe>(p, end, out);
  }
  return out;
}

#if defined(QUILLET_X86)

// Entries i of 0 to 15 are i, the rest 0x80: loaded at 32 - n as a shuffle,
// they move the last n - 16 of 16 bytes to the front and clear the others.
constexpr unsigned char slide[32] = {
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// The n (1 to 31) bytes at p as the first bytes of a block, zeros after
// them, read with moves that stay within the n bytes: two of the largest
// size that fits, the first from p and the second ending at p + n, the
// second put in place by a shuffle or a shift (where the two overlap, the
// bytes are the same).
__attribute__((target("avx2"), always_inline)) inline __m256i load_short(const Byte *p, std::size_t n) {
  if (n >= 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i second = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 16)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(slide + 32 - n)));
    return _mm256_set_m128i(second, first);
  }
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  if (n >= 8) {
    std::uint64_t first, second;
    std::memcpy(&first, p, 8);
    std::memcpy(&second, p + n - 8, 8);
    const unsigned shift = 8 * static_cast<unsigned>(n - 8);
    low = first | second << shift;
    high = shift != 0 ? second >> (64 - shift) : 0;
  } else if (n >= 4) {
    std::uint32_t first, second;
    std::memcpy(&first, p, 4);
    std::memcpy(&second, p + n - 4, 4);
    low = first | static_cast<std::uint64_t>(second) << (8 * (n - 4));
  } else {
    low = p[0] | static_cast<std::uint64_t>(p[n / 2]) << (8 * (n / 2)) |
          static_cast<std::uint64_t>(p[n - 1]) << (8 * (n - 1));
  }
  return _mm256_set_m128i(_mm_setzero_si128(), _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low)));
}

// Fails unless the first k bytes of the block `v` (all 32 when k is 32) are
// well-formed UTF-8 as they follow the block `before`, a sequence that runs
// on past the block excepted.
__attribute__((target("avx2"), always_inline)) inline void check_text(__m256i v, __m256i before, unsigned k) {
  if (k < 32) v = utf8_block::keep_first(v, k);
  const __m256i wrong = utf8_block::faults(v, before);
  if (!_mm256_testz_si256(wrong, wrong)) invalid_utf8();
}

// Whether the block whose high bits are `high` ends with bytes from 0x80
// on: a sequence it holds may run on into the next block.
inline bool may_run_on(unsigned high) { return (high >> 29) != 0; }

// escape_chunk_baseline's work 32 bytes at a time, non-ASCII text checked
// a block at a time. Each block is copied ahead, up to the first byte that
// needs an escape (then written) or whole; its bytes before that one are
// checked as UTF-8 as they follow the block before, when they hold
// non-ASCII bytes or that block may have left a sequence open. After an
// escape the block before counts as ASCII, as the escaped byte is.
// Where the bytes of the block `v` stop a run: string_stops, and '<' too
// for an HTML script element.
template <bool HtmlSafe>
__attribute__((target("avx2"), always_inline)) inline unsigned stops_of(__m256i v) {
  unsigned stops = utf8_block::string_stops(v);
  if (HtmlSafe) stops |= static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('<'))));
  return stops;
}

// The byte at p (< end) that stopped a run, escaped; returns the next position.
template <bool HtmlSafe>
inline const Byte *put_stop(const Byte *p, const Byte *end, char *&out) {
  if (HtmlSafe && *p == '<') return put_html_safe(p, end, out);
  put_escape(*p, out);
  return p + 1;
}

template <bool HtmlSafe>
__attribute__((target("avx2"))) char *escape_chunk_avx2(const Byte *p, const Byte *end, char *out) {
  __m256i before = _mm256_setzero_si256();
  unsigned before_high = 0;
  while (end - p >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), v);
    const unsigned stops = stops_of<HtmlSafe>(v);
    const unsigned high = static_cast<unsigned>(_mm256_movemask_epi8(v));
    const unsigned k = stops != 0 ? static_cast<unsigned>(__builtin_ctz(stops)) : 32;
    if ((high & static_cast<unsigned>((std::uint64_t{1} << k) - 1)) != 0 || may_run_on(before_high))
      check_text(v, before, k);
    if (k == 32) {
      before = v;
      before_high = high;
      p += 32;
      out += 32;
      continue;
    }
    out += k;
    p = put_stop<HtmlSafe>(p + k, end, out);
    before = _mm256_setzero_si256();
    before_high = 0;
  }
  // The last bytes, fewer than 32, in blocks padded with zero bytes, which
  // stop a block as control bytes do (and end any sequence left open).
  std::size_t left = static_cast<std::size_t>(end - p);
  if (left == 0) {
    if (may_run_on(before_high)) check_text(_mm256_setzero_si256(), before, 32);
    return out;
  }
  while (left != 0) {
    const __m256i v = load_short(p, left);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), v);
    const unsigned k = static_cast<unsigned>(__builtin_ctz(stops_of<HtmlSafe>(v)));
    const unsigned high = static_cast<unsigned>(_mm256_movemask_epi8(v));
    // Where the stop is the padding, the bytes from it on are zeros already.
    if ((high & ((1u << k) - 1)) != 0 || may_run_on(before_high)) check_text(v, before, k >= left ? 32 : k);
    if (k >= left) return out + left;
    out += k;
    p = put_stop<HtmlSafe>(p + k, end, out);
    left = static_cast<std::size_t>(end - p);
    before = _mm256_setzero_si256();
    before_high = 0;
  }
  return out;
}

const StringEscaper json_escaper{has_avx2() ? escape_chunk_avx2<false> : escape_chunk_baseline<false>};
const StringEscaper html_safe_escaper{has_avx2() ? escape_chunk_avx2<true> : escape_chunk_baseline<true>};

#else

const StringEscaper json_escaper{escape_chunk_baseline<false>};
const StringEscaper html_safe_escaper{escape_chunk_baseline<true>};

#endif

// The length of the first piece of a long string, at most chunk_bytes: it
// ends where a character does, unless the bytes there are not UTF-8
// anyway (four continuation bytes in a row), which the check then finds;
// and not at a '<', which is escaped together with the byte after it.
std::size_t piece_length(const Byte *p, std::size_t remaining) {
  if (remaining <= chunk_bytes) return remaining;
  std::size_t n = chunk_bytes;
  for (int back = 0; back < 3 && is_continuation(p[n]); ++back) --n;
  if (p[n - 1] == '<') --n;
  return n;
}

}  // namespace

StringEscaper string_escaper(bool html_safe) { return html_safe ? html_safe_escaper : json_escaper; }

char *escape_json_string_into(std::string_view bytes, char *out, StringEscaper escaper) {
  const Byte *p = reinterpret_cast<const Byte *>(bytes.data());
  *out = '"';
  char *stop = escaper.chunk(p, p + bytes.size(), out + 1);
  *stop++ = '"';
  return stop;
}

void escape_json_string(OutputSink &sink, std::string_view bytes, void (*check)(), StringEscaper escaper) {
  if (bytes.size() <= chunk_bytes) {
    // Most strings: one room for the quotes and every escape they can need.
    char *out = sink.room(escaped_room(bytes.size()));
    sink.commit(static_cast<std::size_t>(escape_json_string_into(bytes, out, escaper) - out));
    return;
  }
  const Byte *p = reinterpret_cast<const Byte *>(bytes.data());
  const Byte *const end = p + bytes.size();
  sink.put('"');
  std::size_t since_check = 0;
  while (p < end) {
    const std::size_t n = piece_length(p, static_cast<std::size_t>(end - p));
    char *out = sink.room(escaped_room(n));
    char *stop = escaper.chunk(p, p + n, out);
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

void append_json_text(OutputSink &sink, std::string_view text, bool html_safe, void (*check)()) {
  if (!html_safe) {
    sink.append(text);
    return;
  }
  const char *p = text.data();
  const char *const end = p + text.size();
  std::size_t since_check = 0;
  while (p < end) {
    const char *stop = static_cast<const char *>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
    if (stop == nullptr) stop = end;
    sink.append(p, static_cast<std::size_t>(stop - p));
    since_check += static_cast<std::size_t>(stop - p);
    if (stop == end) break;
    char *out = sink.room(7);
    char *last = out;
    p = reinterpret_cast<const char *>(
        put_html_safe(reinterpret_cast<const Byte *>(stop), reinterpret_cast<const Byte *>(end), last));
    sink.commit(static_cast<std::size_t>(last - out));
    if (++since_check >= escape_check_stride) {
      since_check = 0;
      check();
    }
  }
}

}  // namespace quillet
