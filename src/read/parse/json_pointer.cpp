#include "read/parse/json_pointer.h"

#include <cstdint>
#include <stdexcept>

namespace quillet {

namespace {

[[noreturn]] void fail(std::string_view pointer, const std::string &why) {
  throw std::invalid_argument("JSON pointer \"" + std::string(pointer) + "\" " + why);
}

// The token `raw` with its escapes undone; false for a "~" that is
// followed by neither "0" nor "1".
bool unescape(std::string_view raw, std::string &token) {
  token.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '~') {
      token += raw[i];
      continue;
    }
    if (i + 1 == raw.size() || (raw[i + 1] != '0' && raw[i + 1] != '1')) return false;
    token += raw[++i] == '0' ? '~' : '/';
  }
  return true;
}

// An array index as the pointer grammar writes one: "0", or digits without
// a leading zero; SIZE_MAX for anything else (such as "-", the element
// after the last, which names no value).
std::size_t array_index(const std::string &token) {
  if (token.empty() || token.size() > 19 || (token.size() > 1 && token[0] == '0')) return SIZE_MAX;
  std::size_t index = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return SIZE_MAX;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  return index;
}

}  // namespace

const JsonValue &resolve_pointer(const JsonValue &root, std::string_view pointer) {
  if (pointer.empty()) return root;
  if (pointer[0] != '/') fail(pointer, "must be empty or begin with \"/\"");
  const JsonValue *at = &root;
  std::string token;
  std::size_t start = 1;
  for (;;) {
    const std::size_t slash = pointer.find('/', start);
    const std::string_view raw = pointer.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                       : slash - start);
    if (!unescape(raw, token)) fail(pointer, "has a \"~\" not followed by \"0\" or \"1\"");
    // Where the value that the token looks into stands.
    const std::string where = start == 1 ? "the root" : "\"" + std::string(pointer.substr(0, start - 1)) + "\"";
    if (at->kind == JsonKind::object) {
      const JsonValue *found = nullptr;
      for (std::uint32_t j = 0; j < at->size && found == nullptr; ++j)
        if (at->members[j].key.string() == token) found = &at->members[j].value;
      if (found == nullptr) fail(pointer, "does not resolve: the object at " + where + " has no member \"" + token + "\"");
      at = found;
    } else if (at->kind == JsonKind::array) {
      const std::size_t index = array_index(token);
      if (index >= at->size)
        fail(pointer, "does not resolve: the array at " + where + " of " + std::to_string(at->size) +
                          " elements has no element \"" + token + "\"");
      at = at->elements + index;
    } else {
      fail(pointer, "does not resolve: the value at " + where + " is no array or object");
    }
    if (slash == std::string_view::npos) return *at;
    start = slash + 1;
  }
}

}  // namespace quillet
