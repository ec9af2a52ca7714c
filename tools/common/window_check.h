// How a read through the file window must relate to the text parse of the
// same bytes. The fuzzer and the window test both hold the window to this:
//
// - The outcome is what the text grammar predicts: an empty input is
//   invalid, whitespace alone is "no document", a leading document followed
//   by anything but whitespace is trailing content, a failed grammar read is
//   invalid, and otherwise the read succeeds.
// - Whenever the window produces a document it is the text's document.
// - The window may instead refuse a document that holds a token too long for
//   it: a string, number or literal (with the key before it, for a member)
//   longer than a quarter of its capacity.
#pragma once

#include <algorithm>

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>

#include "compare_tree.h"
#include "read/parse/bytes.h"
#include "read/parse/grammar.h"
#include "read/parse/parse.h"
#include "read/input/window.h"

namespace quillet_tools {

inline bool all_space(std::string_view bytes) {
  for (char c : bytes)
    if (!quillet::is_space(static_cast<unsigned char>(c))) return false;
  return true;
}

// Calls `visit(token, is_key)` for every string, number and literal of the
// valid JSON text `json`, in text order, with the token's raw bytes.
template <class Visit>
void for_each_scalar(std::string_view json, Visit visit) {
  auto is_structure = [](char c) {
    return c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ':' ||
           quillet::is_space(static_cast<unsigned char>(c));
  };
  std::size_t i = 0;
  while (i < json.size()) {
    if (is_structure(json[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    if (json[i] == '"') {
      for (++i; json[i] != '"'; i += json[i] == '\\' ? 2 : 1) {
      }
      ++i;
    } else {
      while (i < json.size() && !is_structure(json[i])) ++i;
    }
    std::size_t next = i;
    while (next < json.size() && quillet::is_space(static_cast<unsigned char>(json[next]))) ++next;
    visit(json.substr(start, i - start), next < json.size() && json[next] == ':');
  }
}

// The longest scalar token of the valid JSON text `json`, a member's key and
// scalar value counted together.
inline std::size_t longest_token(std::string_view json) {
  std::size_t longest = 0;
  std::string_view key;  // the last key met, until the next token
  for_each_scalar(json, [&](std::string_view token, bool is_key) {
    std::size_t size = token.size();
    if (!is_key && !key.empty()) {
      // Only ':' and whitespace stand between a key and a scalar value.
      const char *key_end = key.data() + key.size();
      std::string_view gap(key_end, static_cast<std::size_t>(token.data() - key_end));
      if (gap.find_first_of("[{") == std::string_view::npos) size += key.size();
    }
    key = is_key ? token : std::string_view();
    if (size > longest) longest = size;
  });
  return longest;
}

// The longest string or number that begins anywhere in `bytes`, valid or
// not: what the window may have refused as a long token in an invalid text,
// where longest_token cannot tell the tokens apart. Quadratic, for the
// rare texts it is asked of.
inline std::size_t longest_run(std::string_view bytes) {
  std::size_t longest = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::size_t j = i;
    if (bytes[i] == '"') {
      for (j = i + 1; j < bytes.size(); ++j) {
        const auto c = static_cast<unsigned char>(bytes[j]);
        if (c == '"' || c < 0x20) break;
        if (c == '\\') ++j;
      }
    } else {
      while (j < bytes.size() && std::string_view("0123456789+-.eE").find(bytes[j]) != std::string_view::npos) ++j;
    }
    longest = std::max(longest, std::min(j, bytes.size()) - i);
  }
  return longest;
}

// Reads `bytes` as a file through a window of `capacity` bytes.
inline quillet::WindowRead read_through_window(const std::string &bytes, std::size_t capacity,
                                               quillet::Arena &arena, quillet::JsonValue &out) {
  std::istringstream in(bytes);
  quillet::FileWindow window(in, capacity);
  return quillet::read_window_document(window, arena, out);
}

inline const char *outcome_name(quillet::WindowRead read) {
  switch (read) {
    case quillet::WindowRead::ok: return "ok";
    case quillet::WindowRead::invalid: return "invalid";
    case quillet::WindowRead::long_token: return "long token";
    case quillet::WindowRead::no_document: return "no document";
    case quillet::WindowRead::trailing_content: return "trailing content";
  }
  return "?";
}

// Empty when the window read of `bytes` with `capacity` agrees with the text
// parse, else what is wrong.
inline std::string window_disagreement(const std::string &bytes, std::size_t capacity) {
  using namespace quillet;
  Arena text_arena;
  ParseScratch scratch;
  JsonValue text_root;
  const bool text_ok = parse_text(bytes, text_arena, scratch, text_root);

  // The text grammar alone tells where the leading document ends.
  TextSource source;
  Grammar<TextSource> grammar(source, text_arena, scratch);
  const Byte *p = reinterpret_cast<const Byte *>(bytes.data());
  const Byte *end = p + bytes.size();
  JsonValue lead;
  const bool lead_ok = grammar.parse(p, end, lead);
  const std::size_t lead_size = static_cast<std::size_t>(p - reinterpret_cast<const Byte *>(bytes.data()));
  const bool trailing = lead_ok && !all_space(std::string_view(bytes).substr(lead_size));
  if (text_ok != (lead_ok && !trailing)) return "the text parse and the text grammar disagree";
  if (text_ok && !same_tree(text_root, lead)) return "the text parse and the text grammar read different documents";

  WindowRead expected = bytes.empty()      ? WindowRead::invalid
                        : all_space(bytes) ? WindowRead::no_document
                        : !lead_ok         ? WindowRead::invalid
                        : trailing         ? WindowRead::trailing_content
                                           : WindowRead::ok;
  Arena window_arena;
  JsonValue window_root;
  WindowRead read = read_through_window(bytes, capacity, window_arena, window_root);
  if (read == expected) {
    if ((read == WindowRead::ok || read == WindowRead::trailing_content) && !same_tree(window_root, lead))
      return "the window read a different document";
    return {};
  }
  // A token too long for the window may be refused, as one (or, in the
  // middle of a member, as a syntax error); a verdict of a long token where
  // the text is invalid needs such a token.
  const bool refused = read == WindowRead::invalid || read == WindowRead::long_token;
  if (refused && lead_ok && longest_token(std::string_view(bytes).substr(0, lead_size)) > capacity / 4) return {};
  if (read == WindowRead::long_token && expected == WindowRead::invalid && longest_run(bytes) > capacity / 4)
    return {};
  return std::string("the window read gave \"") + outcome_name(read) + "\" where the text gives \"" +
         outcome_name(expected) + "\"";
}

}  // namespace quillet_tools
