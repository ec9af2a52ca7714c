// The text entry points: the grammar over one buffer held in memory.
#include "read/parse.h"

#include <algorithm>
#include <cstring>

#include "read/grammar.h"

namespace quillet {

bool parse_text(std::string_view text, Arena &arena, ParseScratch &scratch, JsonValue &out) {
  TextSource source;
  Grammar<TextSource> grammar(source, arena, scratch);
  const Byte *p = reinterpret_cast<const Byte *>(text.data());
  const Byte *end = p + text.size();
  if (!grammar.parse(p, end, out)) return false;
  while (is_space(*p)) ++p;
  return p == end;
}

bool is_valid_text(std::string_view text) {
  TextSource source;
  Arena unused_arena;
  ParseScratch unused_scratch;
  Grammar<TextSource, false> grammar(source, unused_arena, unused_scratch);
  const Byte *p = reinterpret_cast<const Byte *>(text.data());
  const Byte *end = p + text.size();
  JsonValue unused;
  if (!grammar.parse(p, end, unused)) return false;
  while (is_space(*p)) ++p;
  return p == end;
}

bool parse_document(std::string_view text, Document &doc) {
  ParseScratch scratch;
  // Growing the value stack by doubling copies it and touches fresh pages
  // each time; one reservation in proportion to the text avoids most of
  // that (pages are touched only as values arrive).
  scratch.values.reserve(std::min<std::size_t>(text.size() / 8 + 64, std::size_t{1} << 23));
  return parse_text(text, doc.arena(), scratch, doc.root());
}

bool parse_document(const char *text, Document &doc) {
  return parse_document(std::string_view(text, std::strlen(text)), doc);
}

}  // namespace quillet
