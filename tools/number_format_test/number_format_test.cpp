// Checks the writer's number text: the worked cases; "%.*g" against the C
// library's printf on doubles of every magnitude; shortest texts that read
// back, keep their layout and have no digit to spare, and that match byte
// for byte the text std::to_chars' digits give; the rounded decimals against
// a plain restatement of their rounding; and the decimal point under a
// locale whose decimal mark is a comma.
//
// number_format_test [--quick] [--long] [--bench]
//   --quick  a tenth of the random inputs (for the extra builds)
//   --long   the shortest texts against std::to_chars' on 2e8 random bit
//            patterns, and ten times its other random inputs
//   --bench  also time the formatters over 1e6 random doubles
#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../common/number_reference.h"
#include "common/number_format.h"

namespace {

using namespace quillet;
using namespace quillet_tools;

// Raised by expect and same_as_reference, once per comparison. The length test in text() adds to
// failures alone, without counting a check.
long checks = 0;
// Shared by all the checks: the first 25 failures of the whole run are printed, later ones are
// just counted, and any failure makes main return 1.
long failures = 0;
long scale = 10;  // multiplies the random input counts; --quick makes it 1
// Set by --long. In check_shortest_reference it fixes the random bit patterns at 2e8 whatever
// `scale` is, and multiplies the other random inputs there by ten on top of `scale`.
bool long_run = false;

// Exactly the promised room, so that the sanitizer build sees any overrun.
char *const buffer = new char[number_text_capacity];

// The seed is fixed, so a failing input comes up again on the next run of the same build. All
// checks draw from this one generator in turn, so an extra draw in one check shifts the inputs of
// those after it.
std::mt19937_64 rng(0x5eed2024);

// `x` and `arg` serve the failure message alone; the verdict is `good`. The short circuit below
// raises `failures` just for bad results. "%.17g" together with "%a" pins down the exact double,
// even where neighbours look alike in fewer digits.
void expect(bool good, const char *what, double x, int arg, const std::string &got,
            const std::string &want) {
  ++checks;
  if (good || ++failures > 25) return;
  std::printf("%s(%.17g = %a, %d): got \"%s\", want \"%s\"\n", what, x, x, arg, got.c_str(),
              want.c_str());
}

void expect_text(const char *what, double x, int arg, const std::string &got,
                 const std::string &want) {
  expect(got == want, what, x, arg, got, want);
}

// Copies the text out of the shared buffer, so the next format call may overwrite it. A length
// beyond the promised room counts as a failure and is clamped, as building the string would
// otherwise read past the buffer.
std::string text(std::size_t length) {
  if (length > number_text_capacity && ++failures <= 25) std::printf("text of %zu bytes\n", length);
  return std::string(buffer, std::min(length, number_text_capacity));
}
std::string shortest(double x) { return text(format_shortest(x, buffer)); }
std::string general(double x, int precision) { return text(format_general(x, precision, buffer)); }
std::string rounded(double x, int digits, bool significant = false) {
  return text(format_double(x, digits, significant, buffer));
}
std::string integer(int x) { return text(format_integer(x, buffer)); }
std::string integer64(std::int64_t x) { return text(format_integer64(x, buffer)); }

// Both ends are included, here and in the index ranges built on it.
int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
double uniform_real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
double random_sign(double x) { return rng() & 1 ? -x : x; }

// Random bits make all exponents equally likely, so the values spread evenly over the magnitudes
// instead of crowding near the top. Infinities and NaNs, about one pattern in 2048, are drawn
// again.
double random_finite() {
  for (;;) {
    double x = from_bits(rng());
    if (std::isfinite(x)) return x;
  }
}
// The mask keeps the sign and the 52 fraction bits and clears the exponent, so a zero of either
// sign is possible too.
double random_subnormal() { return from_bits(rng() & 0x800fffffffffffffULL); }

// The first digit is 1 to 9, so `count` digits are all significant. A count below one still gives
// one digit.
std::string random_digits(int count) {
  std::string s(1, static_cast<char>('1' + uniform(0, 8)));
  while (static_cast<int>(s.size()) < count) s += static_cast<char>('0' + uniform(0, 9));
  return s;
}

// The double nearest to a decimal that lies halfway between two texts of
// `digits` significant digits; it sits just above or just below the tie.
double near_tie(int digits) {
  // With two digits, "47" becomes for instance "475e10", midway between 4.7e12 and 4.8e12.
  // Exponents near the ends of the range can give zero or infinity, which are drawn again.
  for (;;) {
    std::string s = random_digits(digits) + "5e" + std::to_string(uniform(-330, 300));
    double x = read_double(s);
    if (std::isfinite(x) && x != 0) return random_sign(x);
  }
}

// A binary fraction with few bits after the point: an exact tie for some
// number of decimals.
double dyadic() {
  // An odd integer over 2^shift has exactly `shift` decimals, the last a 5: 3/8 is 0.375, a tie at
  // two decimals. The right shift of at least 11 leaves at most 53 bits, so the conversion to
  // double is exact.
  int shift = uniform(1, 20);
  double odd = static_cast<double>((rng() >> uniform(11, 63)) | 1);
  return random_sign(std::ldexp(odd, -shift));
}

double random_integer() {
  // Half the draws are integers of random bit length, rounded to a double above 2^53; the other
  // half are one to three digits followed by up to 25 zeros, which test trailing zeros and the
  // change to an exponent.
  if (rng() & 1) return random_sign(static_cast<double>(rng() >> uniform(0, 63)));
  return random_sign(uniform(1, 999) * std::pow(10.0, uniform(0, 25)));
}

// ---------------------------------------------------------------------------
// Worked cases.

struct Case {
  double x;
  // Number of decimals, or of significant digits when `significant` is set; no_rounding asks for
  // the shortest text.
  int digits;
  bool significant;
  const char *want;
};

const Case cases[] = {
    // shortest
    {0.1, no_rounding, false, "0.1"},
    {100, no_rounding, false, "100"},
    {1e16, no_rounding, false, "1E16"},
    {1.5e-5, no_rounding, false, "1.5E-5"},
    {5e-324, no_rounding, false, "5E-324"},
    {0.0001, no_rounding, false, "0.0001"},
    {123456789012345, no_rounding, false, "123456789012345"},
    {1234567890123456, no_rounding, false, "1234567890123456"},
    {0, no_rounding, false, "0"},
    {-0.0, no_rounding, false, "-0"},
    {1.7976931348623157e308, no_rounding, false, "1.7976931348623157E308"},
    {2.5e-5, no_rounding, false, "2.5E-5"},
    {0.00012, no_rounding, false, "0.00012"},
    {-1.5, no_rounding, false, "-1.5"},
    {123.456, no_rounding, false, "123.456"},
    {1e15, no_rounding, false, "1000000000000000"},
    {1e-5, no_rounding, false, "1E-5"},
    {1e21, no_rounding, false, "1E21"},
    {-1e100, no_rounding, false, "-1E100"},
    {2.2250738585072014e-308, no_rounding, false, "2.2250738585072014E-308"},
    {-0.001, no_rounding, false, "-0.001"},
    {9.999999999999999e-5, no_rounding, false, "9.999999999999999E-5"},
    {9999999999999998, no_rounding, false, "9999999999999998"},
    {9007199254740994, no_rounding, false, "9007199254740994"},
    {123456789012345680.0, no_rounding, false, "1.2345678901234568E17"},
    // decimals
    {3.14159, 2, false, "3.14"},
    {2.5, 0, false, "2"},
    {3.5, 0, false, "4"},
    {-2.5, 0, false, "-2"},
    {0.125, 2, false, "0.12"},
    {1.005, 2, false, "1"},
    {2.675, 2, false, "2.67"},
    {9.999, 2, false, "10"},
    {-0.001, 2, false, "-0"},
    {1234.5, 3, false, "1234.5"},
    {0.1 + 0.2, 4, false, "0.3"},
    {100, 4, false, "100"},
    {0.000011, 4, false, "0"},
    {0.00001, 4, false, "1e-05"},
    {1.23456e-6, 4, false, "1.2346e-06"},
    {3000000000.123456, 4, false, "3000000000.1235"},
    {1e20, 4, false, "1e+20"},
    {0, 4, false, "0"},
    {-0.0, 4, false, "-0"},
    {2147483646.6, 0, false, "2147483647"},
    {1.0 / 3, 9, false, "0.333333333"},
    {1.0 / 3, 10, false, "0.33333333333"},
    {0.1, 10, false, "0.1"},
    {0.1, 16, false, "0.10000000000000001"},
    {0.001, 2, false, "0"},
    {0.000001, 2, false, "1e-06"},
    {0.5, 0, false, "0"},
    {-0.5, 0, false, "-0"},
    {1.5, 0, false, "2"},
    {0.95, 1, false, "1"},
    {-123.456, 1, false, "-123.5"},
    {0.1, 9, false, "0.1"},
    {0.25, 9, false, "0.25"},
    {2.000000001, 9, false, "2.000000001"},
    {1.5, 4, false, "1.5"},
    {0.00002, 4, false, "0"},
    {-0.00002, 4, false, "-0"},
    {123456789.5, 1, false, "123456789.5"},
    {1000000000.25, 2, false, "1000000000.25"},
    {2147483647, 0, false, "2147483647"},
    {2147483647.5, 2, false, "2147483647.5"},
    {1.0 / 3, INT_MAX, false, "0.33333333333333331"},
    // significant
    {3.14159, 3, true, "3.14"},
    {123456, 3, true, "1.23e+05"},
    {100, 2, true, "1e+02"},
    {1.0 / 3, 20, true, "0.333333333333333"},
    {0.5, 0, true, "0.5"},
    {2.5, 0, true, "2"},
    // significant digits that would round past the largest double
    {1.7976931348623157e308, 2, true, "1.7976931348623157E308"},
    {-1.7976931348623157e308, 0, true, "-1.7976931348623157E308"},
    {1.7976931348623157e308, 15, true, "1.7976931348623157E308"},
    {1.6e308, 1, true, "1.6E308"},
    {1.4e308, 1, true, "1e+308"},
    {1.7976931348623157e308, 2, false, "1.7976931348623157e+308"},
};

struct GeneralCase {
  double x;
  // As in printf, a negative precision means the default of six digits and zero counts as one.
  int precision;
  const char *want;
};

// Fixed or exponent form is chosen after rounding: 99999.5 at five digits becomes 100000, whose
// exponent 5 is no longer below the precision, so it is 1e+05. 0.00009999 at two digits rounds up
// to exponent -4, which still takes the fixed form.
const GeneralCase general_cases[] = {
    {1234.5, -1, "1234.5"},   {123456789, -3, "1.23457e+08"}, {1.5, 0, "2"},
    {9.9999, 2, "10"},        {99999.5, 5, "1e+05"},          {0.00009999, 2, "0.0001"},
    {1e-5, 6, "1e-05"},       {-0.0, 3, "-0"},                {5e-324, 1, "5e-324"},
    {1e100, 17, "1e+100"},
};

// Runs twice, from main under the starting locale and from check_locale under a decimal comma, so
// the wanted texts must not depend on the locale.
void check_cases() {
  for (const Case &c : cases) expect_text("format_double", c.x, c.digits, rounded(c.x, c.digits, c.significant), c.want);
  for (const GeneralCase &c : general_cases)
    expect_text("format_general", c.x, c.precision, general(c.x, c.precision), c.want);

  // INT_MIN is listed because its magnitude does not fit an int, so a plain negation would
  // overflow.
  const struct {
    int x;
    const char *want;
  } integers[] = {{0, "0"},   {7, "7"},   {-1, "-1"},   {42, "42"}, {1000000000, "1000000000"},
                  {-999999999, "-999999999"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const auto &c : integers) expect_text("format_integer", c.x, 0, integer(c.x), c.want);
  // Around the places where the digits are split into groups.
  const struct {
    std::int64_t x;
    const char *want;
  } integers64[] = {{0, "0"},
                    {-1, "-1"},
                    {4294967295, "4294967295"},
                    {4294967296, "4294967296"},
                    {-4294967296, "-4294967296"},
                    {100000000000000000, "100000000000000000"},
                    {429496729600000000, "429496729600000000"},
                    {429496729700000000, "429496729700000000"},
                    {9007199254740993, "9007199254740993"},
                    {INT64_MAX, "9223372036854775807"},
                    {INT64_MIN, "-9223372036854775808"}};
  // 429496729600000000 is 2^32 times 10^8, and the next entry one more 10^8. 9007199254740993 is
  // 2^53 + 1, which a detour through double would turn into ...992. The cast here just feeds the
  // failure message.
  for (const auto &c : integers64)
    expect_text("format_integer64", static_cast<double>(c.x), 0, integer64(c.x), c.want);

  // The mark may be a point or an exponent: "1E16" has no point and still counts as marked, while
  // a sign does not.
  const struct {
    const char *text;
    bool want;
  } marks[] = {{"123", true}, {"-0", true}, {"1.5", false}, {"1E16", false}, {"1e+20", false}, {"5E-324", false}};
  for (const auto &c : marks)
    expect(lacks_decimal_mark(c.text, std::strlen(c.text)) == c.want, "lacks_decimal_mark", 0, 0,
           c.text, c.want ? "true" : "false");
}

// ---------------------------------------------------------------------------
// "%.*g" against printf.

void check_general() {
  long count = 150000 * scale;
  for (long i = 0; i < count; ++i) {
    double x;
    switch (i % 20) {
      case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: x = random_finite(); break;
      case 8: case 9: x = random_subnormal(); break;
      case 10: case 11: case 12: case 13: case 14: x = near_tie(uniform(1, 17)); break;
      case 15: case 16: x = dyadic(); break;
      default: x = random_integer(); break;
    }
    // Each precision meets each kind of input: 21 and 20 are coprime.
    int precision = static_cast<int>(i % 21);
    expect_text("format_general", x, precision, general(x, precision), printf_general(x, precision));
    // Precisions outside 0 to 20: negative for a third of these inputs, larger than 20 for the
    // rest. As i is a multiple of ten, the inputs here are random finite doubles or near ties.
    if (i % 10 == 0) {
      int other = i % 30 == 0 ? -uniform(1, 100) : uniform(21, max_general_precision);
      expect_text("format_general", x, other, general(x, other), printf_general(x, other));
    }
    // A huge precision must act as max_general_precision, so the reference is printed at that
    // limit.
    if (i % 1000 == 0)
      expect_text("format_general", x, INT_MAX, general(x, INT_MAX), printf_general(x, max_general_precision));
  }
}

// ---------------------------------------------------------------------------
// Shortest texts.

void check_shortest() {
  long count = 100000 * scale;
  for (long i = 0; i < count; ++i) {
    double x;
    switch (i % 10) {
      case 0: x = random_subnormal(); break;
      // These magnitudes straddle both changes of layout: the worked cases write 0.0001 and
      // 1000000000000000 in full, but 1E-5 and 1E16 with an exponent.
      case 1: case 2: x = random_sign(std::pow(10.0, uniform_real(-5, 17))); break;
      case 3: x = near_tie(uniform(1, 17)); break;
      case 4: x = random_integer(); break;
      default: x = random_finite(); break;
    }
    std::string t = shortest(x);
    std::string digits;
    int exponent = 0;
    bool laid_out = read_layout(t, digits, exponent);
    expect(laid_out, "format_shortest layout", x, 0, t, "");
    // Compared by bits, so that a lost sign of zero fails, which == would let pass.
    expect(same_bits(read_double(t), x), "format_shortest read back", x, 0, t, "");
    // Reading back is not enough: 0.10000000000000001 reads back as 0.1 too, with sixteen digits
    // too many.
    expect(digits.size() == to_chars_digit_count(x), "format_shortest digit count", x, 0, t, "");
    // One digit fewer, rounded to nearest, reads as another double. (Next to
    // a power of two the interval is lopsided and nearest need not be best.)
    if (i % 4 == 0 && digits.size() > 1 && (to_bits(x) & 0x000fffffffffffffULL) != 0) {
      char b[64];
      // "%.*e" writes one digit before the point, so size - 2 decimals make size - 1 digits:
      // 123.456 has six, and precision 4 gives 1.2346e+02 with five. The test for more than one
      // digit keeps the precision from going negative.
      std::snprintf(b, sizeof b, "%.*e", static_cast<int>(digits.size()) - 2, x);
      expect(!same_bits(read_double(b), x), "format_shortest minimal", x, 0, t, b);
    }
  }
}

// ---------------------------------------------------------------------------
// Shortest texts against std::to_chars.

void same_as_reference(double x) {
  char want[64];
  // Compares in place instead of through expect, so the long run's 2e8 inputs build no strings
  // unless one fails. The message can still read the result from `buffer`, as nothing formats in
  // between.
  std::size_t want_length = reference_shortest(x, want);
  std::size_t length = format_shortest(x, buffer);
  ++checks;
  if (length == want_length && std::memcmp(buffer, want, length) == 0) return;
  if (++failures <= 25)
    std::printf("format_shortest(%a): got \"%s\", want \"%s\"\n", x, text(length).c_str(),
                std::string(want, want_length).c_str());
}

// x and its neighbours up to three steps away on either side.
void same_around(double x) {
  same_as_reference(x);
  double below = x, above = x;
  // Past the largest double a neighbour becomes infinite and is skipped; from zero the steps down
  // lead into the negative subnormals.
  for (int step = 0; step < 3; ++step) {
    below = std::nextafter(below, -INFINITY);
    above = std::nextafter(above, INFINITY);
    if (std::isfinite(below)) same_as_reference(below);
    if (std::isfinite(above)) same_as_reference(above);
  }
}

// A decimal of up to 17 digits with the point anywhere near them, as
// typed data has: "0.1", "123.45", "6.02e23".
double short_decimal() {
  std::string digits = random_digits(uniform(1, 17));
  int point = uniform(-3, static_cast<int>(digits.size()) + 3);
  // For the digits "12345", point 3 gives "123.45", point -2 gives "0.0012345" and point 7 gives
  // "1234500".
  std::string s = point <= 0 ? "0." + std::string(static_cast<std::size_t>(-point), '0') + digits
                  : point >= static_cast<int>(digits.size())
                      ? digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0')
                      : digits.substr(0, static_cast<std::size_t>(point)) + "." +
                            digits.substr(static_cast<std::size_t>(point));
  if (rng() % 4 == 0) s += "e" + std::to_string(uniform(-330, 310));
  double x = read_double(s);
  // The added exponent can push the value to infinity; 1.0 then stands in, so the caller gets a
  // finite double for each call.
  return std::isfinite(x) ? random_sign(x) : 1.0;
}

void check_shortest_reference() {
  for (const Case &c : cases) same_around(c.x);

  // Every binade's edges, and every power of ten's neighbourhood (read as
  // the nearest double).
  for (int e = -1074; e <= 1023; ++e) {
    // ldexp is exact down to 2^-1074, the smallest subnormal. At a normal power of two the gap
    // below is half the gap above, so the interval of decimals that read back is lopsided, a
    // special case for shortest digits.
    same_around(std::ldexp(1.0, e));
    same_around(-std::ldexp(1.0, e));
  }
  for (int e = -323; e <= 308; ++e) same_around(read_double("1e" + std::to_string(e)));
  same_around(std::numeric_limits<double>::max());
  same_around(std::numeric_limits<double>::denorm_min());
  same_around(from_bits(0x000fffffffffffffULL));  // the largest subnormal

  // The smallest subnormals, all of them, and the first integers.
  for (std::uint64_t c = 1; c <= 20000; ++c) same_as_reference(from_bits(c));
  for (int i = 0; i <= 20000; ++i) same_as_reference(i);

  long count = long_run ? 200000000 : 200000 * scale;
  for (long i = 0; i < count; ++i) same_as_reference(random_finite());
  count = 50000 * scale * (long_run ? 10 : 1);
  for (long i = 0; i < count; ++i) {
    same_as_reference(short_decimal());
    same_as_reference(random_subnormal());
    // Integers of every size, exact below 2^53 and rounded above it.
    double n = static_cast<double>(rng() >> uniform(0, 63));
    same_as_reference(random_sign(n));
    // The 53-bit integer converts exactly, and scaling by a power of two changes just its
    // exponent.
    same_as_reference(std::ldexp(static_cast<double>(rng() >> 11), uniform(-60, 60)));
  }
}

// ---------------------------------------------------------------------------
// Rounded decimals.

double rounding_input(long i, int digits) {
  switch (i % 8) {
    case 0: case 1: case 2:
      return random_sign(std::pow(10.0, uniform_real(-7, 11)));
    // With two digits this gives for instance "417.065". Dropping the first of the random digits
    // lets the decimals start with a zero, and whole parts up to about 2.5e9 reach past the
    // largest int.
    case 3: case 4: {
      // Halfway between two texts of `digits` decimals, as read.
      std::string s = std::to_string(static_cast<long long>(std::pow(10.0, uniform_real(0, 9.4)))) + "." +
                      random_digits(std::min(digits, 20) + 1).substr(1) + "5";
      return random_sign(read_double(s));
    }
    case 5:
      // Fractions with at most 12 binary places, so exact ties turn up, such as 0.125 at two
      // decimals.
      return random_sign(std::ldexp(static_cast<double>(rng() >> uniform(33, 63)), -uniform(0, 12)));
    case 6:
      // A whole number plus a few units in the fifth decimal: 7.00003 at four decimals must lose
      // all its decimals and give "7".
      return random_sign(uniform(0, 1000) + uniform(0, 10) * 1e-5 + uniform_real(-1e-9, 1e-9));
    default: {
      const double edges[] = {0.00001, 2147483647.0, 2147483646.5, 0.5, 0.0};
      double edge = edges[uniform(0, 4)];
      // Moves `edge` by |k| doubles, upwards for a positive k and towards zero for a negative one;
      // zero itself stays put when stepping down.
      for (int k = uniform(-3, 3); k != 0; k += k > 0 ? -1 : 1)
        edge = std::nextafter(edge, k > 0 ? INFINITY : 0.0);
      return random_sign(edge);
    }
  }
}

void check_rounded() {
  long count = 50000 * scale;
  for (long i = 0; i < count; ++i) {
    // Multiples of 16 fall in the first kind of rounding_input, so most counts of 10 to 20
    // decimals meet its powers of ten. 97 shares no factor with 8, so the huge counts meet all the
    // kinds.
    int digits = i % 16 == 0 ? uniform(10, 20) : i % 97 == 0 ? uniform(21, INT_MAX) : uniform(0, 9);
    double x = rounding_input(i, digits);
    expect_text("format_double", x, digits, rounded(x, digits), reference_rounded(x, digits));
  }
}

void check_integers() {
  long count = 20000 * scale;
  for (long i = 0; i < count; ++i) {
    // Lengths run from 1 to 32 bits. Just a full 32-bit draw can turn negative, about one input in
    // 64.
    int x = static_cast<int>(static_cast<std::uint32_t>(rng() >> uniform(32, 63)));
    char b[16];
    std::snprintf(b, sizeof b, "%d", x);
    expect_text("format_integer", x, 0, integer(x), b);
    // Either sign, of every length (the shift keeps the sign).
    const std::int64_t wide = static_cast<std::int64_t>(rng()) >> uniform(0, 63);
    char w[24];
    std::snprintf(w, sizeof w, "%lld", static_cast<long long>(wide));
    expect_text("format_integer64", static_cast<double>(wide), 0, integer64(wide), w);
  }
}

// ---------------------------------------------------------------------------
// A decimal comma in LC_NUMERIC changes none of the texts.

void check_locale() {
  std::vector<double> xs;
  std::vector<std::string> before;
  for (int i = 0; i < 20000; ++i) {
    double x = i % 2 ? random_finite() : random_sign(std::pow(10.0, uniform_real(-7, 11)));
    xs.push_back(x);
    // Taken before the locale changes. These saved texts are the reference later, since the C
    // library's printf would itself write a comma then.
    before.push_back(shortest(x) + " " + general(x, 17) + " " + rounded(x, 4) + " " + rounded(x, 12) +
                     " " + rounded(x, 3, true));
  }
  // A null result leaves the locale as it was, so there is nothing to restore on this path.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    std::printf("locale check skipped (no de_DE.UTF-8)\n");
    return;
  }
  char b[16];
  // Proves that the comma is really in force; under a locale that prints a point the comparison
  // would show nothing.
  std::snprintf(b, sizeof b, "%.1f", 0.5);
  if (std::strcmp(b, "0,5") != 0) {
    std::printf("locale check skipped (de_DE.UTF-8 prints 0.5 as %s)\n", b);
    std::setlocale(LC_NUMERIC, "C");
    return;
  }
  check_cases();
  for (std::size_t i = 0; i < xs.size(); ++i) {
    double x = xs[i];
    std::string after = shortest(x) + " " + general(x, 17) + " " + rounded(x, 4) + " " + rounded(x, 12) +
                        " " + rounded(x, 3, true);
    expect_text("under de_DE", x, 0, after, before[i]);
  }
  // Puts the point back for whatever main prints next, the timings included.
  std::setlocale(LC_NUMERIC, "C");
}

// ---------------------------------------------------------------------------
// Timing.

// The machine may be shared: each formatter runs over each tenth of the
// inputs once per round, the rounds taking turns between formatters, and
// a tenth's time is its best round's.
void bench() {
  constexpr std::size_t count = 1000000, chunks = 10, per_chunk = count / chunks;
  constexpr int rounds = 9;
  std::vector<double> sets[2] = {std::vector<double>(count), std::vector<double>(count)};
  const char *set_names[2] = {"data", "bits"};
  for (double &x : sets[0]) x = random_sign(std::pow(10.0, uniform_real(-3, 7)));
  for (double &x : sets[1]) x = random_finite();

  using Format = std::size_t (*)(double);
  // The order matters: the last line of the report divides entry 2 by entry 1.
  static const struct {
    const char *name;
    Format format;
  } formats[] = {
      {"digits=4", [](double x) { return format_double(x, 4, false, buffer); }},
      {"digits=NA", [](double x) { return format_double(x, no_rounding, false, buffer); }},
      {"NA by to_chars", [](double x) { return reference_shortest(x, buffer); }},
      {"%.15g", [](double x) { return format_general(x, 15, buffer); }},
      {"%.17g", [](double x) { return format_general(x, 17, buffer); }},
      {"plain to_chars", [](double x) {
         return static_cast<std::size_t>(std::to_chars(buffer, buffer + number_text_capacity, x).ptr - buffer);
       }},
  };
  constexpr std::size_t format_count = sizeof formats / sizeof formats[0];
  // One slot per set, formatter and tenth, in that order of nesting: set 1, formatter 2, tenth 3
  // is slot (1 * 6 + 2) * 10 + 3 = 83. The huge start value gives way to the first round's time.
  std::vector<double> best(2 * format_count * chunks, 1e300);
  // Adding up the lengths and testing the sum afterwards keeps the results in use, so the
  // optimizer cannot drop the timed calls.
  std::size_t total = 0;
  for (int round = 0; round < rounds; ++round)
    for (std::size_t f = 0; f < format_count; ++f)
      for (std::size_t set = 0; set < 2; ++set)
        for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
          const double *xs = sets[set].data() + chunk * per_chunk;
          auto start = std::chrono::steady_clock::now();
          for (std::size_t i = 0; i < per_chunk; ++i) total += formats[f].format(xs[i]);
          std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
          double &slot = best[(set * format_count + f) * chunks + chunk];
          slot = std::min(slot, took.count());
        }
  if (total == 0) std::printf("nothing written\n");

  std::printf("ns per number over 1e6 doubles (data: +-10^U(-3,7), bits: random bit patterns)\n");
  for (std::size_t set = 0; set < 2; ++set) {
    double ns[format_count];
    std::printf("%-5s", set_names[set]);
    for (std::size_t f = 0; f < format_count; ++f) {
      ns[f] = 0;
      for (std::size_t chunk = 0; chunk < chunks; ++chunk) ns[f] += best[(set * format_count + f) * chunks + chunk];
      // The ten best tenths together cover all 1e6 inputs once, so dividing by `count` gives
      // nanoseconds per number.
      ns[f] /= count;
      std::printf(" | %s %.1f", formats[f].name, ns[f]);
    }
    std::printf(" | NA %.2fx faster than by to_chars\n", ns[2] / ns[1]);
  }
}

}  // namespace

int main(int argc, char **argv) {
  bool timing = false;
  for (int a = 1; a < argc; ++a) {
    // The flags combine in any order, and an unknown argument is ignored.
    if (std::strcmp(argv[a], "--quick") == 0) scale = 1;
    if (std::strcmp(argv[a], "--bench") == 0) timing = true;
    if (std::strcmp(argv[a], "--long") == 0) long_run = true;
  }
  check_cases();
  check_general();
  check_shortest();
  check_shortest_reference();
  check_rounded();
  check_integers();
  // Runs last of the checks, as it changes the locale that the printf references before it depend
  // on.
  check_locale();
  if (failures > 0) {
    std::printf("number format: %ld of %ld checks failed\n", failures, checks);
    return 1;
  }
  std::printf("number format: %ld checks passed\n", checks);
  // Reached just when all checks pass, so a failing build is not timed.
  if (timing) bench();
  return 0;
}
