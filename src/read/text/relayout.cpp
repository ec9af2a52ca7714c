#include "read/text/relayout.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "read/parse/bytes.h"
#include "read/parse/long_pass.h"
#include "read/parse/parse.h"

namespace quillet {

namespace {

// The parser refuses deeper texts; the layout pass keeps the same bound so
// that its depth can never run away.
constexpr int max_depth = static_cast<int>(max_json_depth);

// The first '"' in [p, end), or end.
const char *find_quote(const char *p, const char *end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  for (; end - p >= 16; p += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(block, quote));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
#endif
  const void *hit = std::memchr(p, '"', static_cast<std::size_t>(end - p));
  return hit != nullptr ? static_cast<const char *>(hit) : end;
}

// One past the quote that closes the string opened at `open`, or nullptr
// when the text ends first. A quote closes the string when an even number of
// backslashes stands right before it: the run before it starts a fresh escape
// (whatever precedes the run is no backslash), so it consists of escaped
// backslashes plus, when odd, one backslash escaping this quote.
const char *string_end(const char *open, const char *end) {
  const char *from = open + 1;
  for (;;) {
    const char *quote = find_quote(from, end);
    if (quote == end) return nullptr;
    const char *run = quote;
    while (run > open + 1 && run[-1] == '\\') --run;
    if (((quote - run) & 1) == 0) return quote + 1;
    from = quote + 1;
  }
}

inline bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' ||
         c == 'E';
}

// A token of the text, [begin, end). Its first byte tells its class: a quote
// for strings, '-' or a digit for numbers, 'n', 't' or 'f' for literals, or
// one of the six structural bytes.
struct Token {
  const char *begin;
  const char *end;
};

// Calls `emit(token)` for every token of `text` in order, skipping
// whitespace; `emit` returns false to stop. Returns false when a byte starts
// no token or `emit` stopped. The text has been validated, so the scanner
// only delimits tokens and does not check them.
template <typename Emit>
bool for_each_token(std::string_view text, Emit &&emit) {
  const char *p = text.data();
  const char *const end = p + text.size();
  std::uint32_t steps = 0;
  while (p < end) {
    const char *next = nullptr;
    switch (*p) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        // Indented text has long runs; the text is followed by its zero byte.
        p = reinterpret_cast<const char *>(skip_space_run(
            reinterpret_cast<const Byte *>(p), reinterpret_cast<const Byte *>(end)));
        continue;
      case '"':
        next = string_end(p, end);
        if (next == nullptr) return false;
        break;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        next = p + 1;
        while (next < end && is_number_byte(*next)) ++next;
        break;
      case 'n':
      case 't':
        next = p + 4;
        break;
      case 'f':
        next = p + 5;
        break;
      case ',':
      case ':':
      case '[':
      case ']':
      case '{':
      case '}':
        next = p + 1;
        break;
      default:
        return false;
    }
    if (next > end || !emit(Token{p, next})) return false;
    long_pass_step(steps);
    p = next;
  }
  return true;
}

// The layout's output written out, into storage the caller reserves.
class LayoutText {
 public:
  explicit LayoutText(int indent) : indent_(static_cast<std::size_t>(indent)) {}

  void put(char c) { text_ += c; }
  void put(const char *bytes, std::size_t length) { text_.append(bytes, length); }
  // A line break and the indentation of `depth` open levels.
  void new_line(int depth) {
    text_ += '\n';
    text_.append(static_cast<std::size_t>(depth) * indent_, ' ');
  }
  std::size_t size() const { return text_.size(); }
  void reserve(std::size_t length) { text_.reserve(length); }
  std::string take() { return std::move(text_); }

 private:
  std::size_t indent_;
  std::string text_;
};

// The layout's output only counted, for its length.
class LayoutLength {
 public:
  explicit LayoutLength(int indent) : indent_(static_cast<std::size_t>(indent)) {}

  void put(char) { ++length_; }
  void put(const char *, std::size_t length) { length_ += length; }
  void new_line(int depth) { length_ += 1 + static_cast<std::size_t>(depth) * indent_; }
  std::size_t length() const { return length_; }

 private:
  std::size_t indent_;
  std::size_t length_ = 0;
};

// Lays out one token of the text ending at `end`, with `depth` levels open
// before it (updated), into `out` (LayoutText or LayoutLength). Only the
// bytes right after an opening and right before a closing bracket are looked
// at to keep directly closed containers ("[]", "{}") on one line; no stack of
// open bracket kinds is needed because the text is valid. False when the
// brackets do not balance after all.
template <class Out>
bool lay_out(Token token, const char *end, int &depth, Out &out) {
  const char c = *token.begin;
  switch (c) {
    case ':':
      out.put(": ", 2);
      break;
    case ',':
      out.put(',');
      out.new_line(depth);
      break;
    case '[':
    case '{': {
      if (depth >= max_depth) return false;
      ++depth;
      out.put(c);
      const char closing = c == '[' ? ']' : '}';
      if (token.end == end || *token.end != closing) out.new_line(depth);
      break;
    }
    case ']':
    case '}': {
      if (--depth < 0) return false;
      const char opening = c == ']' ? '[' : '{';
      // depth was positive, so an opening bracket precedes this one.
      if (token.begin[-1] != opening) out.new_line(depth);
      out.put(c);
      break;
    }
    default:
      out.put(token.begin, static_cast<std::size_t>(token.end - token.begin));
  }
  return true;
}

// The length of the layout of the tokens in [from, end), with `depth` levels
// open before them.
std::size_t layout_length(const char *from, const char *end, int depth, int indent) {
  LayoutLength length(indent);
  for_each_token(std::string_view(from, static_cast<std::size_t>(end - from)),
                 [&](Token token) { return lay_out(token, end, depth, length); });
  return length.length();
}

}  // namespace

bool minify(std::string_view text, Text &out) {
  out.bytes.reset(new char[text.size() + minify_room]);
  return minify_text(text, out.bytes.get(), out.size);
}

// One element or member per line, each line indented by `indent` spaces per
// open level. Most layouts are at most twice as long as their text, which is
// what is reserved first. Indentation can make one far longer: before a
// token could outgrow the reservation, the rest of the layout is measured
// without being written, so the text is either found too long at once,
// before it takes more memory, or given its exact length, never grown and
// copied again.
std::optional<std::string> prettify(std::string_view text, int indent, std::size_t max_length) {
  const char *const end = text.data() + text.size();
  // What one token can add beyond its own bytes: ",", a line break and the
  // deepest indentation.
  const std::size_t token_room = 2 + static_cast<std::size_t>(max_depth) * static_cast<std::size_t>(indent);
  LayoutText out(indent);
  // The reservation is held to what was asked for, not to the capacity the
  // string rounds it up to, which may lie beyond max_length.
  const std::size_t reserved = std::min(2 * text.size(), max_length);
  out.reserve(reserved);
  bool measured = false;
  bool too_long = false;
  int depth = 0;
  const bool complete = for_each_token(text, [&](Token token) {
    const std::size_t token_length = static_cast<std::size_t>(token.end - token.begin);
    if (!measured && out.size() + token_length + token_room > reserved) {
      const std::size_t total = out.size() + layout_length(token.begin, end, depth, indent);
      if (total > max_length) {
        too_long = true;
        return false;
      }
      out.reserve(total);
      measured = true;
    }
    return lay_out(token, end, depth, out);
  });
  if (too_long) return std::nullopt;
  if (!complete) return std::string();
  return out.take();
}

}  // namespace quillet
