// libFuzzer target for the JSON parser. Each input is parsed
//   - as a NUL-terminated text (parse_document) and with its explicit length
//     (parse_text), which must agree when the input holds no zero byte;
//   - a second time with the scratch buffers of the first parse, which must
//     give the same document;
//   - by validation (is_valid_text, the grammar's and the block validator's
//     with each kernel, shifted to every alignment to a block), whose
//     verdict must be the parse's;
//   - into a document whose every object holds each key once;
//   - through the file window, with a capacity taken from the first byte,
//     which must agree with the text parse (tools/common/window_check.h),
//     and so must queries of pointers to its first values, and of pointers
//     that name nothing near them, walked through the window
//     (tools/common/query_check.h).
// Minifying must agree with validation and, on valid text, drop exactly the
// whitespace outside strings.
// The block and the sequence-at-a-time scanners of string text must stop at
// the same byte, or both refuse, from each of the first bytes of the input.
// Every scalar of a valid input, parsed alone, must be what a plain reference
// reads: numbers as strtod reads them (bit for bit for doubles, after
// rounding for integers), strings as decoded below.
// A violation aborts, which libFuzzer reports as a crash.
//
// Built with -DQUILLET_FUZZ_REPLAY it gets a main that runs the target over
// the files and directories named on the command line instead.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../common/query_check.h"
#include "../common/relayout_reference.h"
#include "../common/window_check.h"
#include "read/parse/block_validate.h"
#include "read/parse/bytes.h"
#include "read/parse/diagnose.h"
#include "read/parse/parse.h"
#include "read/parse/string_text.h"

namespace {

const char *current_input = nullptr;  // the file being replayed, if any

[[noreturn]] void fail(const std::string &problem) {
  std::fprintf(stderr, "fuzz_parse: %s%s%s\n", problem.c_str(), current_input ? " in " : "",
               current_input ? current_input : "");
  std::abort();
}

// Log-spaced from 16 to 3840 bytes, so that small windows, with frequent
// refills, come up as often as large ones.
std::size_t window_capacity(unsigned char first) {
  unsigned k = first % 64;
  return (std::size_t{16} << (k / 8)) * (8 + k % 8) / 8;
}

void put_code_point(std::string &out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Four hex digits at `s`, or -1.
long hex_digits(const char *s) {
  long value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') value = value * 16 + (c - '0');
    else if (c >= 'a' && c <= 'f') value = value * 16 + (c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value = value * 16 + (c - 'A' + 10);
    else return -1;
  }
  return value;
}

// Decodes a string token (quotes included) code point by code point, or
// returns false where the token is not a valid JSON string.
bool reference_decode(const std::string &token, std::string &out) {
  const std::size_t close = token.size() - 1;
  for (std::size_t i = 1; i < close;) {
    const unsigned char c = static_cast<unsigned char>(token[i]);
    if (c < 0x20) return false;
    if (c == '\\') {
      const char escape = token[i + 1];
      static const char letters[] = "\"\\/bfnrt", meanings[] = "\"\\/\b\f\n\r\t";
      const char *plain = escape != 0 ? std::strchr(letters, escape) : nullptr;
      if (plain != nullptr) {
        out += meanings[plain - letters];
        i += 2;
        continue;
      }
      if (escape != 'u' || i + 6 > close) return false;
      long cp = hex_digits(&token[i + 2]);
      i += 6;
      if (cp < 0 || (cp >= 0xDC00 && cp < 0xE000)) return false;
      if (cp >= 0xD800 && cp < 0xDC00) {
        if (i + 6 > close || token[i] != '\\' || token[i + 1] != 'u') return false;
        long low = hex_digits(&token[i + 2]);
        if (low < 0xDC00 || low >= 0xE000) return false;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
      }
      put_code_point(out, static_cast<unsigned long>(cp));
      continue;
    }
    // The sequence length its first byte announces; 0 for a continuation byte.
    const std::size_t length = c < 0x80 ? 1 : c < 0xC0 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 0;
    if (length == 0 || i + length > close) return false;
    unsigned long cp = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(token[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[length] || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) return false;
    out.append(token, i, length);
    i += length;
  }
  return true;
}

// Whether every object in `v` and below holds each key once, as the merge of
// repeated keys promises.
bool keys_unique(const quillet::JsonValue &v) {
  if (v.kind == quillet::JsonKind::array) {
    for (const quillet::JsonValue &element : v)
      if (!keys_unique(element)) return false;
  } else if (v.kind == quillet::JsonKind::object) {
    std::set<std::string_view> seen;
    for (std::uint32_t i = 0; i < v.size; ++i)
      if (!seen.insert(v.members[i].key.string()).second || !keys_unique(v.members[i].value))
        return false;
  }
  return true;
}

void check_scalar(std::string_view token) {
  const bool is_string = token[0] == '"';
  if (!is_string && token[0] != '-' && !quillet::is_digit(static_cast<unsigned char>(token[0])))
    return;  // a literal
  const std::string alone(token);
  quillet::Document doc;
  if (!quillet::parse_document(alone, doc)) fail("a scalar of a valid text is invalid alone: " + alone);
  const quillet::JsonValue &v = doc.root();
  if (is_string) {
    std::string expected;
    if (!reference_decode(alone, expected)) fail("the parser accepts the invalid string " + alone);
    if (v.kind != quillet::JsonKind::string || v.string() != expected)
      fail("the string " + alone + " is decoded wrongly");
    return;
  }
  const double expected = std::strtod(alone.c_str(), nullptr);
  // Plain digits beyond 64 bits, and other spellings of integers beyond
  // 2^53, are kept as written, and read as doubles.
  const double big = v.kind == quillet::JsonKind::big_integer ? quillet::big_integer_value(v) : 0;
  const bool same = v.kind == quillet::JsonKind::real      ? std::memcmp(&v.real, &expected, sizeof expected) == 0
                    : v.kind == quillet::JsonKind::integer ? static_cast<double>(v.integer) == expected
                    : v.kind == quillet::JsonKind::big_integer
                        ? v.string() == alone && std::memcmp(&big, &expected, sizeof expected) == 0
                        : false;
  if (!same) fail("the number " + alone + " is not what strtod reads");
}

void check_minify(const std::string &text, bool valid) {
  std::string out(text.size() + quillet::minify_room, '\0');
  std::size_t length = 0;
  if (quillet::minify_text(text, &out[0], length) != valid) fail("minifying and parsing disagree");
  if (valid && out.compare(0, length, quillet_tools::reference_minify(text)) != 0) fail("minifying drops the wrong bytes");
  if (valid && length != quillet_tools::reference_minify(text).size()) fail("minifying writes the wrong length");
}

void check_string_scanners(const std::string &text) {
  if (!quillet::has_avx2()) return;
  const auto *begin = reinterpret_cast<const quillet::Byte *>(text.c_str());
  const auto *end = begin + text.size();
  for (std::size_t start = 0; start < text.size() && start < 64; ++start) {
    if (quillet::skip_string_text_scalar(begin + start, end) != quillet::skip_string_text_avx2(begin + start, end))
      fail("the UTF-8 block check and the scalar one disagree from byte " + std::to_string(start));
  }
}

// Validation by the grammar and by blocks, with each kernel this processor
// runs and from every alignment to a block, must decide as the parse did;
// with the odd alignments the text is followed by whitespace, so that the
// tokens at its end are read as those in the middle of a text are.
void check_validators(const std::string &text, bool valid) {
  if (quillet::is_valid_text_by_grammar(text) != valid) fail("validation by the grammar and parsing disagree");
  // The second pass that says where a refused text goes wrong finds an
  // error in exactly the texts the parser refuses.
  if (quillet::diagnose_text(text, "text").found == valid) fail("the diagnosing pass and parsing disagree");
  for (const quillet::BlockKernel kernel : {quillet::BlockKernel::avx2, quillet::BlockKernel::avx512}) {
    if (!quillet::can_validate_blocks(kernel)) continue;
    if (text.size() < 256) {
      for (std::size_t shift = 0; shift < 64; ++shift) {
        const std::string shifted = std::string(shift, ' ') + text + std::string(shift % 2 ? 40 : 0, ' ');
        if (quillet::validate_blocks(shifted, kernel) != valid)
          fail("validation by blocks and parsing disagree, " + std::to_string(shift) + " bytes into a block");
      }
    } else if (quillet::validate_blocks(text, kernel) != valid) {
      fail("validation by blocks and parsing disagree");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace quillet;
  const std::string text(reinterpret_cast<const char *>(data), size);

  Document doc;
  const bool terminated_ok = parse_document(text.c_str(), doc);

  Arena arena;
  ParseScratch scratch;
  JsonValue root;
  const bool ok = parse_text(text, arena, scratch, root);
  if (text.find('\0') == std::string::npos &&
      (terminated_ok != ok || (ok && !quillet_tools::same_tree(doc.root(), root))))
    fail("the NUL-terminated and the explicit-length parse disagree");

  Arena again_arena;
  JsonValue again;
  if (parse_text(text, again_arena, scratch, again) != ok || (ok && !quillet_tools::same_tree(root, again)))
    fail("a second parse with the same scratch buffers disagrees with the first");

  if (is_valid_text(text) != ok) fail("validation and parsing disagree");
  check_validators(text, ok);

  check_string_scanners(text);
  check_minify(text, ok);
  if (ok && !keys_unique(root)) fail("an object of the document holds a key twice");

  if (ok) quillet_tools::for_each_scalar(text, [](std::string_view token, bool) { check_scalar(token); });

  const std::size_t capacity = window_capacity(size ? data[0] : 0);
  const std::string problem = quillet_tools::window_disagreement(text, capacity);
  if (!problem.empty()) fail(problem + " (window of " + std::to_string(capacity) + " bytes)");

  std::vector<std::string> pointers = {"", "/0", "/a"};
  if (ok) quillet_tools::collect_pointers(root, "", pointers, 24);
  for (const std::string &pointer : pointers) {
    const std::string miss = quillet_tools::query_disagreement(text, capacity, pointer);
    if (!miss.empty()) fail(miss + " (window of " + std::to_string(capacity) + " bytes)");
  }
  return 0;
}

#ifdef QUILLET_FUZZ_REPLAY
#include "replay.h"

int main(int argc, char **argv) { return replay_main(argc, argv, "fuzz_parse", current_input); }
#endif
