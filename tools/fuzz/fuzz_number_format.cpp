// libFuzzer target for the number text (common/number_format.h).
// An input is a run of 11-byte records (a short last one is padded with
// zeros), each one double and one way of writing it:
//   bytes 0-7: a 64-bit payload;
//   byte 8:    how the double is made from it; its high bit is the sign of
//              the made ones, the rest picks
//                - the payload's bits as they are,
//                - its sign and significand with a binary exponent from
//                  -19 to 32 (byte 9), around the fixed-decimals window,
//                - the nearest double to a decimal of 1 to 17 digits from
//                  the payload, times ten to a power from byte 9,
//                - the same with a 5 after the digits, near a tie,
//                - an odd integer from the payload over a small power of
//                  two, an exact tie for some number of decimals;
//   byte 9:    the exponent for the made doubles;
//   byte 10:   the mode: decimals 0 to 9 (most records) or 10 to 49,
//              significant digits 0 to 19, "%.*g" precision -1 to 58,
//              INT_MAX in each of these, a precision of -100, or no
//              rounding.
// Every finite double's shortest text must read back bit for bit
// (std::from_chars), keep its layout and be byte for byte the layout of
// std::to_chars' shortest digits; the text of the record's mode must be the
// reference's (tools/common/number_reference.h): printf's "%.*g" for
// significant digits (or the shortest text where that reads as a number
// beyond the largest double) and precisions, the rounding steps restated
// for decimals. The payload's low 32 bits, as an int, must be written as
// printf's "%d". No text may pass number_text_capacity, and each one lacks
// a decimal mark exactly when it has no point and no exponent.
// A violation aborts, which libFuzzer reports as a crash.
//
// Built with -DQUILLET_FUZZ_REPLAY it gets a main that runs the target over
// the files and directories named on the command line instead.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../common/number_reference.h"
#include "common/number_format.h"

namespace {

using quillet_tools::from_bits;

const char *current_input = nullptr;  // the file being replayed, if any

// Exactly the promised room, so that the sanitizers see any overrun.
char *const buffer = new char[quillet::number_text_capacity];

constexpr std::size_t record_size = 11;

[[noreturn]] void fail(const std::string &problem) {
  std::fprintf(stderr, "fuzz_number_format: %s%s%s\n", problem.c_str(), current_input ? " in " : "",
               current_input ? current_input : "");
  std::abort();
}

std::string describe(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g (%a)", x, x);
  return b;
}

// The text of `length` bytes just written to the buffer.
std::string written(std::size_t length, const char *what) {
  if (length > quillet::number_text_capacity)
    fail(std::string(what) + " writes " + std::to_string(length) + " bytes");
  const std::string text(buffer, length);
  const bool no_mark = text.find_first_of(".eE") == std::string::npos;
  if (quillet::lacks_decimal_mark(text.data(), text.size()) != no_mark)
    fail("lacks_decimal_mark misjudges \"" + text + "\"");
  return text;
}

void expect(const std::string &got, const std::string &want, const char *what, double x, int arg) {
  if (got != want)
    fail(std::string(what) + "(" + describe(x) + ", " + std::to_string(arg) + ") gives \"" + got +
         "\", not \"" + want + "\"");
}

double make_double(std::uint64_t payload, unsigned char shape, unsigned char scale) {
  const double sign = shape & 0x80 ? -1 : 1;
  const unsigned kind = (shape & 0x7f) % 5, extra = (shape & 0x7f) / 5;
  switch (kind) {
    case 0:
      return from_bits(payload);
    case 1: {
      const std::uint64_t exponent = 1023 - 19 + scale % 52;
      return from_bits((payload & 0x800fffffffffffffULL) | exponent << 52);
    }
    case 2:
    case 3: {
      std::uint64_t power = 1;
      for (unsigned i = 0; i <= extra % 17; ++i) power *= 10;
      std::string digits = std::to_string(payload % power);
      if (kind == 3) digits += '5';
      const int exponent = static_cast<signed char>(scale) * 5 / 2;
      return sign * quillet_tools::read_double(digits + "e" + std::to_string(exponent));
    }
    default: {
      const double odd = static_cast<double>((payload >> 11 >> scale % 53) | 1);
      return sign * std::ldexp(odd, -static_cast<int>(1 + extra));
    }
  }
}

void check_shortest(double x) {
  const std::string text = written(quillet::format_shortest(x, buffer), "format_shortest");
  if (!quillet_tools::same_bits(quillet_tools::read_double(text), x))
    fail("the shortest text \"" + text + "\" of " + describe(x) + " reads back as another double");
  std::string digits;
  int exponent = 0;
  if (!quillet_tools::read_layout(text, digits, exponent))
    fail("the shortest text \"" + text + "\" of " + describe(x) + " keeps to neither layout");
  char want[64];
  expect(text, std::string(want, quillet_tools::reference_shortest(x, want)), "format_shortest", x, 0);
}

enum class Mode { decimals, significant, general, shortest };

struct Writing {
  Mode mode;
  int digits;  // or the precision of "%.*g"
};

Writing writing(unsigned char byte) {
  if (byte < 100) return {Mode::decimals, byte % 10};
  if (byte < 140) return {Mode::decimals, byte - 90};
  if (byte < 160) return {Mode::significant, byte - 140};
  if (byte < 220) return {Mode::general, byte - 161};
  switch (byte) {
    case 220: return {Mode::decimals, INT_MAX};
    case 221: return {Mode::significant, INT_MAX};
    case 222: return {Mode::general, INT_MAX};
    case 223: return {Mode::general, -100};
    default: return {Mode::shortest, quillet::no_rounding};
  }
}

void check_writing(double x, Writing w) {
  using quillet::format_double;
  switch (w.mode) {
    case Mode::decimals:
      expect(written(format_double(x, w.digits, false, buffer), "format_double"),
             quillet_tools::reference_rounded(x, w.digits), "format_double", x, w.digits);
      break;
    case Mode::significant: {
      // A rounding past the largest double gives way to the shortest text.
      std::string want = quillet_tools::printf_general(x, std::min(w.digits, 15));
      if (std::isinf(std::strtod(want.c_str(), nullptr))) want = written(quillet::format_shortest(x, buffer), "format_shortest");
      expect(written(format_double(x, w.digits, true, buffer), "format_double"), want, "format_double significant",
             x, w.digits);
      break;
    }
    case Mode::general:
      // printf takes a negative precision as 6, as the formatter does.
      expect(written(quillet::format_general(x, w.digits, buffer), "format_general"),
             quillet_tools::printf_general(x, std::min(w.digits, quillet::max_general_precision)),
             "format_general", x, w.digits);
      break;
    case Mode::shortest: {
      const std::string text = written(format_double(x, w.digits, false, buffer), "format_double");
      expect(text, written(quillet::format_shortest(x, buffer), "format_shortest"), "format_double", x, w.digits);
      break;
    }
  }
}

void check_integer(int x) {
  char want[16];
  std::snprintf(want, sizeof want, "%d", x);
  expect(written(quillet::format_integer(x, buffer), "format_integer"), want, "format_integer", x, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  for (std::size_t at = 0; at == 0 || at < size; at += record_size) {
    unsigned char record[record_size] = {};
    if (at < size) std::memcpy(record, data + at, std::min(record_size, size - at));
    std::uint64_t payload;
    std::memcpy(&payload, record, sizeof payload);
    check_integer(static_cast<int>(static_cast<std::uint32_t>(payload)));
    const double x = make_double(payload, record[8], record[9]);
    if (!std::isfinite(x)) continue;  // the writer spells those out itself
    check_shortest(x);
    check_writing(x, writing(record[10]));
  }
  return 0;
}

#ifdef QUILLET_FUZZ_REPLAY
#include "replay.h"

int main(int argc, char **argv) { return replay_main(argc, argv, "fuzz_number_format", current_input); }
#endif
