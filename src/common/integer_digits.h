// The exact decimal digits of a JSON number token whose value is an
// integer, however it is spelled: "1e23" is 100000000000000000000000 and
// "12345678901234567890e5" is 1234567890123456789000000, not the digits of
// the nearest double. The parser asks which tokens name integers beyond
// 2^53 (they are kept as written), and the reader's `bigint_as_char` writes
// them out. The token must be valid JSON number text. This header includes
// no R header.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace quillet {

// Digits of the largest double's integer part, 309, and a sign: room for
// every integer a number token in a double's range can name.
constexpr std::size_t integer_digits_capacity = 310;

// Writes the integer that `token` names, with a '-' when negative and no
// leading zeros, at `out` (room for `room` bytes) and returns its length;
// 0 when the value has a fraction or its text would need more than `room`
// bytes. Its work is bounded by the token's length and `room`, however
// large the exponent.
inline std::size_t exact_integer_text(std::string_view token, char *out, std::size_t room) {
  std::size_t i = 0;
  const bool negative = i < token.size() && token[i] == '-';
  i += negative;
  // The mantissa's digits without the point and its leading zeros: where
  // they start, how many, and how many zeros end them.
  std::size_t first_significant = std::string_view::npos;
  std::size_t significant = 0;
  std::size_t trailing_zeros = 0;
  std::size_t fraction_digits = 0;
  bool in_fraction = false;
  for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
    const char c = token[i];
    if (c == '.') {
      in_fraction = true;
      continue;
    }
    fraction_digits += in_fraction;
    if (first_significant == std::string_view::npos) {
      if (c == '0') continue;
      first_significant = i;
    }
    ++significant;
    trailing_zeros = c == '0' ? trailing_zeros + 1 : 0;
  }
  const std::size_t mantissa_end = i;
  if (first_significant == std::string_view::npos) {  // zero, whatever its exponent
    if (room == 0) return 0;
    out[0] = '0';
    return 1;
  }
  // The exponent, saturated far beyond any that fits `room`.
  long long exponent = 0;
  bool exponent_negative = false;
  if (i < token.size()) {
    ++i;
    if (token[i] == '+' || token[i] == '-') exponent_negative = token[i++] == '-';
    for (; i < token.size(); ++i)
      if (exponent < 1000000000) exponent = exponent * 10 + (token[i] - '0');
  }
  // value = (the significant digits) * 10^scale
  const long long scale =
      (exponent_negative ? -exponent : exponent) - static_cast<long long>(fraction_digits);
  // A negative scale drops that many trailing zeros; any other digit there
  // is a fraction.
  if (scale < -static_cast<long long>(trailing_zeros)) return 0;  // a non-zero digit after the point
  const long long kept = static_cast<long long>(significant) - (scale < 0 ? -scale : 0);
  const long long appended = scale > 0 ? scale : 0;
  if (kept + appended + negative > static_cast<long long>(room)) return 0;
  std::size_t n = 0;
  if (negative) out[n++] = '-';
  long long left = kept;
  for (std::size_t j = first_significant; j < mantissa_end && left > 0; ++j) {
    if (token[j] == '.') continue;
    out[n++] = token[j];
    --left;
  }
  std::memset(out + n, '0', static_cast<std::size_t>(appended));
  n += static_cast<std::size_t>(appended);
  return n;
}

// Whether `token`, spelled with a fraction or an exponent, names an
// integer of magnitude beyond 2^53 (9007199254740992). Out of line: the
// parser asks only for tokens whose double is that large.
__attribute__((noinline, cold)) inline bool names_integer_beyond_double(std::string_view token) {
  char digits[integer_digits_capacity];
  std::size_t n = exact_integer_text(token, digits, sizeof digits);
  if (n == 0) return false;
  std::string_view magnitude(digits, n);
  if (magnitude[0] == '-') magnitude.remove_prefix(1);
  constexpr std::string_view two_to_53 = "9007199254740992";
  return magnitude.size() > two_to_53.size() || (magnitude.size() == two_to_53.size() && magnitude > two_to_53);
}

}  // namespace quillet
