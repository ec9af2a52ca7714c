// Reading one JSON number token: its syntax and its value.
//
// The common spellings are read from one look at the 32 bytes after the
// sign: an integer of at most 19 digits, or a decimal fraction of at most 16
// digits after at most three integer digits, without exponent. A mask of
// the digits gives the token's end at once; the integer is valued in groups
// of eight, the fraction by multiply-adds on sixteen bytes at once. Other
// tokens are read by the general reader, which folds the digits into a
// 64-bit mantissa eight at a time while it checks the syntax. An integer
// spelling that fits 64 bits becomes an integer; anything else becomes the
// correctly rounded double (an integer beyond 2^53 keeping its token too), by the cheapest of three routes: one exact
// operation when the mantissa and the power of ten are both exact doubles,
// two 64 by 64 bit products with a truncated power of five for mantissas of
// at most 19 digits and scales within 27, and std::from_chars for the rest.
// The parser is the only caller; this header includes no R header, so the
// native tools build it too.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/integer_digits.h"
#include "common/wide_multiply.h"
#include "read/parse/bytes.h"

namespace quillet {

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

constexpr std::uint64_t powers_of_ten[] = {1ull,
                                            10ull,
                                            100ull,
                                            1000ull,
                                            10000ull,
                                            100000ull,
                                            1000000ull,
                                            10000000ull,
                                            100000000ull,
                                            1000000000ull,
                                            10000000000ull,
                                            100000000000ull,
                                            1000000000000ull,
                                            10000000000000ull,
                                            100000000000000ull,
                                            1000000000000000ull,
                                            10000000000000000ull,
                                            100000000000000000ull,
                                            1000000000000000000ull,
                                            10000000000000000000ull};

// The value of the first n digits (1 <= n <= 7) of a little-endian group of
// eight bytes: they become the low end of a group padded with leading zeros.
inline std::uint64_t leading_digits_value(std::uint64_t v, unsigned n) {
  return eight_digit_value((v << (8 * (8 - n))) | (0x3030303030303030ull >> (8 * n)));
}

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
      if constexpr (Accumulate) mantissa = mantissa * powers_of_ten[n] + leading_digits_value(v, n);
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
  if (q >= 0) {
    std::uint64_t five = 1;
    for (int i = 0; i < q; ++i) five *= 5;
    while (!(five >> 63)) five <<= 1;
    return {five, 0};
  }
  std::uint64_t divisor = 1;
  for (int i = 0; i < -q; ++i) divisor *= 5;
  int z = 0;
  while ((std::uint64_t{1} << z) < divisor) ++z;
  // Long division of 2^(z + 127) by the divisor, one bit at a time, into
  // the two words of the quotient.
  PowerOfFive value{0, 0};
  std::uint64_t rest = 0;
  for (int bit = z + 127; bit >= 0; --bit) {
    rest = (rest << 1) | (bit == z + 127 ? 1 : 0);
    value.high = (value.high << 1) | (value.low >> 63);
    value.low <<= 1;
    if (rest >= divisor) {
      rest -= divisor;
      value.low |= 1;
    }
  }
  value.low += 1;
  value.high += value.low == 0;
  return value;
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
  const Words128 first = multiply_wide(w, power.high);
  std::uint64_t high = first.high;
  std::uint64_t low = first.low;
  if ((high & 0x1FF) == 0x1FF) {
    std::uint64_t carry = multiply_wide(w, power.low).high;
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

// The value of one number token.
struct Number {
  bool is_integer = false;  // `integer` holds the value; otherwise `real` does
  // Plain digits beyond 64 bits, or another spelling of an integer beyond
  // 2^53 (1e23): `real` holds the value, the token its exact digits.
  bool big_integer = false;
  std::int64_t integer = 0;
  double real = 0;
};

// Stores a magnitude written as an integer, when it fits 64 signed bits.
inline bool integer_value(bool negative, std::uint64_t magnitude, Number &out) {
  const std::uint64_t limit = (std::uint64_t{1} << 63) - (negative ? 0 : 1);
  if (magnitude > limit) return false;
  out.is_integer = true;
  out.integer = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// Stores `mantissa` (all the significant digits, at most 19) times ten to
// `scale` by the two quick routes; false when neither applies.
inline bool decimal_value(bool negative, std::uint64_t mantissa, long scale, Number &out) {
  double real;
  if (mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    // Both the mantissa and the power of ten are exact doubles, so one
    // correctly rounded operation gives the correctly rounded value.
    double m = static_cast<double>(mantissa);
    real = scale < 0 ? m / exact_powers[-scale] : m * exact_powers[scale];
  } else if (mantissa != 0 && scale >= smallest_fast_power && scale <= largest_fast_power) {
    real = scaled_decimal(mantissa, scale);
  } else {
    return false;
  }
  out.is_integer = false;
  out.real = negative ? -real : real;
  return true;
}

#if defined(__SSE2__)

// Bit i set where byte i of the 32 at p is not a digit.
inline std::uint32_t non_digits32(const Byte *p) {
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  __m128i low = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), zero);
  __m128i high = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)), zero);
  // A digit is a byte at most nine above '0', unsigned.
  low = _mm_cmpeq_epi8(_mm_min_epu8(low, nine), low);
  high = _mm_cmpeq_epi8(_mm_min_epu8(high, nine), high);
  const std::uint32_t digits = static_cast<std::uint32_t>(_mm_movemask_epi8(low)) |
                               static_cast<std::uint32_t>(_mm_movemask_epi8(high)) << 16;
  return ~digits;
}

// The value of the n digits at p, 1 <= n <= 8; the bytes after them may be
// anything readable.
inline std::uint64_t few_digits_value(const Byte *p, unsigned n) {
  const std::uint64_t v = load8(p);
  return n == 8 ? eight_digit_value(v) : leading_digits_value(v, n);
}

// The value of the n digits at p, 1 <= n <= 19, from groups of eight that do
// not wait on each other; the bytes after them may be anything readable.
__attribute__((always_inline)) inline std::uint64_t digits_value(const Byte *p, unsigned n) {
  if (n <= 8) return few_digits_value(p, n);
  if (n <= 16) return eight_digit_value(load8(p)) * powers_of_ten[n - 8] + few_digits_value(p + 8, n - 8);
  return (eight_digit_value(load8(p)) * 100000000u + eight_digit_value(load8(p + 8))) * powers_of_ten[n - 16] +
         few_digits_value(p + 16, n - 16);
}

// The first n of the 16 digits at p, n <= 16, followed by 16 - n zeros:
// the value of the n digits times ten to 16 - n. Pairs, then fours, then
// eights are combined by multiply-adds on all lanes at once.
__attribute__((always_inline)) inline std::uint64_t sixteen_digit_value(const Byte *p, unsigned n) {
  const __m128i lanes = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  __m128i digits = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), _mm_set1_epi8('0'));
  digits = _mm_and_si128(digits, _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(n)), lanes));
  const __m128i zero = _mm_setzero_si128();
  const __m128i tens = _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10);
  const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
                                        _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
  const __m128i hundreds = _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100);
  const __m128i fours = _mm_madd_epi16(pairs, hundreds);
  const __m128i ten_thousands = _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000);
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), ten_thousands);
  const std::uint64_t high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
  const std::uint64_t low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
  return high * 100000000u + low;
}

// Bytes a plain number may look at beyond its first: the 32 after the sign.
constexpr std::ptrdiff_t plain_number_reach = 32;

// Reads the token at `position` when it is a plain number: an optional '-',
// then 1 to 19 integer digits, or 1 to 3 integer digits, a point and 1 to
// 16 more; no leading zero, no exponent. False, with nothing moved or
// stored, for anything else (invalid tokens and integers beyond 64 bits
// included), which the general reader then takes. More than
// plain_number_reach bytes must follow `position`.
__attribute__((always_inline)) inline bool read_plain_number(const Byte *&position, Number &out) {
  const Byte *p = position;
  const bool negative = *p == '-';
  p += negative;
  const std::uint32_t others = non_digits32(p);
  if (others == 0) return false;
  const unsigned int_digits = static_cast<unsigned>(__builtin_ctz(others));
  if (int_digits == 0 || int_digits > 19 || (int_digits > 1 && *p == '0')) return false;
  const Byte *after = p + int_digits;
  if (*after != '.') {
    if ((*after | 0x20) == 'e' || !integer_value(negative, digits_value(p, int_digits), out)) return false;
    position = after;
    return true;
  }
  // A fraction is valued as sixteen digits, padded with zeros; a mantissa
  // of at most three integer digits and those sixteen still fits 64 bits.
  if (int_digits > 3) return false;
  const std::uint32_t fraction_end = others >> (int_digits + 1);
  if (fraction_end == 0) return false;
  const unsigned frac_digits = static_cast<unsigned>(__builtin_ctz(fraction_end));
  if (frac_digits == 0 || frac_digits > 16) return false;
  const std::uint64_t mantissa =
      few_digits_value(p, int_digits) * powers_of_ten[16] + sixteen_digit_value(after + 1, frac_digits);
  after += 1 + frac_digits;
  if ((*after | 0x20) == 'e' || !decimal_value(negative, mantissa, -16, out)) return false;
  position = after;
  return true;
}

// Moves `position` past the token there when it is a plain number, for its
// validity alone: an optional '-', digits without a leading zero, then
// perhaps a point and more digits, no exponent, all within the
// plain_number_reach bytes after the sign. At most 31 digits without an
// exponent are always within a double's range. False, with nothing moved,
// for anything else, which the general reader then decides. More than
// plain_number_reach bytes must follow `position`.
__attribute__((always_inline)) inline bool skip_plain_number(const Byte *&position) {
  const Byte *p = position;
  p += *p == '-';
  const std::uint32_t others = non_digits32(p);
  if (others == 0) return false;
  const unsigned int_digits = static_cast<unsigned>(__builtin_ctz(others));
  if (int_digits == 0 || (int_digits > 1 && *p == '0')) return false;
  const Byte *after = p + int_digits;
  if (*after == '.') {
    const std::uint32_t fraction_end = int_digits + 1 < 32 ? others >> (int_digits + 1) : 0;
    if (fraction_end == 0) return false;
    const unsigned frac_digits = static_cast<unsigned>(__builtin_ctz(fraction_end));
    if (frac_digits == 0) return false;
    after += 1 + frac_digits;
  }
  if ((*after | 0x20) == 'e') return false;
  position = after;
  return true;
}

#endif

// Reads the number token at `p` (its '-' or first digit) up to the first
// byte that cannot continue it and moves `p` past it. False, with `p` left
// where it was, when the bytes are no JSON number or name a double out of
// range (one that overflows, or a non-zero value that rounds to zero;
// subnormals are fine). With `Convert` false only validity is decided: the
// digits are not folded and `out` is not written. The grammar inlines it
// into its dispatch loop, which keeps the read position in a register.
template <bool Convert>
__attribute__((always_inline)) inline bool read_number_token(const Byte *&position, const Byte *end,
                                                             Number &out) {
#if defined(__SSE2__)
  if (end - position > plain_number_reach) {
    if constexpr (Convert) {
      if (read_plain_number(position, out)) return true;
    } else {
      if (skip_plain_number(position)) return true;
    }
  }
#endif
  const Byte *p = position;
  const Byte *start = p;
  bool negative = *p == '-';
  if (negative) ++p;
  // Digits are gathered without bounds tests; a count above 19 means the
  // mantissa wrapped, and those numbers take the slow path.
  std::uint64_t mantissa = 0;
  const Byte *int_start = p;
  p = scan_digits<Convert>(p, end, mantissa);
  std::size_t int_digits = static_cast<std::size_t>(p - int_start);
  if (int_digits == 0 || (int_digits > 1 && *int_start == '0')) return false;
  std::size_t frac_digits = 0;
  std::size_t significant = int_digits;
  if (*p == '.') {
    const Byte *frac_start = ++p;
    p = scan_digits<Convert>(p, end, mantissa);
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
  const bool has_exponent = (*p | 0x20) == 'e';
  if (has_exponent) {
    ++p;
    if (*p == '+' || *p == '-') exponent_negative = *p++ == '-';
    if (!is_digit(*p)) return false;
    do {
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
      ++p;
    } while (is_digit(*p));
  }

  long scale = (exponent_negative ? -exponent : exponent) - static_cast<long>(frac_digits);
  if constexpr (!Convert) {
    // Only doubles far from 1 can overflow or vanish; the rest are valid
    // whatever their digits.
    const long digits = static_cast<long>(int_digits + frac_digits);
    if (scale >= -300 && scale + digits <= 300) {
      position = p;
      return true;
    }
    // So far from 1 that no integer holds it: the double conversion says.
    double unused;
    auto result = std::from_chars(reinterpret_cast<const char *>(start),
                                  reinterpret_cast<const char *>(p), unused);
    if (result.ec != std::errc()) return false;
    position = p;
    return true;
  }
  if (frac_digits == 0 && !exponent_negative && int_digits <= 19) {
    // Integer spelling: digits times ten to the exponent, if it fits.
    std::uint64_t magnitude = mantissa;
    bool fits = true;
    if (magnitude != 0)
      for (long e = 0; e < exponent && fits; ++e) fits = !__builtin_mul_overflow(magnitude, 10u, &magnitude);
    if (fits && integer_value(negative, magnitude, out)) {
      position = p;
      return true;
    }
  }
  if (significant > 19 || !decimal_value(negative, mantissa, scale, out)) {
    // Overflow to infinity and non-zero values that round to zero come
    // back as errors.
    double real;
    auto result = std::from_chars(reinterpret_cast<const char *>(start),
                                  reinterpret_cast<const char *>(p), real);
    if (result.ec != std::errc()) return false;
    out.is_integer = false;
    out.real = real;
  }
  // Integers beyond 2^53 keep their token, so that their exact digits are
  // known: plain digits beyond 64 bits always, other spellings (1e23) when
  // their double says they may be one.
  // A value of at least 2^53 with a scale of 0 or more is an integer,
  // beyond 2^53 unless the double is 2^53 itself; the digits decide the
  // rest, which are rare.
  const bool large = out.real >= 0x1p53 || out.real <= -0x1p53;
  out.big_integer = (frac_digits == 0 && !has_exponent) ||
                    (large && ((scale >= 0 && out.real != 0x1p53 && out.real != -0x1p53) ||
                               names_integer_beyond_double(std::string_view(
                                   reinterpret_cast<const char *>(start), static_cast<std::size_t>(p - start)))));
  position = p;
  return true;
}

}  // namespace quillet
