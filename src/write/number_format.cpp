// Number text for the writer. std::to_chars supplies every digit of a double
// (correctly rounded and blind to the locale); integer arithmetic lays the
// digits out and writes the integers and the rounded decimals.
#include "write/number_format.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace quillet {

// The fixed decimals are worked out in IEEE double arithmetic, each step
// rounded to double.
static_assert(std::numeric_limits<double>::is_iec559, "doubles must be IEEE 754 binary64");
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must not carry excess precision");

namespace {

constexpr char digit_pairs[] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

// Exact in double, so (a - N) * 10^D is one correctly rounded product.
constexpr double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr std::uint32_t integer_powers_of_ten[] = {1,      10,      100,      1000,      10000,
                                                   100000, 1000000, 10000000, 100000000, 1000000000};
constexpr int max_fixed_decimals = 9;

// The window of the fixed-decimals path, both ends excluded. Numbers at or
// below its floor take the %g form, which keeps their leading digits where
// a few decimals would round them to zero; from its ceiling on, the integer
// part would no longer fit an int.
constexpr double fixed_lower = 0.00001;
constexpr double fixed_upper = 2147483647.0;

// %g never needs more than 17 digits to tell doubles apart.
constexpr int max_rounded_precision = 17;
constexpr int max_significant = 15;

inline int decimal_length(std::uint32_t v) {
  // ~log10 from the bit length, corrected by one comparison; `v | 1` makes
  // zero one digit long.
  int guess = ((32 - __builtin_clz(v | 1)) * 1233) >> 12;
  return guess + ((v | 1) >= integer_powers_of_ten[guess]);
}

// The eight decimal digits of v (< 10^8), zero-padded, one per byte with the
// first digit in the lowest byte, as values 0-9. The divisions run on all
// lanes of the word at once (two 32-bit, then four 16-bit lanes); the text is
// then written with one store instead of a division and a store per digit.
inline std::uint64_t eight_digit_values(std::uint32_t v) {
  std::uint64_t merged = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  std::uint64_t hundreds = ((merged * 10486) >> 20) & 0x0000007f0000007fULL;
  merged = hundreds | ((merged - hundreds * 100) << 16);
  std::uint64_t tens = ((merged * 103) >> 10) & 0x000f000f000f000fULL;
  return tens | ((merged - tens * 10) << 8);
}

// The same for v < 10^4 in the four low bytes, one stage shorter.
inline std::uint64_t four_digit_values(std::uint32_t v) {
  std::uint64_t hundreds = (v * 10486) >> 20;
  std::uint64_t merged = hundreds | ((v - hundreds * 100) << 16);
  std::uint64_t tens = ((merged * 103) >> 10) & 0x000f000fULL;
  return tens | ((merged - tens * 10) << 8);
}

constexpr std::uint64_t ascii_zeros = 0x3030303030303030ULL;

// Stores the eight bytes of `word`, lowest first.
void store8(char *p, std::uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  std::memcpy(p, &word, 8);
}

// Significant digits among the leading bytes of a word of digit values,
// which must not be zero: the bytes after the last nonzero one don't count.
int leading_digits(std::uint64_t values) { return 8 - (__builtin_clzll(values) >> 3); }

inline char *write_unsigned(char *p, std::uint32_t v) {
  if (v >= 100000000) {
    std::uint32_t high = v / 100000000;
    v -= high * 100000000;
    bool two = high >= 10;
    // A single leading digit is the second half of its pair.
    std::memcpy(p, digit_pairs + 2 * high + !two, 2);
    p += 1 + two;
    store8(p, eight_digit_values(v) + ascii_zeros);
    return p + 8;
  }
  int length = decimal_length(v);
  store8(p, (eight_digit_values(v) + ascii_zeros) >> (8 * (8 - length)));
  return p + length;
}

// The nearest integer to t (0 <= t < 2^32), ties to even, worked out on
// the bits of t: adding just under half of the last integer bit's weight,
// and one more when the integer is odd, carries into that bit exactly when
// the bits shifted out reach half, or are half and the integer is odd.
// No floating-point operation follows, so a compiler contracting
// floating-point expressions cannot fuse the product that makes t with the
// rounding into one multiply-add that skips rounding the product.
// Below 2^-10 the shift is held at 63, which rounds every such t to zero.
std::uint32_t round_half_even(double t) {
  std::uint64_t bits;
  std::memcpy(&bits, &t, sizeof bits);
  int shift = 1075 - static_cast<int>(bits >> 52);
  shift = shift < 63 ? shift : 63;
  std::uint64_t mantissa = (bits & 0x000fffffffffffffULL) | 0x0010000000000000ULL;
  std::uint64_t odd = (mantissa >> shift) & 1;
  std::uint64_t half = std::uint64_t{1} << (shift - 1);
  return static_cast<std::uint32_t>((mantissa + (half - 1) + odd) >> shift);
}

// Rounds |x| to `decimals` places (at most max_fixed_decimals) for
// fixed_lower < |x| < fixed_upper: the fraction is scaled in double
// arithmetic, (|x| - N) * 10^D, and that product rounded half to even, so a
// decimal like 2.675, stored a little below, goes down. A rounding up to
// 10^D carries into N. With no decimals the product is the fraction itself,
// and rounding it and then N on a remaining tie, half to even, is rounding
// |x| half to even.
std::size_t format_fixed(double x, int decimals, char *out) {
  double a = std::fabs(x);
  char *p = out;
  *p = '-';
  p += x < 0;
  if (decimals == 0) return static_cast<std::size_t>(write_unsigned(p, round_half_even(a)) - out);

  std::uint32_t whole = static_cast<std::uint32_t>(a);
  std::uint32_t fraction = round_half_even((a - whole) * powers_of_ten[decimals]);
  bool carry = fraction == integer_powers_of_ten[decimals];
  whole += carry;
  fraction = carry ? 0 : fraction;

  // The decimals' digits are worked out before the integer part is
  // written, so that the two conversions can overlap: the D digits of the
  // fraction in the low bytes of `values`, behind a first one for nine.
  std::uint32_t first = 0;
  std::uint64_t values;
  if (decimals <= 4) {
    values = four_digit_values(fraction) >> (8 * (4 - decimals));
  } else if (decimals < 9) {
    values = eight_digit_values(fraction) >> (8 * (8 - decimals));
  } else {
    first = fraction / 100000000;
    values = eight_digit_values(fraction - first * 100000000);
  }
  p = write_unsigned(p, whole);

  // The decimals, their trailing zeros dropped; with a zero fraction not
  // even the point counts.
  p[0] = '.';
  int length;
  if (decimals < 9) {
    store8(p + 1, values + ascii_zeros);
    length = leading_digits(values | 1);
  } else {
    p[1] = static_cast<char>('0' + first);
    store8(p + 2, values + ascii_zeros);
    length = values != 0 ? 1 + leading_digits(values) : 1;
  }
  p += fraction != 0 ? 1 + length : 0;
  return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t format_double(double x, int digits, bool significant, char *out) {
  if (digits == no_rounding) return format_shortest(x, out);
  if (significant) return format_general(x, digits < max_significant ? digits : max_significant, out);

  double a = std::fabs(x);
  if (digits <= max_fixed_decimals && a > fixed_lower && a < fixed_upper)
    return format_fixed(x, digits, out);

  // Enough significant digits for `digits` decimals after the integer
  // digits, within what a double can tell apart.
  int integer_digits = 1;
  if (x != 0) {
    double e = std::ceil(std::log10(a));
    if (e > 1) integer_digits = static_cast<int>(e);
  }
  int precision = digits > max_rounded_precision - integer_digits ? max_rounded_precision
                                                                   : digits + integer_digits;
  return format_general(x, precision, out);
}

std::size_t format_shortest(double x, char *out) {
  double a = std::fabs(x);
  // Plain notation covers the doubles whose shortest decimal has exponent
  // -4 to 15: from the double nearest 0.0001 (a little above it; the one
  // below reads as 9.999999999999999E-5) to the last one below 1E16 (which
  // is itself a double, so no other reads as it). There std::to_chars'
  // shortest fixed text is the text: fewer characters are fewer significant
  // digits, and below 1E16 doubles are at most 2 apart, so an integer's
  // every digit is also its shortest.
  if ((a >= 0.0001 && a < 1e16) || a == 0)
    return static_cast<std::size_t>(
        std::to_chars(out, out + number_text_capacity, x, std::chars_format::fixed).ptr - out);

  // Elsewhere the scientific text needs only its exponent rewritten:
  // "e+16" as "E16", "e-05" as "E-5", "e-324" as "E-324".
  char *end = std::to_chars(out, out + number_text_capacity, x, std::chars_format::scientific).ptr;
  char *mark = end[-4] == 'e' ? end - 4 : end - 5;
  char *p = mark;
  *p++ = 'E';
  if (mark[1] == '-') ++p;
  // Only a two-digit exponent starts with a zero.
  const char *digits = mark + 2;
  digits += *digits == '0';
  std::size_t length = static_cast<std::size_t>(end - digits);
  std::memmove(p, digits, length);
  return static_cast<std::size_t>(p + length - out);
}

std::size_t format_general(double x, int precision, char *out) {
  if (precision < 0)
    precision = 6;
  else if (precision == 0)
    precision = 1;
  else if (precision > max_general_precision)
    precision = max_general_precision;
  const char *end =
      std::to_chars(out, out + number_text_capacity, x, std::chars_format::general, precision).ptr;
  return static_cast<std::size_t>(end - out);
}

std::size_t format_integer(int x, char *out) {
  std::uint32_t magnitude = static_cast<std::uint32_t>(x);
  if (x < 0) magnitude = 0u - magnitude;
  char *p = out;
  *p = '-';
  p += x < 0;
  return static_cast<std::size_t>(write_unsigned(p, magnitude) - out);
}

bool lacks_decimal_mark(const char *text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    char c = text[i];
    if ((c < '0' || c > '9') && c != '-') return false;
  }
  return true;
}

}  // namespace quillet
