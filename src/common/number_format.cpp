// Number text for the writer. The shortest digits of a double are worked
// out here in integer arithmetic; std::to_chars supplies the digits of
// "%g" (correctly rounded and blind to the locale); integer arithmetic lays
// the digits out and writes the integers and the rounded decimals.
#include "common/number_format.h"

#include "common/wide_multiply.h"
#include "common/pow10_table.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#if defined(__SSE2__) && !defined(QUILLET_SCALAR_DIGITS)
#include <emmintrin.h>
#endif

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
// 10^17 - 1 for a normal double) and the small `delta` (-9 to 10) that
// turns it into the pick: s, s + 1, or the multiple of ten below or above.
// The digits of s can then be worked out while the pick is still being
// made.
struct Decimal {
  std::uint64_t floor;
  std::uint64_t delta;  // modulo 2^64
  int exponent;         // the value is (floor + delta) 10^exponent
};

// The values are scaled by 4 (4c -/+ 2) and then taken as rounded to odd:
// the integer part, its low bit set when a fraction remains. Comparisons of
// such a value with an even integer, and its equality to one, come out as
// for the exact value. The quarters are shifted so that the integer part of
// their product with the table entry g starts 4 bits above bit 128; those 4
// bits and the next 64 (bits 64 to 131) decide the fraction, which
// pow10_table.py shows is enough for every double to tell a fraction from
// the table's rounding error.
//
// The candidates are multiples of 4 in those units, so the tests need not
// round: with W the 64 bits above bit 128 (16 times the value, rounded
// down) and F the 64 below, 4n is at least a value rounded to odd when
// 64n >= W + (F != 0), and at most one when 64n <= W.

// a where mask is all ones, b where it is zero: a choice that is
// computed, not branched on.
inline std::uint64_t choose(std::uint64_t mask, std::uint64_t a, std::uint64_t b) { return (a & mask) | (b & ~mask); }

// 1 when x is not zero, else 0.
inline std::uint64_t nonzero(std::uint64_t x) { return (x | (0 - x)) >> 63; }

// All ones when d, read as signed, is negative; else zero.
inline std::uint64_t negative(std::uint64_t d) {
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
  const Words128 high_part = multiply_wide(x, g.high);
  const Words128 low_part = multiply_wide(x, g.low);
  std::uint64_t low = low_part.low;
  const Words128 upper = add_wide(high_part, {0, low_part.high}, 0);
  // The ends' products differ from it by exactly g << (shift + 1), two
  // quarters shifted (g << shift for the one quarter below a binade's
  // first significand), so adding and subtracting that replaces two more
  // multiplications with the same bits. (shift + 1 is 5 to 9.)
  int up = shift + 1;
  std::uint64_t step_low = g.low << up;
  const Words128 step_upper = {g.high >> (64 - up), g.high << up | g.low >> (64 - up)};
  int down = boundary ? shift : up;
  std::uint64_t down_low = g.low << down;
  const Words128 down_upper = {g.high >> (64 - down), g.high << down | g.low >> (64 - down)};
  const Words128 upper_low_end = subtract_wide(upper, down_upper, low < down_low);
  const Words128 upper_high_end = add_wide(upper, step_upper, low + step_low < low);

  std::uint64_t w = upper.high;
  std::uint64_t s = w >> 6;  // the value's integer part
  std::uint64_t s64 = w & ~std::uint64_t{63};
  // 64n is inside when at least `least` and at most `most`; an odd c
  // excludes the ends.
  std::uint64_t open = c & 1;
  std::uint64_t least = upper_low_end.high + (open | nonzero(upper_low_end.low));
  std::uint64_t most = upper_high_end.high - (open & (nonzero(upper_high_end.low) ^ 1));

  // The multiple of ten inside, if any; else s or s + 1, whichever is
  // inside, and when both are, the nearer, on a tie the even one. (With
  // the ends at least 1/2 from the value, as they are but below a binade's
  // first significand, the nearer is always inside.) The tests are signs
  // of differences, all ones when a candidate is out (no value here
  // reaches 2^63), and the choices masks: which way they go can't be
  // guessed, and flags or branches would stall.
  std::uint64_t tens = s / 10;
  std::uint64_t below_out = negative(640 * tens - least);
  std::uint64_t above_out = negative(most - 640 * tens - 640);
  std::uint64_t shorter = below_out ^ above_out;  // exactly one inside
  // s nearer: the value below s + 1/2 (W + (F != 0) <= 64s + 32), or on
  // it with s even (W < 64s + 32 with s odd).
  std::uint64_t odd = s & 1;
  std::uint64_t s_nearer = negative(w + (nonzero(upper.low) & (odd ^ 1)) - s64 - 33 + odd);
  std::uint64_t pick_t = ~s_nearer;
  if (boundary) {
    std::uint64_t s_out = negative(s64 - least);
    std::uint64_t t_out = negative(most - s64 - 64);
    pick_t = s_out | (~t_out & pick_t);
  }
  std::uint64_t delta = choose(shorter, 10 * tens - s + (10 & below_out), pick_t & 1);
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

// The exponent parts "E-324" to "E308", each as a word with the first
// byte lowest and the text's length in the highest: one load and one store
// instead of a branch on the exponent's length.
constexpr int smallest_exponent = -324;
constexpr int largest_exponent = 308;
struct ExponentTexts {
  std::uint64_t entry[largest_exponent - smallest_exponent + 1];
  constexpr ExponentTexts() : entry() {
    for (int e = smallest_exponent; e <= largest_exponent; ++e) {
      char text[5] = {'E'};
      int length = 1;
      int magnitude = e < 0 ? -e : e;
      if (e < 0) text[length++] = '-';
      if (magnitude >= 100) text[length++] = static_cast<char>('0' + magnitude / 100);
      if (magnitude >= 10) text[length++] = static_cast<char>('0' + magnitude / 10 % 10);
      text[length++] = static_cast<char>('0' + magnitude % 10);
      std::uint64_t word = static_cast<std::uint64_t>(length) << 56;
      for (int i = 0; i < length; ++i) word |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
      entry[e - smallest_exponent] = word;
    }
  }
};
constexpr ExponentTexts exponent_texts{};

// "0." and six zeros, the first byte lowest.
constexpr std::uint64_t zero_point_zeros = 0x3030303030302e30ULL;

// The sixteen digits of two numbers below 10^8, upper and lower, one value
// 0-9 per byte with the first digit in the lowest byte of `words[0]`.
// Also returns the number of places up to the last nonzero digit (0 when
// all sixteen are zero).
#if defined(__SSE2__) && !defined(QUILLET_SCALAR_DIGITS)  // the macro: to test the other path
// The same lane-parallel divisions as eight_digit_values, for both numbers
// at once in one vector register: they then keep the scalar multiplier
// free for the rest of the conversion.
inline int sixteen_digit_values(std::uint64_t upper, std::uint64_t lower, std::uint64_t words[2]) {
  // Both in one word, moved over at once, then each to a 64-bit lane.
  __m128i x = _mm_cvtsi64_si128(static_cast<long long>(upper | lower << 32));
  x = _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 1, 2, 0));
  // Halves of four digits: 109951163 / 2^40 rounds 1 / 10^4 up closely
  // enough for quotients below 10^8.
  __m128i q = _mm_srli_epi64(_mm_mul_epu32(x, _mm_set1_epi64x(109951163)), 40);
  __m128i r = _mm_sub_epi64(x, _mm_mul_epu32(q, _mm_set1_epi64x(10000)));
  x = _mm_or_si128(q, _mm_slli_epi64(r, 32));
  // Pairs (5243 / 2^19 for 1 / 100 below 10^4), then digits (6554 / 2^16
  // for 1 / 10 below 100).
  q = _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi32(5243)), 3);
  r = _mm_sub_epi16(x, _mm_mullo_epi16(q, _mm_set1_epi32(100)));
  x = _mm_or_si128(q, _mm_slli_epi32(r, 16));
  q = _mm_mulhi_epu16(x, _mm_set1_epi16(6554));
  r = _mm_sub_epi16(x, _mm_mullo_epi16(q, _mm_set1_epi16(10)));
  x = _mm_or_si128(q, _mm_slli_epi16(r, 8));
  words[0] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(x));
  words[1] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x)));
  unsigned nonzero = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128()))) ^ 0xffff;
  return 31 - __builtin_clz(nonzero * 2 + 1);
}
#else
inline int sixteen_digit_values(std::uint64_t upper, std::uint64_t lower, std::uint64_t words[2]) {
  std::uint64_t upper_half = (upper * 109951163) >> 40;  // upper / 10^4
  std::uint64_t lower_half = (lower * 109951163) >> 40;
  words[0] = eight_digit_values_of_halves(upper_half | (upper - upper_half * 10000) << 32);
  words[1] = eight_digit_values_of_halves(lower_half | (lower - lower_half * 10000) << 32);
  return words[1] != 0 ? 8 + leading_digits(words[1]) : words[0] != 0 ? leading_digits(words[0]) : 0;
}
#endif

// Writes the digits of v + delta (v from 10^16 to 10^17 - 1, delta from
// -9 to 10 with v + delta at most 10^17) in format_shortest's layout, 10^e
// standing for v's leading digit; returns the end.
//
// delta, the last thing the digits wait for, is added only to the last
// eight, which carry into the rest only in the rare case that they reach
// 10^8.
inline __attribute__((always_inline)) char *write_shortest_digits(char *p, std::uint64_t v, std::uint64_t delta,
                                                                  int e) {
  std::uint64_t over8 = v / 100000000;
  // The leading nine digits are below 10^9: their split needs no 128-bit
  // product (1441151881 / 2^57 rounds 1 / 10^8 up closely enough).
  std::uint32_t lead = static_cast<std::uint32_t>((over8 * 1441151881) >> 57);
  std::uint64_t upper = over8 - lead * 100000000ULL;
  std::uint64_t lower = v - over8 * 100000000 + delta;
  if (__builtin_expect(lower == 100000000, 0)) {
    lower = 0;
    if (++upper == 100000000) {
      upper = 0;
      if (++lead == 10) {
        lead = 1;
        ++e;
      }
    }
  }
  std::uint64_t words[2];
  // Significant digits, the trailing zeros dropped.
  int count = 1 + sixteen_digit_values(upper, lower, words);
  char lead_char = static_cast<char>('0' + lead);
  std::uint64_t middle = words[0] + ascii_zeros;
  std::uint64_t last = words[1] + ascii_zeros;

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
    // The point after e + 1 digits: the digits after it moved up a place,
    // read back from where they were just written.
    store8(p + 1, middle);
    store8(p + 9, last);
    std::uint64_t moved[2];
    std::memcpy(moved, p + e + 1, 16);
    p[e + 1] = '.';
    std::memcpy(p + e + 2, moved, 16);
    return p + count + 1;
  }

  p[0] = lead_char;
  p[1] = '.';
  store8(p + 2, middle);
  store8(p + 10, last);
  p += count > 1 ? count + 1 : 1;
  std::uint64_t exponent = exponent_texts.entry[e - smallest_exponent];
  store8(p, exponent);
  return p + (exponent >> 56);
}

// From here on a rounding to few significant digits can leave the range of
// doubles: the largest, 1.797...e+308, is 1.8e+308 with two.
constexpr double overflow_floor = 1e308;

// format_general(x, precision), unless its text reads as a number beyond
// the largest double, which no reader can hold: then x's shortest text.
std::size_t format_significant(double x, int precision, char *out) {
  const std::size_t n = format_general(x, precision, out);
  if (std::fabs(x) < overflow_floor) return n;
  double back;
  if (std::from_chars(out, out + n, back).ec == std::errc()) return n;
  return format_shortest(x, out);
}

}  // namespace

std::size_t format_double(double x, int digits, bool significant, char *out) {
  if (digits == no_rounding) return format_shortest(x, out);
  if (significant) return format_significant(x, digits < max_significant ? digits : max_significant, out);

  double a = std::fabs(x);
  if (digits <= max_fixed_decimals && a > fixed_lower && a < fixed_upper)
    return format_fixed(x, digits, out);

  // Enough significant digits for `digits` decimals after the integer
  // digits, within what a double can tell apart. Numbers that could round
  // past the largest double have 309 integer digits and so keep 17, which
  // read back as the number itself.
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
  // An integer below 2^53 is its own shortest text: its neighbours are at
  // most 1 away, so no other integer, and so no decimal with fewer digits,
  // reads as it. (Both tests are made and then combined: data between 1
  // and 2^53 that is mostly not integers would make a branch on the first
  // alone miss.)
  bool small_exponent = static_cast<unsigned>(q + 52) <= 52;
  bool no_fraction = (c & ((std::uint64_t{1} << (-q & 63)) - 1)) == 0;
  if (small_exponent & no_fraction) {
    v = c >> -q;
    e = 0;
  } else {
    Decimal d = c == (std::uint64_t{1} << 52) && biased > 1 ? shortest_decimal<true>(c, q)
                                                            : shortest_decimal<false>(c, q);
    e = d.exponent;
    if (__builtin_expect(biased != 0, 1)) {
      // A normal double's floor has 16 or 17 digits (it is at least 2^52
      // times a scale of at least 1): with 16, it and delta are scaled by
      // 10, one compare away.
      std::uint64_t sixteen = 0 - static_cast<std::uint64_t>(d.floor < 10000000000000000ULL);
      std::uint64_t scaled = d.floor + (d.floor * 9 & sixteen);
      delta = d.delta + (d.delta * 9 & sixteen);
      return static_cast<std::size_t>(write_shortest_digits(p, scaled, delta, e + 16 + static_cast<int>(sixteen)) -
                                      out);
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

std::size_t format_integer64(std::int64_t x, char *out) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(x);
  if (x < 0) magnitude = 0u - magnitude;
  char *p = out;
  *p = '-';
  p += x < 0;
  constexpr std::uint64_t largest_32 = 0xffffffffu;
  if (magnitude <= largest_32)
    return static_cast<std::size_t>(write_unsigned(p, static_cast<std::uint32_t>(magnitude)) - out);
  // Groups of eight digits from the right: after two, at most three remain.
  const auto last_eight = static_cast<std::uint32_t>(magnitude % 100000000);
  magnitude /= 100000000;
  if (magnitude <= largest_32) {
    p = write_unsigned(p, static_cast<std::uint32_t>(magnitude));
  } else {
    p = write_unsigned(p, static_cast<std::uint32_t>(magnitude / 100000000));
    store8(p, eight_digit_values(static_cast<std::uint32_t>(magnitude % 100000000)) + ascii_zeros);
    p += 8;
  }
  store8(p, eight_digit_values(last_eight) + ascii_zeros);
  return static_cast<std::size_t>(p + 8 - out);
}

bool lacks_decimal_mark(const char *text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    char c = text[i];
    if ((c < '0' || c > '9') && c != '-') return false;
  }
  return true;
}

}  // namespace quillet
