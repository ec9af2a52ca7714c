// The JSON grammar, written once over any input source.
//
// `Grammar<Source>` reads strict JSON (RFC 8259, at most 256 open containers)
// into the document model in one pass, without recursion: an explicit frame
// stack tracks open containers, finished values wait on a value stack, and a
// container's children are moved into the arena as one block when it closes.
//
// A Source provides the bytes. The text source is one buffer followed by a
// zero byte; the file window refills between values. Each Source has:
//   bool copies_strings() const;   // strings must not point at the input
//   bool more(const Byte *&p, const Byte *&end);  // p == end: fetch more bytes?
//   void before_value(const Byte *&p, const Byte *&end);  // may refill
//   void after_value(const Byte *&p, const Byte *&end);   // may refill
//   bool at_eof() const;
// Every buffer a Source hands out has a zero byte at `end`, so scanners stop
// there without a bounds test in their inner loops.
#pragma once

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "read/document.h"

namespace quillet {

// Buffers one parse needs, kept by the caller so that repeated parses (one
// per record) reuse their capacity.
struct ParseScratch {
  std::vector<JsonValue> values;    // finished values of open containers
  std::string decoded;              // the string being unescaped
  std::vector<std::uint32_t> slots; // key hash table for repeated-key checks
};

constexpr unsigned max_json_depth = 256;

using Byte = unsigned char;

namespace grammar_detail {

inline bool is_space(unsigned char c) {
  // One test against a bit set of the four whitespace bytes.
  return c <= ' ' && ((std::uint64_t{1} << c) & ((1ull << ' ') | (1ull << '\n') | (1ull << '\r') | (1ull << '\t')));
}

inline bool is_digit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10; }

inline int hex_value(unsigned char c) {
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

inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at p (first byte >= 0x80), or 0.
// Reads stop at the first bad byte, so the zero byte at `end` is never
// passed.
inline int utf8_sequence(const Byte *p) {
  unsigned char c = p[0];
  if (c < 0xC2) return 0;
  if (c < 0xE0) return is_continuation(p[1]) ? 2 : 0;
  if (c < 0xF0) {
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    if (p[1] < lo || p[1] > hi) return 0;
    return is_continuation(p[2]) ? 3 : 0;
  }
  if (c < 0xF5) {
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    if (p[1] < lo || p[1] > hi) return 0;
    return is_continuation(p[2]) && is_continuation(p[3]) ? 4 : 0;
  }
  return 0;
}

// utf8_sequence for a position with at least four readable bytes: two- and
// three-byte sequences, the common ones, are checked with one load.
inline int utf8_sequence_fast(const unsigned char *p) {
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

inline std::uint64_t load8(const Byte *p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The value of eight ASCII digits (little-endian load), in three multiplies
// rather than a chain of eight.
inline std::uint64_t eight_digit_value(std::uint64_t v) {
  v -= 0x3030303030303030ull;
  v = v * 10 + (v >> 8);
  const std::uint64_t mask = 0x000000FF000000FFull;
  return (((v & mask) * 0x000F424000000064ull) + (((v >> 16) & mask) * 0x0000271000000001ull)) >> 32;
}

constexpr std::uint64_t powers_of_ten[] = {1,      10,      100,      1000,      10000,
                                            100000, 1000000, 10000000, 100000000};

// Advances p over a run of digits, folding them into `mantissa` (which
// wraps when there are more than 19; callers count digits to know). Runs
// are taken eight bytes at a time, the last partial group included, so a
// number costs no branch per digit.
template <bool Accumulate>
inline const Byte *scan_digits(const Byte *p, const Byte *end, std::uint64_t &mantissa) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  while (end - p >= 8) {
    std::uint64_t v = load8(p);
    // High bit set in every byte that is not a digit.
    std::uint64_t offsets = v ^ 0x3030303030303030ull;
    std::uint64_t other = (((offsets & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | offsets) &
                          0x8080808080808080ull;
    if (other == 0) {
      if constexpr (Accumulate) mantissa = mantissa * 100000000u + eight_digit_value(v);
      p += 8;
      continue;
    }
    unsigned n = static_cast<unsigned>(__builtin_ctzll(other)) / 8;
    if (n != 0) {
      if constexpr (Accumulate) {
        // The n digits become the low end of an eight-digit group padded
        // with leading zeros.
        std::uint64_t group = (v << (8 * (8 - n))) | (0x3030303030303030ull >> (8 * n));
        mantissa = mantissa * powers_of_ten[n] + eight_digit_value(group);
      }
      p += n;
    }
    return p;
  }
#endif
  while (is_digit(*p)) {
    if constexpr (Accumulate) mantissa = mantissa * 10 + (*p - '0');
    ++p;
  }
  return p;
}

constexpr double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The 128 leading bits of 5^q for q from -27 to 27, computed at compile
// time: exact for q >= 0 (5^27 fits 64 bits), and the truncated quotient
// 2^k / 5^-q plus one for q < 0, k chosen to give 128 bits.
struct PowerOfFive {
  std::uint64_t high, low;
};

constexpr int smallest_fast_power = -27;
constexpr int largest_fast_power = 27;

constexpr PowerOfFive power_of_five(int q) {
  unsigned __int128 value = 0;
  if (q >= 0) {
    unsigned __int128 five = 1;
    for (int i = 0; i < q; ++i) five *= 5;
    while (!(five >> 127)) five <<= 1;
    value = five;
  } else {
    std::uint64_t divisor = 1;
    for (int i = 0; i < -q; ++i) divisor *= 5;
    int z = 0;
    while ((std::uint64_t{1} << z) < divisor) ++z;
    // Long division of 2^(z + 127) by the divisor, one bit at a time.
    std::uint64_t rest = 0;
    for (int bit = z + 127; bit >= 0; --bit) {
      rest = (rest << 1) | (bit == z + 127 ? 1 : 0);
      value <<= 1;
      if (rest >= divisor) {
        rest -= divisor;
        value |= 1;
      }
    }
    value += 1;
  }
  return {static_cast<std::uint64_t>(value >> 64), static_cast<std::uint64_t>(value)};
}

struct PowerOfFiveTable {
  PowerOfFive entry[largest_fast_power - smallest_fast_power + 1];
  constexpr PowerOfFiveTable() : entry() {
    for (int q = smallest_fast_power; q <= largest_fast_power; ++q)
      entry[q - smallest_fast_power] = power_of_five(q);
  }
};

inline constexpr PowerOfFiveTable powers_of_five{};

// w times ten to q, correctly rounded, for 1 <= w < 10^19 and q from -27
// to 27 (results far inside the normal range): one or two 64 by 64 bit
// products with a truncated power of five, after Eisel and Lemire, whose
// analysis shows the two products always decide the rounding for mantissas
// of at most 19 digits.
inline double scaled_decimal(std::uint64_t w, long q) {
  const PowerOfFive &power = powers_of_five.entry[q - smallest_fast_power];
  int lz = __builtin_clzll(w);
  w <<= lz;
  unsigned __int128 first = static_cast<unsigned __int128>(w) * power.high;
  std::uint64_t high = static_cast<std::uint64_t>(first >> 64);
  std::uint64_t low = static_cast<std::uint64_t>(first);
  if ((high & 0x1FF) == 0x1FF) {
    unsigned __int128 second = static_cast<unsigned __int128>(w) * power.low;
    std::uint64_t carry = static_cast<std::uint64_t>(second >> 64);
    low += carry;
    if (carry > low) ++high;
  }
  int upper = static_cast<int>(high >> 63);
  int shift = upper + 9;
  std::uint64_t mantissa = high >> shift;
  // floor(log2(10^q)) + 63, plus the exponent bias
  long exponent = ((((152170 + 65536) * q) >> 16) + 63) + upper - lz + 1023;
  if (low <= 1 && q >= -4 && q <= 23 && (mantissa & 3) == 1 && (mantissa << shift) == high)
    mantissa &= ~std::uint64_t{1};  // exactly halfway: round to even, down
  mantissa += mantissa & 1;
  mantissa >>= 1;
  if (mantissa >= (std::uint64_t{2} << 52)) {
    mantissa = std::uint64_t{1} << 52;
    ++exponent;
  }
  mantissa &= ~(std::uint64_t{1} << 52);
  std::uint64_t bits = mantissa | (static_cast<std::uint64_t>(exponent) << 52);
  double out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}

std::uint64_t hash_key(const char *s, std::size_t n);

// Keeps one member per key: at the position of its first appearance, with
// the value of its last. `members` points at `count` key/value pairs.
// Returns the number of members left.
std::size_t merge_repeated_keys(JsonValue *members, std::size_t count,
                                std::vector<std::uint32_t> &slots);

}  // namespace grammar_detail

// With `Build` false the grammar only validates: it keeps no values, decodes
// no strings and converts a number only when it may be out of range.
template <class Source, bool Build = true>
class Grammar {
 public:
  Grammar(Source &source, Arena &arena, ParseScratch &scratch)
      : source_(source), arena_(arena), scratch_(scratch) {}

  // Reads one value starting at `text`. On success stores it in `out`,
  // leaves `text` just after it and returns true; on a syntax error returns
  // false.
  bool parse(const Byte *&text, const Byte *&text_end, JsonValue &out) {
    using namespace grammar_detail;
    p_ = text;
    end_ = text_end;
    std::vector<JsonValue> &values = scratch_.values;
    values.clear();
    struct Frame {
      std::size_t base;
      bool object;
    } frames[max_json_depth];
    unsigned depth = 0;
    bool ok = false;

    if (!skip_space()) goto done;
    began_ = true;
  value:
    source_.before_value(p_, end_);
    // Strings are the most common value; testing for them first spares
    // most values the jump table.
    if (*p_ == '"') {
      if (!read_string()) goto done;
      goto after_value;
    }
    switch (*p_) {
      case '{':
      case '[': {
        const bool object = *p_ == '{';
        if (depth == max_json_depth) goto done;
        frames[depth++] = {values.size(), object};
        ++p_;
        if (!skip_space()) goto done;
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          close_container(frames[--depth].base, object);
          goto after_value;
        }
        if (object) goto member;
        goto value;
      }
      case 't':
        if (!read_literal("true", 4)) goto done;
        push_boolean(true);
        goto after_value;
      case 'f':
        if (!read_literal("false", 5)) goto done;
        push_boolean(false);
        goto after_value;
      case 'n':
        if (!read_literal("null", 4)) goto done;
        if constexpr (Build) push_value(JsonKind::null);
        goto after_value;
      default:
        if (!read_number()) goto done;
        goto after_value;
    }

  member:
    source_.before_value(p_, end_);
    if (*p_ != '"' || !read_string()) goto done;
    if (!skip_space() || *p_ != ':') goto done;
    ++p_;
    if (!skip_space()) goto done;
    goto value;

  after_value:
    if (depth == 0) {
      ok = true;
      goto done;
    }
    source_.after_value(p_, end_);
    if (!skip_space()) goto done;
    {
      const bool object = frames[depth - 1].object;
      if (*p_ == ',') {
        ++p_;
        if (!skip_space()) goto done;
        if (object) goto member;
        goto value;
      }
      if (*p_ != (object ? '}' : ']')) goto done;
      ++p_;
      close_container(frames[--depth].base, object);
      goto after_value;
    }

  done:
    text = p_;
    text_end = end_;
    if constexpr (Build) {
      if (ok) out = values.back();
    }
    return ok;
  }

  // Whether anything but whitespace was met: a failed parse that never
  // began found no value at all.
  bool began() const { return began_; }

 private:

  // Skips whitespace, fetching more input at the end of the buffer; false
  // when the input ends.
  bool skip_space() {
    p_ = grammar_detail::skip_space_run(p_, end_);
    return p_ != end_ || skip_space_after_refill();
  }

  // The rare part of skip_space, kept out of line so the common part stays
  // small enough to inline everywhere.
  __attribute__((noinline)) bool skip_space_after_refill() {
    while (source_.more(p_, end_)) {
      p_ = grammar_detail::skip_space_run(p_, end_);
      if (p_ != end_) return true;
    }
    return false;
  }

  bool read_literal(const char *word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  // Values are filled in where they stand on the value stack: one built
  // aside and copied in whole makes the 16-byte copy wait on the separate
  // stores of its fields (a store-forwarding stall on every value).
  JsonValue &push_value(JsonKind kind) {
    JsonValue &v = scratch_.values.emplace_back();
    v.kind = kind;
    return v;
  }

  void push_boolean(bool truth) {
    if constexpr (Build) push_value(JsonKind::boolean).truth = truth;
  }

  // The token readers are inlined into the dispatch loop, which keeps the
  // read position in a register across them.
  __attribute__((always_inline)) bool read_number() {
    using namespace grammar_detail;
    const Byte *p = p_;
    const Byte *start = p;
    bool negative = *p == '-';
    if (negative) ++p;
    // Digits are gathered without bounds tests; a count above 19 means the
    // mantissa wrapped, and those numbers take the slow path.
    std::uint64_t mantissa = 0;
    const Byte *int_start = p;
    p = scan_digits<Build>(p, end_, mantissa);
    std::size_t int_digits = static_cast<std::size_t>(p - int_start);
    if (int_digits == 0 || (int_digits > 1 && *int_start == '0')) return false;
    std::size_t frac_digits = 0;
    std::size_t significant = int_digits;
    if (*p == '.') {
      const Byte *frac_start = ++p;
      p = scan_digits<Build>(p, end_, mantissa);
      frac_digits = static_cast<std::size_t>(p - frac_start);
      if (frac_digits == 0) return false;
      significant += frac_digits;
      if (significant > 19) {
        // Leading zeros ("0.000123") carry no significance.
        const Byte *q = int_start;
        while (q < p && (*q == '0' || *q == '.')) ++q;
        significant = static_cast<std::size_t>(p - q) - (q < frac_start ? 1 : 0);
      }
    }
    bool exponent_negative = false;
    long exponent = 0;
    if ((*p | 0x20) == 'e') {
      ++p;
      if (*p == '+' || *p == '-') exponent_negative = *p++ == '-';
      if (!is_digit(*p)) return false;
      do {
        if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        ++p;
      } while (is_digit(*p));
    }
    // A number may not touch the end of a buffer that could continue: the
    // window cannot tell whether its digits go on beyond it.
    if (p == end_ && !source_.at_eof()) return false;
    p_ = p;

    long scale = (exponent_negative ? -exponent : exponent) - static_cast<long>(frac_digits);
    if constexpr (!Build) {
      // Only doubles far from 1 can overflow or vanish; the rest are valid
      // whatever their digits.
      const long digits = static_cast<long>(int_digits + frac_digits);
      if (scale >= -300 && scale + digits <= 300) return true;
      // So far from 1 that no integer holds it: the double conversion says.
      double unused;
      auto result = std::from_chars(reinterpret_cast<const char *>(start),
                                    reinterpret_cast<const char *>(p), unused);
      return result.ec == std::errc();
    }
    if (frac_digits == 0 && !exponent_negative && int_digits <= 19) {
      // Integer spelling: digits times ten to the exponent, if it fits.
      std::uint64_t magnitude = mantissa;
      bool fits = true;
      if (magnitude != 0)
        for (long e = 0; e < exponent && fits; ++e) fits = !__builtin_mul_overflow(magnitude, 10u, &magnitude);
      const std::uint64_t limit = (std::uint64_t{1} << 63) - (negative ? 0 : 1);
      if (fits && magnitude <= limit) {
        push_value(JsonKind::integer).integer =
            negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
        return true;
      }
    }
    double real;
    if (significant <= 19 && mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
      // Both the mantissa and the power of ten are exact doubles, so one
      // correctly rounded operation gives the correctly rounded value.
      double m = static_cast<double>(mantissa);
      real = scale < 0 ? m / exact_powers[-scale] : m * exact_powers[scale];
      if (negative) real = -real;
    } else if (significant <= 19 && mantissa != 0 && scale >= smallest_fast_power &&
               scale <= largest_fast_power) {
      real = scaled_decimal(mantissa, scale);
      if (negative) real = -real;
    } else {
      // Overflow to infinity and non-zero values that round to zero come
      // back as errors; both make the text invalid. Subnormals are fine.
      auto result = std::from_chars(reinterpret_cast<const char *>(start),
                                    reinterpret_cast<const char *>(p), real);
      if (result.ec != std::errc()) return false;
    }
    push_value(JsonKind::real).real = real;
    return true;
  }

  // Reads a string at p_ (on its opening quote) and pushes it.
  __attribute__((always_inline)) bool read_string() {
    using namespace grammar_detail;
    const Byte *p = p_;
    const Byte *start = ++p;
    const Byte *run = start;  // first byte not yet copied to `decoded`
    bool escaped = false;
    std::string &decoded = scratch_.decoded;
    for (;;) {
      p = skip_plain(p, end_);
      unsigned char c = *p;
      if (c == '"') break;
      if (c >= 0x80) {
        // Non-ASCII text comes in runs; stay here until the run ends.
        do {
          int n = end_ - p >= 4 ? utf8_sequence_fast(p) : utf8_sequence(p);
          if (n == 0) return false;
          p += n;
        } while (*p >= 0x80);
        continue;
      }
      if (c != '\\') return false;  // a control byte, or the end of the input
      if (!escaped) {
        escaped = true;
        decoded.clear();
      }
      if constexpr (Build) decoded.append(reinterpret_cast<const char *>(run), p - run);
      char plain;
      switch (p[1]) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          if (end_ - p < 6) return false;
          long cp = hex4(p + 2);
          if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p < 12 || p[6] != '\\' || p[7] != 'u') return false;
            long low = hex4(p + 8);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
          }
          if constexpr (Build) put_utf8(decoded, static_cast<unsigned long>(cp));
          p += 6;
          run = p;
          continue;
        }
        default: return false;
      }
      if constexpr (Build) decoded.push_back(plain);
      p += 2;
      run = p;
    }
    if constexpr (!Build) {
      p_ = p + 1;
      return true;
    }
    std::size_t length;
    const char *bytes;
    if (escaped) {
      decoded.append(reinterpret_cast<const char *>(run), p - run);
      bytes = decoded.data();
      length = decoded.size();
    } else {
      bytes = reinterpret_cast<const char *>(start);
      length = static_cast<std::size_t>(p - start);
    }
    if (length > UINT32_MAX) throw std::length_error("JSON string is too long for R");
    if (escaped || source_.copies_strings()) {
      char *copy = static_cast<char *>(arena_.allocate(length == 0 ? 1 : length));
      std::memcpy(copy, bytes, length);
      bytes = copy;
    }
    p_ = p + 1;
    JsonValue &v = push_value(JsonKind::string);
    v.size = static_cast<std::uint32_t>(length);
    v.chars = bytes;
    return true;
  }

  // Moves the children above `base` into the arena as the container's block.
  void close_container(std::size_t base, bool object) {
    if constexpr (!Build) return;
    std::vector<JsonValue> &values = scratch_.values;
    std::size_t count = values.size() - base;
    if (object) {
      count = grammar_detail::merge_repeated_keys(values.data() + base, count / 2, scratch_.slots);
      if (count > UINT32_MAX) throw std::length_error("ordered_small_map capacity overflow");
    } else if (count > UINT32_MAX) {
      throw std::length_error("JSON array is too large for R");
    }
    std::size_t cells = object ? 2 * count : count;
    const JsonValue *elements = nullptr;
    if (cells != 0) {
      void *block = arena_.allocate(cells * sizeof(JsonValue));
      std::memcpy(block, values.data() + base, cells * sizeof(JsonValue));
      elements = static_cast<const JsonValue *>(block);
    }
    values.resize(base);
    JsonValue &container = push_value(object ? JsonKind::object : JsonKind::array);
    container.size = static_cast<std::uint32_t>(count);
    container.elements = elements;
  }

  Source &source_;
  Arena &arena_;
  ParseScratch &scratch_;
  const Byte *p_ = nullptr;
  const Byte *end_ = nullptr;
  bool began_ = false;
};

// The source for a text held whole in memory, followed by a zero byte.
class TextSource {
 public:
  static constexpr bool copies_strings() { return false; }
  bool more(const Byte *&, const Byte *&) { return false; }
  void before_value(const Byte *&, const Byte *&) {}
  void after_value(const Byte *&, const Byte *&) {}
  bool at_eof() const { return true; }
};

// Parses `text` (followed by a readable zero byte) as one value with nothing
// but whitespace after it. Strings may point into `text`.
bool parse_text(std::string_view text, Arena &arena, ParseScratch &scratch, JsonValue &out);

// Whether `text` (followed by a readable zero byte) is one valid value, as
// `parse_text` would decide, without building it.
bool is_valid_text(std::string_view text);

}  // namespace quillet
