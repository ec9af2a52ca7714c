// Reading one JSON number token: its syntax and its value.
//
// The digits are folded into a 64-bit mantissa eight at a time while the
// syntax is checked. An integer spelling that fits 64 bits becomes an
// integer; anything else becomes the correctly rounded double, by the
// cheapest of three routes: one exact operation when the mantissa and the
// power of ten are both exact doubles, two 64 by 64 bit products with a
// truncated power of five for mantissas of at most 19 digits and scales
// within 27, and std::from_chars for the rest. The parser is the only caller;
// this header includes no R header, so the native tools build it too.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/wide_multiply.h"
#include "read/bytes.h"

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
  std::int64_t integer = 0;
  double real = 0;
};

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
  if ((*p | 0x20) == 'e') {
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
    const std::uint64_t limit = (std::uint64_t{1} << 63) - (negative ? 0 : 1);
    if (fits && magnitude <= limit) {
      out.is_integer = true;
      out.integer = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
      position = p;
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
    // back as errors.
    auto result = std::from_chars(reinterpret_cast<const char *>(start),
                                  reinterpret_cast<const char *>(p), real);
    if (result.ec != std::errc()) return false;
  }
  out.is_integer = false;
  out.real = real;
  position = p;
  return true;
}

}  // namespace quillet
