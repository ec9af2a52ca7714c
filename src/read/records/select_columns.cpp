/*
 * Cuts parsed records down, in place, to a fixed list of keys, so that member i of every object
 * record belongs to column i. The keys are copied once into the arena, then each record gets a new
 * member array filled by searching its old one. Each value is checked as it is placed, and the
 * first misfit throws, leaving earlier records already cut. Checking the keys' encoding is a
 * separate call that select_columns does not make.
 */
#include "read/records/select_columns.h"

#include <stdexcept>
#include <string_view>

#include "read/parse/long_pass.h"
#include "read/parse/utf8.h"

namespace quillet {

namespace {

// The article is part of each phrase because messages splice it in directly: "record 3 is an
// array, not an object".
const char *kind_name(const JsonValue &value) {
  switch (value.kind) {
    case JsonKind::null: return "null";
    case JsonKind::integer:
    case JsonKind::real:
    case JsonKind::big_integer: return "a number";
    case JsonKind::string: return "a string";
    case JsonKind::boolean: return "a boolean";
    case JsonKind::array: return "an array";
    case JsonKind::object: return "an object";
  }
  return "a value";
}

const char *type_name(ColumnType type) {
  switch (type) {
    case ColumnType::logical: return "logical";
    case ColumnType::integer: return "integer";
    case ColumnType::double_: return "double";
    case ColumnType::character: return "character";
    // fits accepts every value for these two, so no type error names them.
    case ColumnType::list:
    case ColumnType::any: break;
  }
  return "list";
}

// Whether a column of `type` holds `value` as it is: no rounding, no
// number read as text or text as a number. Null is a missing value in all.
bool fits(ColumnType type, const JsonValue &value) {
  if (value.kind == JsonKind::null) return true;
  switch (type) {
    case ColumnType::any:
    case ColumnType::list: return true;
    case ColumnType::logical: return value.kind == JsonKind::boolean;
    // R's integers, whose smallest is its missing value.
    case ColumnType::integer:
      // So -2147483647 and 2147483647 fit, while -2147483648 and 2147483648 do not. A value of
      // kind real is refused even when it is whole.
      return value.kind == JsonKind::integer && value.integer > -2147483648LL && value.integer <= 2147483647LL;
    case ColumnType::double_:
      return value.kind == JsonKind::integer || value.kind == JsonKind::real || value.kind == JsonKind::big_integer;
    case ColumnType::character: return value.kind == JsonKind::string;
  }
  return false;
}

}  // namespace

void require_utf8_keys(const ColumnSelection &selection) {
  for (std::size_t k = 0; k < selection.keys.size(); ++k) {
    // A std::string ends in a zero byte, where utf8_sequence stops.
    const Byte *p = reinterpret_cast<const Byte *>(selection.keys[k].c_str());
    const Byte *end = p + selection.keys[k].size();
    while (p < end) {
      // ASCII bytes, an embedded zero among them, advance by one here; other bytes advance by the
      // length utf8_sequence finds, 0 meaning malformed.
      const int n = *p < 0x80 ? 1 : utf8_sequence(p);
      if (n == 0) throw std::invalid_argument("invalid UTF-8 in key " + std::to_string(k + 1) + " of columns");
      p += n;
    }
  }
}

void select_columns(std::vector<JsonValue> &records, const ColumnSelection &selection, Arena &arena,
                    std::size_t first) {
  const std::size_t k = selection.keys.size();
  // The keys, once, in the arena the records' new members go to.
  JsonValue *keys = static_cast<JsonValue *>(arena.allocate(k * sizeof(JsonValue)));
  for (std::size_t i = 0; i < k; ++i) {
    const std::string &key = selection.keys[i];
    keys[i] = JsonValue();
    keys[i].kind = JsonKind::string;
    keys[i].size = static_cast<std::uint32_t>(key.size());
    keys[i].chars = arena.copy_chars(key.data(), key.size());
  }
  // Counts over the whole call, not per record, so many narrow records add up as one wide record
  // does.
  std::uint32_t steps = 0;
  for (std::size_t r = 0; r < records.size(); ++r) {
    JsonValue &record = records[r];
    if (record.kind == JsonKind::null) continue;
    if (record.kind != JsonKind::object)
      throw std::invalid_argument("record " + std::to_string(first + r) + " is " + kind_name(record) +
                                  ", not an object with the columns asked for");
    // A separate array, because the old members are still searched while it fills: for keys b, a
    // and the record {"a":1,"b":2}, writing b over the first slot would lose a.
    JsonMember *members = static_cast<JsonMember *>(arena.allocate(k * sizeof(JsonMember)));
    for (std::size_t i = 0; i < k; ++i) {
      members[i].key = keys[i];
      // Stays null when no member matches, and null fits every type, so a missing key never fails.
      members[i].value = JsonValue();
      const std::string_view key = keys[i].string();
      // The first of repeated keys, as a record's value is read elsewhere.
      for (std::uint32_t j = 0; j < record.size; ++j) {
        if (record.members[j].key.string() == key) {
          members[i].value = record.members[j].value;
          break;
        }
      }
      const ColumnType type = selection.types.empty() ? ColumnType::any : selection.types[i];
      if (!fits(type, members[i].value))
        throw std::invalid_argument("record " + std::to_string(first + r) + ", column \"" + selection.keys[i] +
                                    "\": " + kind_name(members[i].value) + " where the type is " +
                                    type_name(type));
      long_pass_step(steps);
    }
    // Replaced only after all columns passed, so a refused record keeps its own members. Pointer
    // and size must change together.
    record.members = members;
    record.size = static_cast<std::uint32_t>(k);
  }
}

}  // namespace quillet
