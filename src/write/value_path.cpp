#include "write/value_path.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "host/r_args.h"
#include "read/parse/utf8.h"

namespace quillet {

namespace {

// Steps shown at each end of a path longer than twice this.
constexpr std::size_t shown_at_each_end = 8;

bool is_reserved_word(std::string_view name) {
  static const char *const words[] = {"if",   "else", "repeat", "while", "function", "for",   "next",
                                      "break", "TRUE", "FALSE", "NULL",  "Inf",      "NaN",   "NA",
                                      "NA_integer_", "NA_real_", "NA_character_", "in"};
  for (const char *word : words)
    if (name == word) return true;
  return false;
}

// A name that R code may write after `$` unquoted (ASCII only, to be safe in
// any locale).
bool is_syntactic(std::string_view name) {
  if (name.empty() || is_reserved_word(name)) return false;
  const unsigned char first = static_cast<unsigned char>(name[0]);
  if (!(std::isalpha(first) || first == '.')) return false;
  if (first == '.' && name.size() > 1 && std::isdigit(static_cast<unsigned char>(name[1]))) return false;
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!(u < 0x80 && (std::isalnum(u) || u == '.' || u == '_'))) return false;
  }
  return true;
}

// Whether a name can stand in a message as it is: well-formed UTF-8 without
// control characters. Others (a name that is itself the failure, say) are
// given by position.
bool is_printable(const std::string &name) {
  const Byte *p = reinterpret_cast<const Byte *>(name.c_str());
  const Byte *end = p + name.size();
  while (p < end) {
    if (*p < 0x80) {
      if (*p < 0x20 || *p == 0x7F) return false;
      ++p;
      continue;
    }
    // The string's own terminating zero stops a sequence cut short.
    const int length = utf8_sequence(p);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

std::string position_text(std::int64_t index) { return "[[" + std::to_string(index + 1) + "]]"; }

std::string name_text(const PathStep &step) {
  const SEXP name = TYPEOF(step.names) == STRSXP && step.index < XLENGTH(step.names)
                        ? STRING_ELT(step.names, static_cast<R_xlen_t>(step.index))
                        : NA_STRING;
  if (name == NA_STRING || R_CHAR(name)[0] == '\0') return position_text(step.index);
  const std::string bytes(utf8_view(name));
  if (!is_printable(bytes)) return position_text(step.index);
  if (is_syntactic(bytes)) return "$" + bytes;
  std::string quoted = "[[\"";
  for (const char c : bytes) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"]]";
}

}  // namespace

void ValuePath::add(PathStepKind kind, SEXP names, std::int64_t index) noexcept {
  try {
    steps_.push_back({kind, names, index});
  } catch (...) {
  }
}

std::string ValuePath::text(const char *root) const {
  // Outermost first. A row is the outer step of its data frame's columns,
  // but R code names the column first: the row is held until the columns
  // below it are written.
  // A row with no column below it (a failing row name) is the whole row,
  // x[2, ].
  std::vector<std::string> pieces;
  bool row_held = false;
  bool column_seen = false;
  std::int64_t held_row = 0;
  auto write_row = [&] {
    pieces.push_back(column_seen ? position_text(held_row) : "[" + std::to_string(held_row + 1) + ", ]");
    row_held = false;
  };
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    if (step->kind != PathStepKind::column && row_held) write_row();
    switch (step->kind) {
      case PathStepKind::row:
        row_held = true;
        column_seen = false;
        held_row = step->index;
        break;
      case PathStepKind::element: pieces.push_back(position_text(step->index)); break;
      case PathStepKind::member: pieces.push_back(name_text(*step)); break;
      case PathStepKind::column:
        column_seen = true;
        pieces.push_back(name_text(*step));
        break;
    }
  }
  if (row_held) write_row();
  std::string out = root;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces.size() > 2 * shown_at_each_end && i == shown_at_each_end) {
      out += "...";
      i = pieces.size() - shown_at_each_end;
    }
    out += pieces[i];
  }
  return out;
}

}  // namespace quillet
