// Parsing the records of newline-delimited JSON, one line at a time, into an
// arena shared by all of them. R-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "read/parse/bytes.h"
#include "read/parse/document.h"
#include "read/parse/parse.h"

namespace quillet {

// Whether `line` (followed by a readable zero byte, which the scan stops at)
// is only whitespace: such lines are no records.
inline bool is_blank(std::string_view line) {
  const Byte *begin = reinterpret_cast<const Byte *>(line.data());
  const Byte *end = begin + line.size();
  return skip_space_run(begin, end) == end;
}

// The error for the record numbered `number` (from 1, blank lines not
// counted) that is not one JSON value: the same for lines from R and from a
// file.
inline syntax_error invalid_record(std::size_t number) {
  return syntax_error("invalid JSON in record " + std::to_string(number));
}

// Parses lines that lie in a window which moves on, so that nothing of a
// record may point into its line: every string is copied into the arena,
// and an object key once per distinct key as long as it keeps recurring
// (records repeat their keys), which spares the arena a copy of each key in
// each record.
class RecordParser {
 public:
  // A parser that parses into no arena until given one with use().
  RecordParser() = default;
  explicit RecordParser(Arena &arena) : arena_(&arena) {}
  RecordParser(const RecordParser &) = delete;
  RecordParser &operator=(const RecordParser &) = delete;

  // Parses into `arena` from now on; the keys copied into the one before
  // are forgotten, so that it may be freed.
  void use(Arena &arena) {
    arena_ = &arena;
    for (KeySlot &slot : keys_) slot = KeySlot();
  }

  // Parses `line` (followed by a readable zero byte) as one value with
  // nothing but whitespace after it, as parse_text decides.
  bool parse(std::string_view line, JsonValue &out);

 private:
  // A key is looked for in one slot, chosen by its length, its member's
  // position and its object's depth, which the same key of the records
  // before it shares: no hashing of its bytes.
  static constexpr std::size_t key_slots = 256;
  struct KeySlot {
    const char *bytes = nullptr;
    std::uint32_t size = 0;
  };

  bool in_line(const char *chars) const {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(chars);
    return at - line_begin_ <= line_size_;
  }
  void move_strings(JsonValue &container, unsigned depth);
  void move_string(JsonValue &string);
  void move_key(JsonValue &key, std::uint32_t position, unsigned depth);

  Arena *arena_ = nullptr;
  ParseScratch scratch_;
  std::uintptr_t line_begin_ = 0;
  std::size_t line_size_ = 0;
  KeySlot keys_[key_slots];
};

}  // namespace quillet
