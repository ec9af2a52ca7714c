// The diagnosing pass: the grammar once more, a byte at a time, with the
// place of every byte and a reason for every way out.
#include "read/parse/diagnose.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cstdio>
#include <system_error>
#include <utility>

#include "read/parse/long_pass.h"
#include "read/parse/parse.h"
#include "read/parse/utf8.h"

namespace quillet {

namespace {

constexpr int end_of_input = -1;

// A number's range is judged on its leading significant digits and its
// power of ten. Correct rounding of a double never depends on more than
// 767 significant digits, so keeping 800 judges every number as the parser
// does, however long it is, in bounded memory.
constexpr std::size_t range_digits = 800;

// Beyond any double's range; keeps the power of ten from overflowing.
constexpr long long exponent_cap = 1000000000000LL;

// A memory text is handed out a slice at a time, so that the pass asks the
// host about interrupts as it goes.
constexpr std::size_t text_slice = std::size_t{1} << 20;

class Diagnoser {
 public:
  Diagnoser(const DiagnoseChunks &chunks, DiagnoseLayout layout, const char *end_name)
      : chunks_(chunks), records_(layout == DiagnoseLayout::records), end_name_(end_name) {}

  Diagnosis run() {
    if (records_) {
      run_records();
    } else {
      run_one_text();
    }
    return std::move(diagnosis_);
  }

 private:
  void run_one_text() {
    skip_space();
    if (!value()) return;
    skip_space();
    if (peek() != end_of_input) expected(std::string("the end of the ") + end_name_ + " after the JSON value");
  }

  // Blank lines hold no record; every other line holds one value, which a
  // line feed or the end of the input ends.
  void run_records() {
    for (;;) {
      skip_space();
      if (at_line_feed()) {
        advance();
        continue;
      }
      if (peek() == end_of_input) return;
      ++diagnosis_.record;
      if (!value()) return;
      skip_space();
      if (peek() != end_of_input) {
        expected(std::string("the end of the ") + end_name_ + " after the JSON value");
        return;
      }
      if (!at_line_feed()) return;
      advance();
    }
  }

  // Where a value is expected, what the reason says came before it.
  enum class After { start, open_bracket, comma, colon };

  // One value, containers included, without recursion: a bit per open
  // container tells objects from arrays.
  bool value() {
    std::bitset<max_json_depth> is_object;
    unsigned depth = 0;
    After after = After::start;
    for (;;) {
      // A value, after `after`.
      skip_space();
      const int c = peek();
      bool done_value = true;
      switch (c) {
        case '"':
          if (!string()) return false;
          break;
        case '{':
        case '[': {
          if (depth == max_json_depth)
            return fail(place_, "more than " + std::to_string(max_json_depth) + " nested arrays and objects");
          const bool object = c == '{';
          is_object[depth++] = object;
          advance();
          skip_space();
          if (peek() == (object ? '}' : ']')) {
            advance();
            --depth;
          } else if (object) {
            if (!member(true)) return false;
            after = After::colon;
            done_value = false;
          } else {
            after = After::open_bracket;
            done_value = false;
          }
          break;
        }
        case 't':
          if (!literal("true")) return false;
          break;
        case 'f':
          if (!literal("false")) return false;
          break;
        case 'n':
          if (!literal("null")) return false;
          break;
        default:
          if (c == '-' || (c >= 0 && is_digit(static_cast<Byte>(c)))) {
            if (!number()) return false;
            break;
          }
          return expected(expected_value(after));
      }
      if (!done_value) continue;
      long_pass_step(steps_);
      // After a value: close containers, or go on to the next element.
      for (;;) {
        if (depth == 0) return true;
        const bool object = is_object[depth - 1];
        skip_space();
        const int next = peek();
        if (next == ',') {
          advance();
          if (object) {
            if (!member(false)) return false;
            after = After::colon;
          } else {
            after = After::comma;
          }
          break;
        }
        if (next != (object ? '}' : ']'))
          return expected(object ? "',' or '}' after an object member" : "',' or ']' after an array element");
        advance();
        --depth;
      }
    }
  }

  static const char *expected_value(After after) {
    switch (after) {
      case After::start: return "a JSON value";
      case After::open_bracket: return "a value or ']' after '['";
      case After::comma: return "a value after ','";
      case After::colon: return "a value after ':'";
    }
    return "a JSON value";
  }

  // An object member's key and colon, after '{' (first) or ','.
  bool member(bool first) {
    skip_space();
    if (peek() != '"') return expected(first ? "a string key or '}' after '{'" : "a string key after ','");
    if (!string()) return false;
    skip_space();
    if (peek() != ':') return expected("':' after an object key");
    advance();
    return true;
  }

  bool literal(const char *word) {
    const TextPlace start = place_;
    for (const char *w = word; *w != '\0'; ++w) {
      if (peek() != static_cast<Byte>(*w)) return fail(start, std::string("invalid literal: expected ") + word);
      advance();
    }
    return true;
  }

  bool number() {
    const TextPlace start = place_;
    std::string digits;    // significant digits kept, without leading zeros
    long long scale = 0;   // the kept digits times ten to this
    auto take_digits = [&](bool fraction) {
      int c;
      while ((c = peek()) != end_of_input && is_digit(static_cast<Byte>(c))) {
        if (digits.empty() && c == '0') {
          if (fraction) --scale;
        } else if (digits.size() < range_digits) {
          digits.push_back(static_cast<char>(c));
          if (fraction) --scale;
        } else if (!fraction) {
          ++scale;
        }
        advance();
      }
    };
    auto next_is_digit = [&] {
      const int c = peek();
      return c != end_of_input && is_digit(static_cast<Byte>(c));
    };
    if (peek() == '-') {
      advance();
      if (!next_is_digit()) return fail(start, "invalid number: expected a digit after '-'");
    }
    if (peek() == '0') {
      advance();
      if (next_is_digit()) return fail(start, "invalid number: leading zeros are not allowed");
    } else {
      take_digits(false);
    }
    if (peek() == '.') {
      advance();
      if (!next_is_digit()) return fail(start, "invalid number: expected a digit after '.'");
      take_digits(true);
    }
    const int e = peek();
    if (e == 'e' || e == 'E') {
      advance();
      bool negative = false;
      if (peek() == '+' || peek() == '-') {
        negative = peek() == '-';
        advance();
      }
      if (!next_is_digit()) return fail(start, "invalid number: expected a digit in the exponent");
      long long exponent = 0;
      while (next_is_digit()) {
        exponent = std::min(exponent * 10 + (peek() - '0'), exponent_cap);
        advance();
      }
      scale += negative ? -exponent : exponent;
    }
    if (digits.empty()) return true;  // zero
    const std::string written = digits + "e" + std::to_string(scale);
    double unused;
    const auto result = std::from_chars(written.data(), written.data() + written.size(), unused);
    if (result.ec == std::errc()) return true;
    const bool large = scale + static_cast<long long>(digits.size()) > 0;
    return fail(start, large ? "number too large for a double" : "number too close to zero for a double");
  }

  bool string() {
    advance();  // the opening quote
    for (;;) {
      // Plain bytes, the bulk of most strings, a run at a time.
      const Byte *q = p_;
      while (q < end_ && *q >= 0x20 && *q < 0x80 && *q != '"' && *q != '\\') ++q;
      const auto run = static_cast<std::uint64_t>(q - p_);
      place_.column += run;
      place_.byte += run;
      p_ = q;
      const int c = peek();
      if (c == end_of_input) return fail(place_, std::string("the ") + end_name_ + " ends inside a string");
      if (c == '"') {
        advance();
        return true;
      }
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c >= 0x80) {
        if (!utf8()) return false;
      } else if (c < 0x20) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "control character (byte 0x%02X) in a string; escape it", c);
        return fail(place_, reason);
      }
    }
  }

  bool escape() {
    const TextPlace start = place_;
    advance();  // the backslash
    const int c = peek();
    switch (c) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': advance(); return true;
      case 'u': {
        advance();
        const long code = hex4_here();
        if (code < 0) return fail(start, "invalid \\u escape: expected four hexadecimal digits");
        if (code >= 0xDC00 && code <= 0xDFFF)
          return fail(start, "invalid \\u escape: a low surrogate without a high surrogate before it");
        if (code < 0xD800 || code > 0xDBFF) return true;
        const char *unpaired = "invalid \\u escape: a high surrogate not followed by a low surrogate escape";
        if (peek() != '\\') return fail(start, unpaired);
        advance();
        if (peek() != 'u') return fail(start, unpaired);
        advance();
        const long low = hex4_here();
        if (low < 0xDC00 || low > 0xDFFF) return fail(start, unpaired);
        return true;
      }
      case end_of_input: return fail(place_, std::string("the ") + end_name_ + " ends inside a string");
      default:
        return fail(start, "invalid escape in a string: '\\' followed by " + describe(c));
    }
  }

  // Four hexadecimal digits, consumed as far as they go; -1 when one is not.
  long hex4_here() {
    long code = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = peek();
      const int digit = c == end_of_input ? -1 : hex_value(static_cast<Byte>(c));
      if (digit < 0) return -1;
      code = code * 16 + digit;
      advance();
    }
    return code;
  }

  // A sequence that begins with a byte >= 0x80: its continuation bytes are
  // gathered, and the parser's own test judges them.
  bool utf8() {
    const TextPlace start = place_;
    Byte sequence[4] = {0, 0, 0, 0};
    const Byte lead = static_cast<Byte>(peek());
    sequence[0] = lead;
    advance();
    const int length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    for (int i = 1; i < length; ++i) {
      const int c = peek();
      if (c == end_of_input || !is_continuation(static_cast<Byte>(c))) break;
      sequence[i] = static_cast<Byte>(c);
      advance();
    }
    if (length == 0 || utf8_sequence(sequence) != length) return fail(start, "invalid UTF-8 in a string");
    return true;
  }

  bool expected(const std::string &what) { return fail(place_, "expected " + what + ", found " + describe(peek())); }

  bool fail(const TextPlace &at, std::string reason) {
    diagnosis_.found = true;
    diagnosis_.place = at;
    diagnosis_.reason = std::move(reason);
    return false;
  }

  std::string describe(int c) const {
    if (c == end_of_input) return std::string("the end of the ") + end_name_;
    char text[64];
    if (c == '\'') {
      std::snprintf(text, sizeof text, "a single quote (JSON strings take double quotes)");
    } else if (c >= 0x20 && c < 0x7F) {
      std::snprintf(text, sizeof text, "'%c'", c);
    } else if (c == 0xEF && place_.byte == 0) {
      std::snprintf(text, sizeof text, "byte 0xEF (a byte-order mark?)");
    } else {
      std::snprintf(text, sizeof text, "byte 0x%02X", c);
    }
    return text;
  }

  void skip_space() {
    int c;
    while ((c = peek()) != end_of_input && is_space(static_cast<Byte>(c))) advance();
  }

  // The next byte, or end_of_input at the end of the input and, between
  // records, at a line feed.
  int peek() {
    if (p_ == end_ && !next_chunk()) return end_of_input;
    if (records_ && *p_ == '\n') return end_of_input;
    return *p_;
  }

  bool at_line_feed() { return peek() == end_of_input && p_ != end_ && *p_ == '\n'; }

  // Consumes the byte peek() saw (a line feed included).
  void advance() {
    const Byte c = *p_++;
    ++place_.byte;
    if (c == '\n') {
      ++place_.line;
      place_.column = 1;
    } else if (!is_continuation(c)) {
      ++place_.column;
    }
  }

  bool next_chunk() {
    if (exhausted_) return false;
    while (chunks_(p_, end_)) {
      call_long_pass_hook();
      if (p_ != end_) return true;
    }
    exhausted_ = true;
    p_ = end_ = nullptr;
    return false;
  }

  const DiagnoseChunks &chunks_;
  const bool records_;
  const char *const end_name_;
  const Byte *p_ = nullptr;
  const Byte *end_ = nullptr;
  bool exhausted_ = false;
  std::uint32_t steps_ = 0;
  TextPlace place_;
  Diagnosis diagnosis_;
};

}  // namespace

Diagnosis diagnose(const DiagnoseChunks &chunks, DiagnoseLayout layout, const char *end_name) {
  return Diagnoser(chunks, layout, end_name).run();
}

Diagnosis diagnose_text(std::string_view text, const char *end_name) {
  const Byte *next = reinterpret_cast<const Byte *>(text.data());
  const Byte *const last = next + text.size();
  const DiagnoseChunks slices = [&](const Byte *&begin, const Byte *&end) {
    if (next == last) return false;
    begin = next;
    end = next + std::min<std::size_t>(static_cast<std::size_t>(last - next), text_slice);
    next = end;
    return true;
  };
  return diagnose(slices, DiagnoseLayout::one_text, end_name);
}

}  // namespace quillet
