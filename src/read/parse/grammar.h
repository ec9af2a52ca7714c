// The JSON grammar, written once over any input source.
//
// `Grammar<Source>` reads strict JSON (RFC 8259, at most max_json_depth open
// containers) into the document model in one pass, without recursion: an
// explicit frame stack tracks open containers, finished values wait on a
// value stack, and a container's children are moved into the arena as one
// block when it closes. Bytes are classified and skipped with read/parse/bytes.h,
// non-ASCII text is checked by read/parse/string_text.h, \u escapes written with
// read/parse/utf8.h,
// numbers are read by read/parse/number_read.h, and an object's repeated keys are
// merged by read/parse/keys.h when it closes.
//
// A Source provides the bytes. The text source is one buffer followed by a
// zero byte; the file window refills between values. Each Source has:
//   bool copies_strings() const;   // strings must not point at the input
//   bool more(const Byte *&p, const Byte *&end);  // p == end: fetch more bytes?
//   void before_value(const Byte *&p, const Byte *&end);  // may refill
//   void after_value(const Byte *&p, const Byte *&end);   // may refill
//   bool at_eof() const;
// Every buffer a Source hands out has a zero byte at `end`, so scanners stop
// there without a bounds test in their inner loops.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "read/parse/bytes.h"
#include "read/parse/document.h"
#include "read/parse/keys.h"
#include "read/parse/long_pass.h"
#include "read/parse/number_read.h"
#include "read/parse/parse.h"
#include "read/parse/string_text.h"
#include "read/parse/utf8.h"

namespace quillet {

// What a pass of the grammar makes of the text. Validation keeps no values,
// decodes no strings and converts a number only when it may be out of range;
// minifying validates and copies the text without the whitespace between
// tokens, which is all that skip_space ever skips (text sources only).
enum class Pass { build, validate, minify };

template <class Source, Pass pass = Pass::build>
class Grammar {
  static constexpr bool Build = pass == Pass::build;

 public:
  Grammar(Source &source, Arena &arena, ParseScratch &scratch)
      : source_(source), arena_(arena), scratch_(scratch) {}

  // Where a minifying pass writes: room for the text and minify_room
  // (read/parse/parse.h), as it copies short runs 16 bytes at a time.
  void set_output(Byte *out) { out_ = out; }
  // Past the last byte a minifying pass wrote.
  Byte *output_end() const { return out_; }

  // Reads one value starting at `text`. On success stores it in `out`,
  // leaves `text` just after it and returns true; on a syntax error returns
  // false.
  bool parse(const Byte *&text, const Byte *&text_end, JsonValue &out) {
    p_ = text;
    end_ = text_end;
    ValueStack &values = scratch_.values;
    values.clear();
    struct Frame {
      std::size_t base;
      bool object;
    } frames[max_json_depth];
    unsigned depth = 0;
    std::uint32_t steps = 0;  // values read, for long_pass_step
    bool ok = false;
    copied_ = p_;
    if constexpr (Build) scratch_.key_sets.use_arena(arena_.id());

    if (!skip_space()) goto done;
    began_ = true;
  value:
    source_.before_value(p_, end_);
    // Strings are the most common value; testing for them first spares
    // most values the jump table.
    if (*p_ == '"') {
      if (!read_string()) goto done;
      goto after_value;
    }
    switch (*p_) {
      case '{':
      case '[': {
        const bool object = *p_ == '{';
        if (depth == depth_room_) goto done;
        frames[depth++] = {values.size(), object};
        ++p_;
        if (!skip_space()) goto done;
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          close_container(frames[--depth].base, object);
          goto after_value;
        }
        if (object) goto member;
        goto value;
      }
      case 't':
        if (!read_literal("true", 4)) goto done;
        push_boolean(true);
        goto after_value;
      case 'f':
        if (!read_literal("false", 5)) goto done;
        push_boolean(false);
        goto after_value;
      case 'n':
        if (!read_literal("null", 4)) goto done;
        if constexpr (Build) push_value(JsonKind::null);
        goto after_value;
      default:
        if (!read_number()) goto done;
        goto after_value;
    }

  member:
    source_.before_value(p_, end_);
    if (*p_ != '"' || !read_string()) goto done;
    if (!skip_space() || *p_ != ':') goto done;
    ++p_;
    if (!skip_space()) goto done;
    goto value;

  after_value:
    long_pass_step(steps);
    if (depth == 0) {
      ok = true;
      goto done;
    }
    source_.after_value(p_, end_);
    if (!skip_space()) goto done;
    {
      const bool object = frames[depth - 1].object;
      if (*p_ == ',') {
        ++p_;
        if (!skip_space()) goto done;
        if (object) goto member;
        goto value;
      }
      if (*p_ != (object ? '}' : ']')) goto done;
      ++p_;
      close_container(frames[--depth].base, object);
      goto after_value;
    }

  done:
    if constexpr (Build) {
      if (!ok) scratch_.key_sets.forget();
    }
    if constexpr (pass == Pass::minify) copy_run();
    text = p_;
    text_end = end_;
    if constexpr (Build) {
      if (ok) out = values.back();
    }
    return ok;
  }

  // Whether anything but whitespace was met: a failed parse that never
  // began found no value at all.
  bool began() const { return began_; }

  // For a value read inside `open` containers that a caller reads itself
  // (the walk to a pointer's value in a stream): the value may open only as
  // many more as the limit leaves.
  void set_open_outside(unsigned open) { depth_room_ = max_json_depth - open; }

  // The caller's steps between values, with the grammar's own: skips
  // whitespace from `text`, fetching more input; false when the input ends.
  bool skip_space_at(const Byte *&text, const Byte *&text_end) {
    p_ = text;
    end_ = text_end;
    const bool more = skip_space();
    text = p_;
    text_end = end_;
    return more;
  }

  // Reads the string at `text` (on its opening quote) into `bytes`, decoded,
  // without keeping it: `bytes` points into the input or into the scratch
  // space, until the next read or the next move of the input.
  bool read_key_at(const Byte *&text, const Byte *&text_end, std::string_view &bytes) {
    static_assert(Build, "only a building pass decodes strings");
    p_ = text;
    end_ = text_end;
    const char *chars;
    std::size_t length;
    bool escaped;
    if (!decode_string(chars, length, escaped)) return false;
    text = p_;
    bytes = std::string_view(chars, length);
    return true;
  }

 private:

  // Skips whitespace, fetching more input at the end of the buffer; false
  // when the input ends.
  bool skip_space() {
    if constexpr (pass == Pass::minify) {
      if (is_space(*p_)) {
        copy_run();
        p_ = skip_space_run(p_, end_);
        copied_ = p_;
      }
    } else {
      p_ = skip_space_run(p_, end_);
    }
    return p_ != end_ || skip_space_after_refill();
  }

  // Minifying: copies the bytes read since the last whitespace. Runs between
  // whitespace are short in indented text, so they go 16 bytes at a time
  // where the loads stay inside the text (the output has the slack).
  void copy_run() {
    const std::size_t n = static_cast<std::size_t>(p_ - copied_);
    if (n <= 64 && end_ - p_ >= 16) {
      for (std::size_t i = 0; i < n; i += 16) std::memcpy(out_ + i, copied_ + i, 16);
    } else {
      std::memcpy(out_, copied_, n);
    }
    out_ += n;
  }

  // The rare part of skip_space, kept out of line so the common part stays
  // small enough to inline everywhere.
  __attribute__((noinline)) bool skip_space_after_refill() {
    while (source_.more(p_, end_)) {
      p_ = skip_space_run(p_, end_);
      if (p_ != end_) return true;
    }
    return false;
  }

  bool read_literal(const char *word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  // Values are filled in where they stand on the value stack: one built
  // aside and copied in whole makes the 16-byte copy wait on the separate
  // stores of its fields (a store-forwarding stall on every value).
  JsonValue &push_value(JsonKind kind) {
    JsonValue &v = scratch_.values.push();
    v.kind = kind;
    return v;
  }

  void push_boolean(bool truth) {
    if constexpr (Build) push_value(JsonKind::boolean).truth = truth;
  }

  // The token readers are inlined into the dispatch loop, which keeps the
  // read position in a register across them.
  __attribute__((always_inline)) bool read_number() {
    const Byte *const start = p_;
    const Byte *p = p_;
    Number number;
    if (!read_number_token<Build>(p, end_, number)) return false;
    // A number may not touch the end of a buffer that could continue: the
    // window cannot tell whether its digits go on beyond it.
    if (p == end_ && !source_.at_eof()) return false;
    p_ = p;
    if constexpr (Build) {
      if (number.is_integer) {
        push_value(JsonKind::integer).integer = number.integer;
      } else if (!number.big_integer) {
        push_value(JsonKind::real).real = number.real;
      } else {
        // Kept as written, in the arena: the window or line it lies in may
        // be gone before the value is used. Its double goes just before
        // it, so that reading it as a number costs no conversion.
        const std::size_t length = static_cast<std::size_t>(p - start);
        char *stored = arena_.allocate_chars(sizeof number.real + length);
        std::memcpy(stored, &number.real, sizeof number.real);
        std::memcpy(stored + sizeof number.real, start, length);
        JsonValue &v = push_value(JsonKind::big_integer);
        v.size = static_cast<std::uint32_t>(length);
        v.chars = stored + sizeof number.real;
      }
    }
    return true;
  }

  // Reads a string at p_ (on its opening quote) and pushes it.
  __attribute__((always_inline)) bool read_string() {
    const char *bytes;
    std::size_t length;
    bool escaped;
    if (!decode_string(bytes, length, escaped)) return false;
    if constexpr (Build) {
      if (length > UINT32_MAX) throw std::length_error("JSON string is too long for R");
      if (escaped || source_.copies_strings()) {
        bytes = arena_.copy_chars(bytes, length);
      }
      JsonValue &v = push_value(JsonKind::string);
      v.size = static_cast<std::uint32_t>(length);
      v.chars = bytes;
      // The text holds no zero byte (a control byte fails the parse), so
      // only a \u0000 escape can have written one.
      v.truth = !escaped || std::memchr(bytes, 0, length) == nullptr;
    }
    return true;
  }

  // Reads a string at p_ (on its opening quote), leaving p_ after it; when
  // building, `bytes` and `length` get its text, decoded (in the input when
  // it holds no escape, else in the scratch space).
  __attribute__((always_inline)) bool decode_string(const char *&bytes, std::size_t &length, bool &escaped) {
    const Byte *p = p_;
    const Byte *start = ++p;
    const Byte *run = start;  // first byte not yet copied to `decoded`
    escaped = false;
    std::string &decoded = scratch_.decoded;
    for (;;) {
      p = skip_plain(p, end_);
      unsigned char c = *p;
      if (c == '"') break;
      if (c >= 0x80) {
        p = skip_string_text(p, end_);
        if (p == nullptr) return false;
        continue;
      }
      if (c != '\\') return false;  // a control byte, or the end of the input
      if (!escaped) {
        escaped = true;
        decoded.clear();
      }
      if constexpr (Build) decoded.append(reinterpret_cast<const char *>(run), p - run);
      char plain;
      switch (p[1]) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          if (end_ - p < 6) return false;
          long cp = hex4(p + 2);
          if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p < 12 || p[6] != '\\' || p[7] != 'u') return false;
            long low = hex4(p + 8);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
          }
          if constexpr (Build) put_utf8(decoded, static_cast<unsigned long>(cp));
          p += 6;
          run = p;
          continue;
        }
        default: return false;
      }
      if constexpr (Build) decoded.push_back(plain);
      p += 2;
      run = p;
    }
    p_ = p + 1;
    if constexpr (Build) {
      if (escaped) {
        decoded.append(reinterpret_cast<const char *>(run), p - run);
        bytes = decoded.data();
        length = decoded.size();
      } else {
        bytes = reinterpret_cast<const char *>(start);
        length = static_cast<std::size_t>(p - start);
      }
    }
    return true;
  }

  // Moves the children above `base` into the arena as the container's block.
  // Inlined, as containers are as common as the scalars in them; an
  // object's key merge stays out of line.
  __attribute__((always_inline)) void close_container(std::size_t base, bool object) {
    if constexpr (!Build) return;
    ValueStack &values = scratch_.values;
    std::size_t count = values.size() - base;
    // Objects that repeat the keys of one merged before are not merged
    // again; objects of one or two members cost less to merge.
    const bool tracked = object && count >= 6;
    const bool known_keys = tracked && scratch_.key_sets.share_known_keys(values.data() + base, count / 2);
    if (known_keys) {
      count /= 2;
    } else if (object) {
      count = merge_keys(base, count / 2);
    } else if (count > UINT32_MAX) {
      throw std::length_error("JSON array is too large for R");
    }
    JsonValue *elements = nullptr;
    if (count != 0) {
      elements = static_cast<JsonValue *>(arena_.allocate((values.size() - base) * sizeof(JsonValue)));
      values.move_out(base, elements);
      if (tracked && !known_keys) scratch_.key_sets.remember(elements, count);
    }
    JsonValue &container = push_value(object ? JsonKind::object : JsonKind::array);
    container.size = static_cast<std::uint32_t>(count);
    container.elements = elements;
  }

  // Merges the repeated keys of the object whose `members` start at `base`,
  // leaving its distinct members there; returns how many.
  __attribute__((noinline)) std::size_t merge_keys(std::size_t base, std::size_t members) {
    ValueStack &values = scratch_.values;
    const std::size_t count = merge_repeated_keys(values.data() + base, members, scratch_.slots);
    if (count > UINT32_MAX) throw std::length_error("ordered_small_map capacity overflow");
    values.shrink_to(base + 2 * count);
    return count;
  }

  Source &source_;
  Arena &arena_;
  ParseScratch &scratch_;
  const Byte *p_ = nullptr;
  const Byte *end_ = nullptr;
  bool began_ = false;
  unsigned depth_room_ = max_json_depth;
  const Byte *copied_ = nullptr;  // minifying: first byte not yet copied
  Byte *out_ = nullptr;           // minifying: where the next byte goes
};

// The source for a text held whole in memory, followed by a zero byte.
class TextSource {
 public:
  static constexpr bool copies_strings() { return false; }
  bool more(const Byte *&, const Byte *&) { return false; }
  void before_value(const Byte *&, const Byte *&) {}
  void after_value(const Byte *&, const Byte *&) {}
  bool at_eof() const { return true; }
};

}  // namespace quillet
