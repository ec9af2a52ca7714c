// Number text for the writer. The shortest digits of a double are worked
// out here in integer arithmetic; std::to_chars supplies the digits of
// "%g" (correctly rounded and blind to the locale); integer arithmetic lays
// the digits out and writes the integers and the rounded decimals.
#include "write/number_format.h"

#include "write/pow10_table.h"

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
// The halves may come ready split: the first four digits' value in the low
// 32 bits of `merged`, the last four's in the high.
inline std::uint64_t eight_digit_values_of_halves(std::uint64_t merged) {
  // Each stage puts the quotient in the low half of a lane and the rest in
  // the high: (x << w) - q (10^j 2^w - 1) is q + (x - 10^j q) 2^w, one
  // multiplication instead of a multiplication, a subtraction and a shift.
  std::uint64_t hundreds = ((merged * 10486) >> 20) & 0x0000007f0000007fULL;
  merged = (merged << 16) - hundreds * (100 * 65536 - 1);
  std::uint64_t tens = ((merged * 103) >> 10) & 0x000f000f000f000fULL;
  return (merged << 8) - tens * (10 * 256 - 1);
}
inline std::uint64_t eight_digit_values(std::uint32_t v) {
  return eight_digit_values_of_halves((v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32));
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

// ---------------------------------------------------------------------------
// Shortest digits, after Giulietti's Schubfach. A double c 2^q reads back
// from any decimal inside its rounding interval, c -/+ 1/2 times 2^q (its
// ends included when c is even, as ties round to even). Scaled by 10^-k,
// with k chosen to make the interval at least 1 and under 10 wide, it holds
// at least one integer and at most one multiple of ten. That multiple, when
// there is one, is the shortest; otherwise the shortest are the integers
// inside, all of one length, and the nearest to the scaled value is floor
// or floor + 1 of it.

// The shortest digits as the floor s of the scaled value (10^15 to
// 10^17 - 1) and the small `delta` (-9 to 10) that turns it into the pick:
// s, s + 1, or the multiple of ten below or above. The digits of s can then
// be worked out while the pick is still being made.
__extension__ typedef unsigned __int128 uint128;

struct Decimal {
  std::uint64_t floor;
  std::uint64_t delta;  // modulo 2^64
  int exponent;         // the value is (floor + delta) 10^exponent
};

// The values are worked out in quarters (4c -/+ 2), rounded to odd: the
// integer part, its low bit set when a fraction remains. Comparisons of
// such a value with an even integer, and its equality to one, come out as
// for the exact value. The quarters are shifted so that the integer part of
// their product with the table entry g starts 4 bits above bit 128; those 4
// bits and the next 64 (bits 64 to 131) decide the fraction, which
// pow10_table.py shows is enough for every double to tell a fraction from
// the table's rounding error. `upper` holds bits 64 to 191 of the product.
inline std::uint64_t rounded_to_odd(uint128 upper) {
  std::uint64_t whole = static_cast<std::uint64_t>(upper >> 64);
  std::uint64_t rest = (whole & 15) | static_cast<std::uint64_t>(upper);
  return (whole >> 4) | (rest | (0 - rest)) >> 63;
}

// All ones when d, read as signed, is negative; else zero.
inline std::uint64_t out_if_negative(std::uint64_t d) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(d) >> 63);
}

// c and q of a finite nonzero double that is not an integer below 2^53.
// `boundary` when c is the first significand of a binade above the lowest:
// its neighbour below is at half the distance, so its interval runs from
// c - 1/4 to c + 1/2.
template <bool boundary>
inline __attribute__((always_inline)) Decimal shortest_decimal(std::uint64_t c, int q) {
  int k = boundary ? pow10::floor_log10_three_quarters_pow2(q) : pow10::floor_log10_pow2(q);
  int shift = q + pow10::floor_log2_pow10(-k) + 5;
  const pow10::Entry &g = pow10::table[-k - pow10::smallest];

  // The value's product, all 192 bits: `low` below bit 64, `upper` above.
  std::uint64_t x = c << (shift + 2);
  uint128 high_part = static_cast<uint128>(x) * g.high;
  uint128 low_part = static_cast<uint128>(x) * g.low;
  std::uint64_t low = static_cast<std::uint64_t>(low_part);
  uint128 upper = high_part + static_cast<std::uint64_t>(low_part >> 64);
  // The ends' products differ from it by exactly g << (shift + 1), two
  // quarters shifted (g << shift for the one quarter below a binade's
  // first significand), so adding and subtracting that replaces two more
  // multiplications with the same bits. (shift + 1 is 5 to 9.)
  int up = shift + 1;
  std::uint64_t step_low = g.low << up;
  uint128 step_upper =
      static_cast<uint128>(g.high >> (64 - up)) << 64 | (g.high << up | g.low >> (64 - up));
  int down = boundary ? shift : up;
  std::uint64_t down_low = g.low << down;
  uint128 down_upper =
      static_cast<uint128>(g.high >> (64 - down)) << 64 | (g.high << down | g.low >> (64 - down));
  std::uint64_t value = rounded_to_odd(upper);
  std::uint64_t low_end = rounded_to_odd(upper - down_upper - (low < down_low));
  std::uint64_t high_end = rounded_to_odd(upper + step_upper + (low + step_low < low));
  // An odd c excludes the ends: 4n is inside from low_end to high_end.
  std::uint64_t open = c & 1;
  low_end += open;
  high_end -= open;

  // The multiple of ten inside, if any; else s or s + 1, whichever is
  // inside, and when both are, the nearer, on a tie the even one. The
  // tests are signs of differences, all ones when a candidate is out (no
  // value here reaches 2^62), and the choices masks: which way they go can't
  // be guessed, and flags or branches would stall.
  std::uint64_t s = static_cast<std::uint64_t>(upper >> 64) >> 6;  // value >> 2, sooner
  std::uint64_t tens = s / 10;
  std::uint64_t below_out = out_if_negative(40 * tens - low_end);
  std::uint64_t above_out = out_if_negative(high_end - 40 * tens - 40);
  std::uint64_t shorter = below_out ^ above_out;  // exactly one inside
  std::uint64_t s_out = out_if_negative(4 * s - low_end);
  std::uint64_t t_out = out_if_negative(high_end - 4 * s - 4);
  // value above the middle, or on it with s odd.
  std::uint64_t t_nearer = out_if_negative(4 * s + 2 - value - (s & 1));
  std::uint64_t pick_t = s_out | (~t_out & t_nearer);
  std::uint64_t delta = ((10 * tens - s + (10 & below_out)) & shorter) | (pick_t & ~shorter & 1);
  return {s, delta, k};
}

constexpr std::uint64_t powers_of_ten64[] = {1ULL,
                                             10ULL,
                                             100ULL,
                                             1000ULL,
                                             10000ULL,
                                             100000ULL,
                                             1000000ULL,
                                             10000000ULL,
                                             100000000ULL,
                                             1000000000ULL,
                                             10000000000ULL,
                                             100000000000ULL,
                                             1000000000000ULL,
                                             10000000000000ULL,
                                             100000000000000ULL,
                                             1000000000000000ULL,
                                             10000000000000000ULL,
                                             100000000000000000ULL};

// Digits of v, 1 <= v < 10^17.
inline int decimal_length64(std::uint64_t v) {
  int guess = ((64 - __builtin_clzll(v)) * 1233) >> 12;
  return guess + (v >= powers_of_ten64[guess]);
}

// "0." and six zeros, the first byte lowest.
constexpr std::uint64_t zero_point_zeros = 0x3030303030302e30ULL;

// Writes the digits of v + delta (v from 10^15 to 10^17 - 1, delta from
// -9 to 10 with v + delta below 10^17) in format_shortest's layout, 10^e
// standing for the digit of v's 10^16 place; returns the end.
//
// v is cut into a digit and four groups of four by divisions that all start
// from v at once; delta, the last thing format_shortest's digits wait for,
// is added only to the last group. The groups give two words of eight
// digits, and with the leading digit seventeen places, the first a zero
// when v has sixteen digits.
inline __attribute__((always_inline)) char *write_shortest_digits(char *p, std::uint64_t v, std::uint64_t delta,
                                                                  int e) {
  std::uint64_t over4 = v / 10000;
  std::uint64_t over8 = v / 100000000;
  std::uint64_t over12 = v / 1000000000000ULL;
  std::uint32_t first = static_cast<std::uint32_t>(v / 10000000000000000ULL);
  std::uint32_t group3 = static_cast<std::uint32_t>(over12 - first * 10000ULL);
  std::uint32_t group2 = static_cast<std::uint32_t>(over8 - over12 * 10000);
  std::uint32_t group1 = static_cast<std::uint32_t>(over4 - over8 * 10000);
  std::uint32_t group0 = static_cast<std::uint32_t>(v - over4 * 10000 + delta);
  // Sixteen digits (the first place zero): the lead is the first digit of
  // the upper word, and the rest move down a byte (a zero coming in at the
  // end). Told from v itself, so that the exponent need not wait for the
  // digits.
  std::uint64_t sixteen = 0 - static_cast<std::uint64_t>(v < 10000000000000000ULL);
  if (__builtin_expect(group0 == 10000, 0)) {
    // delta carried out of the last group.
    group0 = 0;
    if (++group1 == 10000) {
      group1 = 0;
      if (++group2 == 10000) {
        group2 = 0;
        if (++group3 == 10000) {
          group3 = 0;
          ++first;
          sixteen = 0;
        }
      }
    }
  }
  std::uint64_t upper_values = eight_digit_values_of_halves(group3 | static_cast<std::uint64_t>(group2) << 32);
  std::uint64_t lower_values = eight_digit_values_of_halves(group1 | static_cast<std::uint64_t>(group0) << 32);
  std::uint32_t lead = first | (static_cast<std::uint32_t>(upper_values) & 0xff & static_cast<std::uint32_t>(sixteen));
  std::uint64_t middle_values = (upper_values >> (8 & sixteen)) | ((lower_values << 56) & sixteen);
  lower_values >>= 8 & sixteen;
  e += static_cast<int>(sixteen);  // one lower

  // Significant digits, the trailing zeros dropped.
  int count = lower_values != 0    ? 9 + leading_digits(lower_values)
              : middle_values != 0 ? 1 + leading_digits(middle_values)
                                   : 1;
  char lead_char = static_cast<char>('0' + lead);
  std::uint64_t middle = middle_values + ascii_zeros;
  std::uint64_t last = lower_values + ascii_zeros;

  if (e >= -4 && e <= 15) {
    if (e < 0) {
      store8(p, zero_point_zeros);
      p += 1 - e;
      p[0] = lead_char;
      store8(p + 1, middle);
      store8(p + 9, last);
      return p + count;
    }
    p[0] = lead_char;
    if (count <= e + 1) {
      // An integer: the padding supplies its trailing zeros.
      store8(p + 1, middle);
      store8(p + 9, last);
      return p + e + 1;
    }
    // The point after e + 1 digits: the sixteen after the first, as one
    // value with the first in the lowest byte, split at byte e.
    uint128 text = middle | static_cast<uint128>(last) << 64;
    uint128 before = (static_cast<uint128>(1) << (8 * e)) - 1;
    uint128 spread =
        (text & before) | static_cast<uint128>('.') << (8 * e) | (text & ~before) << 8;
    store8(p + 1, static_cast<std::uint64_t>(spread));
    store8(p + 9, static_cast<std::uint64_t>(spread >> 64));
    p[17] = static_cast<char>(last >> 56);
    return p + count + 1;
  }

  p[0] = lead_char;
  p[1] = '.';
  store8(p + 2, middle);
  store8(p + 10, last);
  p += count > 1 ? count + 1 : 1;
  p[0] = 'E';
  p[1] = '-';
  p += 1 + (e < 0);
  // The exponent's one to three digits as one word, its leading zeros
  // shifted out: no branch on its length.
  std::uint32_t magnitude = static_cast<std::uint32_t>(e < 0 ? -e : e);
  std::uint32_t hundreds = (magnitude * 41) >> 12;  // magnitude / 100 up to 324
  std::uint16_t pair;
  std::memcpy(&pair, digit_pairs + 2 * (magnitude - 100 * hundreds), 2);
  std::uint32_t length = 1 + (magnitude >= 10) + (magnitude >= 100);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  pair = __builtin_bswap16(pair);
#endif
  std::uint32_t text = ((('0' + hundreds) | static_cast<std::uint32_t>(pair) << 8) >> (8 * (3 - length)));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  text = __builtin_bswap32(text);
#endif
  std::memcpy(p, &text, 4);
  return p + length;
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
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  char *p = out;
  *p = '-';
  p += bits >> 63;
  int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t c = bits & 0x000fffffffffffffULL;
  int q = -1074;
  if (biased != 0) {
    c |= std::uint64_t{1} << 52;
    q = biased - 1075;
  } else if (c == 0) {
    *p = '0';
    return static_cast<std::size_t>(p + 1 - out);
  }
  std::uint64_t v;
  std::uint64_t delta = 0;
  int e;
  if (q <= 0 && q >= -52 && (c & ((std::uint64_t{1} << -q) - 1)) == 0) {
    // An integer below 2^53 is its own shortest text: its neighbours are at
    // most 1 away, so no other integer, and so no decimal with fewer
    // digits, reads as it.
    v = c >> -q;
    e = 0;
  } else {
    Decimal d = c == (std::uint64_t{1} << 52) && biased > 1 ? shortest_decimal<true>(c, q)
                                                            : shortest_decimal<false>(c, q);
    e = d.exponent;
    if (__builtin_expect(biased != 0, 1)) {
      // A normal double's floor has 16 or 17 digits (it is at least 2^52
      // times a scale of at least 1): written as it is.
      return static_cast<std::size_t>(write_shortest_digits(p, d.floor, d.delta, e + 16) - out);
    }
    v = d.floor + d.delta;  // a subnormal's may have any number
  }
  int length = decimal_length64(v);
  return static_cast<std::size_t>(
      write_shortest_digits(p, v * powers_of_ten64[17 - length], delta, e + length - 1) - out);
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
