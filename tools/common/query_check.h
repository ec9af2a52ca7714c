// How a pointer query read through the file window must relate to the same
// pointer resolved in the text's parsed document: for a valid text, the
// same value or the same failure; for an invalid one, the same verdict as a
// window read without a query. The window may refuse a text holding a token
// too long for it, as a read without a query may.
#pragma once

#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "compare_tree.h"
#include "read/input/window.h"
#include "read/input/window_query.h"
#include "read/parse/json_pointer.h"
#include "read/parse/parse.h"
#include "window_check.h"

namespace quillet_tools {

// `key` as a pointer token: "~" as "~0", "/" as "~1".
inline std::string pointer_token(std::string_view key) {
  std::string token;
  for (char c : key) {
    if (c == '~') token += "~0";
    else if (c == '/') token += "~1";
    else token += c;
  }
  return token;
}

// Pointers to the values of the tree under `value` (up to `limit` of them,
// in document order), each followed by pointers that name nothing near it.
inline void collect_pointers(const quillet::JsonValue &value, const std::string &at,
                             std::vector<std::string> &out, std::size_t limit) {
  using quillet::JsonKind;
  if (out.size() >= limit) return;
  out.push_back(at);
  out.push_back(at + "/-");
  out.push_back(at + "/01");
  out.push_back(at + "/nowhere~1x");
  out.push_back(at + "/~2");
  if (value.kind == JsonKind::array) {
    out.push_back(at + "/" + std::to_string(value.size));
    for (std::uint32_t i = 0; i < value.size; ++i)
      collect_pointers(value.elements[i], at + "/" + std::to_string(i), out, limit);
  } else if (value.kind == JsonKind::object) {
    for (std::uint32_t i = 0; i < value.size; ++i)
      collect_pointers(value.members[i].value, at + "/" + pointer_token(value.members[i].key.string()), out,
                       limit);
  }
}

// Empty when the window query of `pointer` in `bytes` with `capacity`
// agrees with the text's, else what is wrong.
inline std::string query_disagreement(const std::string &bytes, std::size_t capacity, const std::string &pointer) {
  using namespace quillet;
  Arena text_arena;
  ParseScratch scratch;
  JsonValue text_root;
  const bool text_ok = parse_text(bytes, text_arena, scratch, text_root);
  std::string text_failure;
  const JsonValue *text_value = nullptr;
  if (text_ok) {
    try {
      text_value = &resolve_pointer(text_root, pointer);
    } catch (const std::invalid_argument &e) {
      text_failure = e.what();
    }
  }
  Arena plain_arena;
  JsonValue plain_root;
  const WindowRead plain = read_through_window(bytes, capacity, plain_arena, plain_root);

  std::istringstream in(bytes);
  FileWindow window(in, capacity);
  Arena arena;
  std::vector<JsonValue> values;
  std::string failure;
  const WindowRead read = read_window_query(window, {JsonPointer(pointer)}, arena, values, failure);
  const std::string where = " for \"" + pointer + "\"";
  // Where the window may refuse a token, the walk's refusals may fall on
  // other tokens than the plain read's.
  const auto refused = [](WindowRead verdict) {
    return verdict == WindowRead::invalid || verdict == WindowRead::long_token;
  };
  const bool long_tokens = (refused(read) || refused(plain)) &&
                           (text_ok || plain == WindowRead::trailing_content) && longest_token(bytes) > capacity / 4;
  if (read != plain && long_tokens) return {};
  // The verdict on a refused text is the same either way: the walk may stop
  // at a syntax error that the plain read would call a long token there.
  if (refused(read) && refused(plain)) return {};
  if (read != plain)
    return std::string("the query gave \"") + outcome_name(read) + "\" where the plain read gives \"" +
           outcome_name(plain) + "\"" + where;
  if (read != WindowRead::ok) return {};
  if (long_tokens && !text_ok) return {};
  if (!text_ok) return "the window read a text the parse refuses" + where;
  // A failure is told as an exception's message, which ends at a zero
  // byte (a key may hold one).
  failure = failure.c_str();
  if (failure != text_failure) return "the query failed with \"" + failure + "\" where the text gives \"" + text_failure + "\"";
  if (text_value != nullptr && (values.size() != 1 || !same_tree(*text_value, values[0])))
    return "the query read another value" + where;
  return {};
}

}  // namespace quillet_tools
