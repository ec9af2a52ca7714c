// JSON pointers (RFC 6901): "/statuses/0/user" names the member "user" of
// the first element of the member "statuses" of the root; "~1" stands for
// "/" and "~0" for "~" in a token; "" names the root itself. R-free.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "read/parse/document.h"

namespace quillet {

// A pointer cut into its tokens, escapes undone, with the messages of the
// ways it can fail to name a value. Both the resolution in a document and
// the walk through a file's stream (read/input/window_query.h) follow it
// token by token, so that they fail alike, at the same token.
class JsonPointer {
 public:
  explicit JsonPointer(std::string_view pointer);

  // The tokens that can be followed: all of them, or those before the
  // first malformed one.
  std::size_t followed() const { return tokens_.size(); }
  // Whether the pointer is malformed at token followed(): it does not begin
  // with "/", or that token has a "~" followed by neither "0" nor "1". A
  // value reached there fails with malformed_message().
  bool malformed() const { return !malformation_.empty(); }
  const std::string &token(std::size_t level) const { return tokens_[level]; }
  // Token `level` as an array index: "0", or digits without a leading zero;
  // SIZE_MAX for anything else (such as "-", the element after the last,
  // which names no value).
  std::size_t index(std::size_t level) const { return indexes_[level]; }

  std::string malformed_message() const;
  std::string no_member_message(std::size_t level) const;
  std::string no_element_message(std::size_t level, std::size_t size) const;
  std::string not_container_message(std::size_t level) const;

 private:
  std::string failure(const std::string &why) const;
  // Where the value that token `level` looks into stands.
  std::string where(std::size_t level) const;

  std::string pointer_;
  std::vector<std::string> tokens_;
  std::vector<std::size_t> indexes_;
  std::vector<std::size_t> starts_;  // each token's first byte in the pointer
  std::string malformation_;
};

// The value `pointer` names in the tree under `root`. Throws
// std::invalid_argument naming the pointer and why, when it is malformed or
// names no value. Of repeated keys the first is taken, as elsewhere (the
// document holds one member a key, with the last value written for it).
const JsonValue &resolve_pointer(const JsonValue &root, std::string_view pointer);

// The same from `value`, the one the first `from` tokens of `pointer` name,
// with the pointer's remaining tokens.
const JsonValue &resolve_pointer(const JsonValue &value, const JsonPointer &pointer, std::size_t from);

}  // namespace quillet
