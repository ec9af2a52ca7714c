// Numbers as JSON text: doubles and integers written into a caller's buffer,
// without allocation and without the C locale's say over the decimal mark.
// The writer formats its numbers with it, and the reader the numbers it
// keeps as text (`bigint_as_char`); it includes no R header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillet {

// R's NA_integer_, which is how a "digits" of NA arrives.
constexpr int no_rounding = -2147483648;

// Beyond this many significant digits format_general writes this many: the
// text then still fits number_text_capacity. Callers ask for 17 at most.
constexpr int max_general_precision = 57;

// Room for any text written below. The longest is format_general's exponent
// form: sign, max_general_precision digits, point, "e-324".
constexpr std::size_t number_text_capacity = 64;
static_assert(number_text_capacity >= 1 + max_general_precision + 1 + 5,
              "format_general's longest text must fit");

// Every function writes its text at `out` and returns its length; no NUL
// follows. `out` must have room for number_text_capacity bytes, and all of
// them may be written: the bytes past the text are scratch (fixed-size
// copies are cheaper than exact ones).

// `x` finite (the caller writes NA, NaN and the infinities itself).
//   digits == no_rounding -> format_shortest(x)
//   significant           -> format_general(x, min(digits, 15)), or
//                            format_shortest(x) where that text would read
//                            as a number beyond the largest double
//   otherwise (digits >= 0) rounded to `digits` decimals: numbers of moderate
//   size round their fraction in double arithmetic and drop trailing zeros;
//   the rest take "%.*g" with enough precision for `digits` decimals.
std::size_t format_double(double x, int digits, bool significant, char *out);

// The shortest decimal that reads back as `x`: plain notation for decimal
// exponents -4 to 15, otherwise "1.5E-5" style (upper-case E, no plus sign,
// no leading zeros in the exponent).
std::size_t format_shortest(double x, char *out);

// printf's "%.*g" in the C locale. Precision 0 counts as 1, a negative one
// as 6, and one above max_general_precision as max_general_precision.
std::size_t format_general(double x, int precision, char *out);

// Decimal, with a minus sign for negatives and no leading zeros.
std::size_t format_integer(int x, char *out);

// The same for a 64-bit integer.
std::size_t format_integer64(std::int64_t x, char *out);

// True when the text holds only digits and minus signs, so that it reads as
// an integer: no point and no exponent.
bool lacks_decimal_mark(const char *text, std::size_t length);

}  // namespace quillet
