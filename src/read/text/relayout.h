// Laying out JSON text anew without converting it: minify drops the
// whitespace between tokens, prettify puts one element or member per line.
//
// Both work on the text itself, token by token, so every string, number and
// literal comes out exactly as it was written (escapes stay escapes, "2.50"
// stays "2.50", "\u0000" is no obstacle) and repeated keys and member order
// survive, which a round trip through the document would not preserve.
// Minify is the validating grammar, copying as it reads. Prettify takes text
// the parser has validated (is_valid_text), followed by a readable zero
// byte, and only delimits its tokens without checking them; should the text
// not be valid after all, it returns an empty string. This header and its
// source include no R header.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// Text in a buffer written once, not zero-filled first.
struct Text {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

// `text` (followed by a readable zero byte) without whitespace between
// tokens, validated in the same pass: false when it is not valid JSON, as
// is_valid_text decides, and `out` is then unspecified.
bool minify(std::string_view text, Text &out);

// One element or member per line, each line indented by `indent` (0 or
// more) spaces per open level; empty containers stay "[]" and "{}". Nothing
// when the result would be longer than `max_length` bytes, found before the
// result takes much more memory than twice the text.
std::optional<std::string> prettify(std::string_view text, int indent, std::size_t max_length);

}  // namespace quillet
