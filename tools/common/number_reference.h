// Plain references for the writer's number text, shared by its test and its
// fuzz target: "%.*g" by the C library's printf, the shortest text as
// std::to_chars' digits lay it out, the rounded decimals restated step by
// step, and readers that take a text apart again.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace quillet_tools {

inline std::string printf_general(double x, int precision) {
  char b[1100];
  std::snprintf(b, sizeof b, "%.*g", precision, x);
  return b;
}

inline double from_bits(std::uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}
inline std::uint64_t to_bits(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}
inline bool same_bits(double a, double b) { return to_bits(a) == to_bits(b); }

// The double a whole text reads as, by std::from_chars; NaN when it is no
// number or has bytes left over.
inline double read_double(const std::string &s) {
  double x = 0;
  auto result = std::from_chars(s.data(), s.data() + s.size(), x);
  if (result.ec != std::errc() || result.ptr != s.data() + s.size()) return std::nan("");
  return x;
}

// Reads a shortest text in either layout into its significant digits and the
// power of ten of the first one; false when the text keeps to neither.
inline bool read_layout(const std::string &t, std::string &digits, int &exponent) {
  std::size_t i = t.size() > 0 && t[0] == '-' ? 1 : 0;
  std::size_t start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  std::string whole = t.substr(start, i - start);
  if (whole.empty() || (whole[0] == '0' && whole.size() > 1)) return false;
  std::string fraction;
  if (i < t.size() && t[i] == '.') {
    std::size_t f = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    fraction = t.substr(f, i - f);
    if (fraction.empty() || fraction.back() == '0') return false;
  }
  bool exponent_form = i < t.size();
  if (exponent_form) {
    if (t[i] != 'E' || whole.size() != 1 || whole == "0") return false;
    std::size_t e = ++i;
    if (i < t.size() && t[i] == '-') ++i;
    if (i == t.size() || t[i] == '0') return false;
    for (std::size_t k = i; k < t.size(); ++k)
      if (t[k] < '0' || t[k] > '9') return false;
    exponent = std::stoi(t.substr(e));
    digits = whole + fraction;
    return exponent < -4 || exponent > 15;
  }
  std::string all = whole + fraction;
  std::size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) {
    digits = "0";
    exponent = 0;
    return fraction.empty();
  }
  exponent = static_cast<int>(whole.size()) - 1 - static_cast<int>(first);
  digits = all.substr(first);
  digits.erase(digits.find_last_not_of('0') + 1);
  return exponent >= -4 && exponent <= 15;
}

// Significant digits in std::to_chars' shortest scientific text. (Its plain
// form may print a large integer's exact digits in fixed notation, which
// ties in length with the shortest digits padded with zeros.)
inline std::size_t to_chars_digit_count(double x) {
  char b[64];
  char *end = std::to_chars(b, b + sizeof b, x, std::chars_format::scientific).ptr;
  std::string mantissa(b, std::find(b, end, 'e'));
  return static_cast<std::size_t>(
      std::count_if(mantissa.begin(), mantissa.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// The shortest text as std::to_chars' digits lay it out, into `out` (room
// for 64 bytes): its fixed form for decimal exponents -4 to 15 (from the
// double nearest 0.0001 to the last one below 1E16; there its shortest
// fixed text has the shortest digits), else its scientific form with the
// exponent rewritten, "e+16" as "E16", "e-05" as "E-5".
inline std::size_t reference_shortest(double x, char *out) {
  double a = std::fabs(x);
  if ((a >= 0.0001 && a < 1e16) || a == 0)
    return static_cast<std::size_t>(std::to_chars(out, out + 64, x, std::chars_format::fixed).ptr - out);
  char *end = std::to_chars(out, out + 64, x, std::chars_format::scientific).ptr;
  char *mark = end[-4] == 'e' ? end - 4 : end - 5;
  char *p = mark;
  *p++ = 'E';
  if (mark[1] == '-') ++p;
  const char *digits = mark + 2;
  digits += *digits == '0';
  std::size_t length = static_cast<std::size_t>(end - digits);
  std::memmove(p, digits, length);
  return static_cast<std::size_t>(p + length - out);
}

// `x` rounded to `digits` (0 or more) decimals: the rounding rule restated
// step by step in floating point, with printf writing the integers it
// yields and the "%.*g" beyond its window.
inline std::string reference_rounded(double x, int digits) {
  char b[128];
  double a = std::fabs(x);
  if (digits <= 9 && a > 0.00001 && a < 2147483647.0) {
    double power = 1;
    for (int k = 0; k < digits; ++k) power *= 10;
    double n = std::trunc(a);
    double t = (a - n) * power;
    double f = std::trunc(t);
    double r = t - f;
    if (r > 0.5 || (r == 0.5 && std::fmod(f, 2) == 1)) {
      f += 1;
      if (f == power) {
        n += 1;
        f = 0;
      }
    }
    if (digits == 0) {
      double r0 = a - n;
      if (r0 > 0.5 || (r0 == 0.5 && std::fmod(n, 2) == 1)) n += 1;
    }
    std::snprintf(b, sizeof b, "%s%.0f", x < 0 ? "-" : "", n);
    std::string s = b;
    if (f != 0) {
      std::snprintf(b, sizeof b, "%0*.0f", digits, f);
      std::string decimals = b;
      decimals.erase(decimals.find_last_not_of('0') + 1);
      s += "." + decimals;
    }
    return s;
  }
  long long e = x == 0 ? 1 : std::max(1LL, static_cast<long long>(std::ceil(std::log10(a))));
  return printf_general(x, static_cast<int>(std::min(digits + e, 17LL)));
}

}  // namespace quillet_tools
