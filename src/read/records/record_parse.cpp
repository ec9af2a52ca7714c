#include "read/records/record_parse.h"

#include "read/parse/keys.h"

namespace quillet {

namespace {

// Containers' children as the parse left them in the arena, to be edited in
// place: the document hands them out as const, but they are the arena's own
// writable memory.
JsonValue *writable(const JsonValue *values) { return const_cast<JsonValue *>(values); }
JsonMember *writable(const JsonMember *members) { return const_cast<JsonMember *>(members); }

}  // namespace

bool RecordParser::parse(std::string_view line, JsonValue &out) {
  // The text parse lets unescaped strings point into the line; they are
  // moved out once the record is known to be valid. Escaped ones were
  // decoded into the arena already.
  if (!parse_text(line, *arena_, scratch_, out)) return false;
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
  string.chars = arena_->copy_chars(string.chars, string.size);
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
