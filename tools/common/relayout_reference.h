// Plain references for minifying and prettifying valid JSON text, byte by
// byte, for the fuzz targets: no token scanner, no measuring, no reserving.
#pragma once

#include <cstddef>
#include <string>

#include "read/parse/bytes.h"

namespace quillet_tools {

// Index one past the quote that closes the string opened at `open` of a
// valid text.
inline std::size_t reference_string_end(const std::string &text, std::size_t open) {
  std::size_t i = open + 1;
  while (text[i] != '"') i += text[i] == '\\' ? 2 : 1;
  return i + 1;
}

// The text without the whitespace outside its strings.
inline std::string reference_minify(const std::string &text) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\') out += text[++i];
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (!quillet::is_space(static_cast<unsigned char>(c))) {
      out += c;
    }
  }
  return out;
}

// The layout in two passes: first with one space per open level, a line
// break after every comma, after an opening bracket unless its closing one
// follows at once, and before a closing bracket unless its opening one
// stands right before it, and a space after every colon; then every space
// at the start of a line widened to `indent` spaces.
inline std::string reference_prettify(const std::string &text, int indent) {
  std::string layout;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quillet::is_space(static_cast<unsigned char>(c))) continue;
    if (c == '"') {
      const std::size_t end = reference_string_end(text, i);
      layout.append(text, i, end - i);
      i = end - 1;
      continue;
    }
    if (c == ':') {
      layout += ": ";
    } else if (c == ',') {
      layout += ",\n";
      layout.append(depth, ' ');
    } else if (c == '[' || c == '{') {
      layout += c;
      ++depth;
      if (i + 1 == text.size() || text[i + 1] != (c == '[' ? ']' : '}')) {
        layout += '\n';
        layout.append(depth, ' ');
      }
    } else if (c == ']' || c == '}') {
      --depth;
      if (text[i - 1] != (c == ']' ? '[' : '{')) {
        layout += '\n';
        layout.append(depth, ' ');
      }
      layout += c;
    } else {
      layout += c;  // a byte of a number or a literal
    }
  }
  std::string out;
  bool line_start = true;
  for (const char c : layout) {
    if (c == ' ' && line_start) {
      out.append(static_cast<std::size_t>(indent), ' ');
    } else {
      out += c;
      line_start = c == '\n';
    }
  }
  return out;
}

// Whether an empty array or object of a valid text holds whitespace ("[ ]"),
// which prettifying keeps as a line of its own and minifying drops.
inline bool has_spaced_empty_container(const std::string &text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = reference_string_end(text, i) - 1;
    } else if (c == '[' || c == '{') {
      std::size_t next = i + 1;
      while (next < text.size() && quillet::is_space(static_cast<unsigned char>(text[next]))) ++next;
      if (next > i + 1 && next < text.size() && text[next] == (c == '[' ? ']' : '}')) return true;
    }
  }
  return false;
}

}  // namespace quillet_tools
