// Structural equality of two parsed JSON values, for the native checks of the
// parser: the same kinds, integers and doubles bit for bit (so -0.0 differs
// from 0.0), the same string bytes, and members in the same order.
#pragma once

#include <cstring>

#include "read/parse/document.h"

namespace quillet_tools {

inline bool same_tree(const quillet::JsonValue &a, const quillet::JsonValue &b) {
  using quillet::JsonKind;
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case JsonKind::null: return true;
    case JsonKind::boolean: return a.truth == b.truth;
    case JsonKind::integer: return a.integer == b.integer;
    case JsonKind::real: return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
    case JsonKind::string:
    case JsonKind::big_integer: return a.string() == b.string();
    case JsonKind::array:
      if (a.size != b.size) return false;
      for (std::uint32_t i = 0; i < a.size; ++i)
        if (!same_tree(a.elements[i], b.elements[i])) return false;
      return true;
    case JsonKind::object:
      if (a.size != b.size) return false;
      for (std::uint32_t i = 0; i < a.size; ++i)
        if (!same_tree(a.members[i].key, b.members[i].key) ||
            !same_tree(a.members[i].value, b.members[i].value))
          return false;
      return true;
  }
  return false;
}

}  // namespace quillet_tools
