#include "read/record_parse.h"

#include <cstring>

namespace quillet {

namespace {

// Containers' children as the parse left them in the arena, to be edited in
// place: the document hands them out as const, but they are the arena's own
// writable memory.
JsonValue *writable(const JsonValue *values) { return const_cast<JsonValue *>(values); }
JsonMember *writable(const JsonMember *members) { return const_cast<JsonMember *>(members); }

// The first and last sizeof(Word) bytes of two texts of n bytes, n at least
// sizeof(Word) and at most twice that, so the two loads cover them all.
template <typename Word>
bool same_ends(const char *a, const char *b, std::size_t n) {
  Word a0, b0, a1, b1;
  std::memcpy(&a0, a, sizeof(Word));
  std::memcpy(&b0, b, sizeof(Word));
  std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// Whether the `n` bytes at `a` and `b` are the same. Keys are mostly short,
// and short ones are compared in two overlapping loads each.
bool same_bytes(const char *a, const char *b, std::size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return same_ends<std::uint64_t>(a, b, n);
  if (n >= 4) return same_ends<std::uint32_t>(a, b, n);
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

bool RecordParser::parse(std::string_view line, JsonValue &out) {
  // The text parse lets unescaped strings point into the line; they are
  // moved out once the record is known to be valid. Escaped ones were
  // decoded into the arena already.
  if (!parse_text(line, arena_, scratch_, out)) return false;
  line_begin_ = reinterpret_cast<std::uintptr_t>(line.data());
  line_size_ = line.size();
  if (out.kind == JsonKind::string)
    move_string(out);
  else if (out.kind >= JsonKind::array)
    move_strings(out, 0);
  return true;
}

inline void RecordParser::move_string(JsonValue &string) {
  if (!in_line(string.chars)) return;
  char *copy = static_cast<char *>(arena_.allocate(string.size == 0 ? 1 : string.size));
  std::memcpy(copy, string.chars, string.size);
  string.chars = copy;
}

inline void RecordParser::move_key(JsonValue &key, std::uint32_t position, unsigned depth) {
  if (!in_line(key.chars)) return;
  KeySlot &slot = keys_[(key.size + 16 * position + 5 * depth) % key_slots];
  if (slot.size == key.size && slot.bytes != nullptr && same_bytes(slot.bytes, key.chars, key.size)) {
    key.chars = slot.bytes;
    return;
  }
  move_string(key);
  slot = {key.chars, key.size};
}

// Recursion as deep as the record's nesting, which the parse bounds.
void RecordParser::move_strings(JsonValue &container, unsigned depth) {
  if (container.kind == JsonKind::array) {
    for (JsonValue *element = writable(container.elements), *end = element + container.size; element != end;
         ++element) {
      if (element->kind == JsonKind::string)
        move_string(*element);
      else if (element->kind >= JsonKind::array)
        move_strings(*element, depth + 1);
    }
    return;
  }
  JsonMember *members = writable(container.members);
  for (std::uint32_t j = 0; j < container.size; ++j) {
    move_key(members[j].key, j, depth);
    JsonValue &value = members[j].value;
    if (value.kind == JsonKind::string)
      move_string(value);
    else if (value.kind >= JsonKind::array)
      move_strings(value, depth + 1);
  }
}

}  // namespace quillet
