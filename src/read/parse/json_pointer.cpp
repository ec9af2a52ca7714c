/*
 * Splits a pointer into unescaped tokens up front, then walks a parsed tree one token per level,
 * by key in objects and by index in arrays. A malformed token ends the splitting without throwing;
 * the walk throws only once it has followed the tokens before it, so a missing member earlier in
 * the pointer is reported first. The messages are built from the pointer as written.
 */
#include "read/parse/json_pointer.h"

#include <cstdint>
#include <stdexcept>

namespace quillet {

namespace {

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
    // One pass, stepping over the digit too, so "~01" becomes "~1" and is not unescaped again to
    // "/".
    token += raw[++i] == '0' ? '~' : '/';
  }
  return true;
}

std::size_t array_index(const std::string &token) {
  // Nineteen digits are at most 10^19 - 1, which fits in 64 bits, so the sum below cannot wrap
  // there.
  if (token.empty() || token.size() > 19 || (token.size() > 1 && token[0] == '0')) return SIZE_MAX;
  std::size_t index = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return SIZE_MAX;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  return index;
}

}  // namespace

JsonPointer::JsonPointer(std::string_view pointer) : pointer_(pointer) {
  if (pointer.empty()) return;
  if (pointer[0] != '/') {
    malformation_ = "must be empty or begin with \"/\"";
    return;
  }
  std::size_t start = 1;
  std::string token;
  // A trailing slash yields a last, empty token: "/a/" gives "a" and "".
  for (;;) {
    const std::size_t slash = pointer.find('/', start);
    const std::string_view raw =
        pointer.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!unescape(raw, token)) {
      malformation_ = "has a \"~\" not followed by \"0\" or \"1\"";
      return;
    }
    // Pushed together, and only for a well-formed token, so the three vectors share one index.
    tokens_.push_back(token);
    indexes_.push_back(array_index(token));
    starts_.push_back(start);
    if (slash == std::string_view::npos) return;
    start = slash + 1;
  }
}

std::string JsonPointer::failure(const std::string &why) const {
  return "JSON pointer \"" + pointer_ + "\" " + why;
}

std::string JsonPointer::where(std::size_t level) const {
  // Cuts before the slash that precedes the token: in "/a/b" token 1 starts at 3, leaving "/a".
  return level == 0 ? "the root" : "\"" + pointer_.substr(0, starts_[level] - 1) + "\"";
}

std::string JsonPointer::malformed_message() const { return failure(malformation_); }

std::string JsonPointer::no_member_message(std::size_t level) const {
  return failure("does not resolve: the object at " + where(level) + " has no member \"" + tokens_[level] + "\"");
}

std::string JsonPointer::no_element_message(std::size_t level, std::size_t size) const {
  return failure("does not resolve: the array at " + where(level) + " of " + std::to_string(size) +
                 " elements has no element \"" + tokens_[level] + "\"");
}

std::string JsonPointer::not_container_message(std::size_t level) const {
  return failure("does not resolve: the value at " + where(level) + " is no array or object");
}

const JsonValue &resolve_pointer(const JsonValue &root, std::string_view text) {
  // The temporary pointer may go, as the result refers into the tree under `root`.
  return resolve_pointer(root, JsonPointer(text), 0);
}

const JsonValue &resolve_pointer(const JsonValue &value, const JsonPointer &pointer, std::size_t from) {
  const JsonValue *at = &value;
  // `from` must not exceed followed(), since only equality ends the walk.
  for (std::size_t level = from;; ++level) {
    if (level == pointer.followed()) {
      if (pointer.malformed()) throw std::invalid_argument(pointer.malformed_message());
      return *at;
    }
    const std::string &token = pointer.token(level);
    if (at->kind == JsonKind::object) {
      const JsonValue *found = nullptr;
      for (std::uint32_t j = 0; j < at->size && found == nullptr; ++j)
        if (at->members[j].key.string() == token) found = &at->members[j].value;
      if (found == nullptr) throw std::invalid_argument(pointer.no_member_message(level));
      at = found;
    } else if (at->kind == JsonKind::array) {
      const std::size_t index = pointer.index(level);
      // Also catches tokens that are no index, as SIZE_MAX is never below the 32-bit size.
      if (index >= at->size) throw std::invalid_argument(pointer.no_element_message(level, at->size));
      at = at->elements + index;
    } else {
      throw std::invalid_argument(pointer.not_container_message(level));
    }
  }
}

}  // namespace quillet
