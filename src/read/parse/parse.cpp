// The text entry points: the grammar over one buffer held in memory.
#include "read/parse/parse.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "read/parse/block_validate.h"
#include "read/parse/grammar.h"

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

namespace {

// A pass that builds nothing over the whole text; true when it is one valid
// value with only whitespace after it.
template <Pass pass>
bool check_text(std::string_view text, Grammar<TextSource, pass> &grammar) {
  const Byte *p = reinterpret_cast<const Byte *>(text.data());
  const Byte *end = p + text.size();
  JsonValue unused;
  if (!grammar.parse(p, end, unused)) return false;
  while (is_space(*p)) ++p;
  return p == end;
}

}  // namespace

bool is_valid_text(std::string_view text) {
  if (can_validate_blocks() && text.size() < UINT32_MAX) return validate_blocks(text);
  return is_valid_text_by_grammar(text);
}

bool is_valid_text_by_grammar(std::string_view text) {
  TextSource source;
  Arena unused_arena;
  ParseScratch unused_scratch;
  Grammar<TextSource, Pass::validate> grammar(source, unused_arena, unused_scratch);
  return check_text(text, grammar);
}

bool minify_text(std::string_view text, char *out, std::size_t &length) {
  TextSource source;
  Arena unused_arena;
  ParseScratch unused_scratch;
  Grammar<TextSource, Pass::minify> grammar(source, unused_arena, unused_scratch);
  grammar.set_output(reinterpret_cast<Byte *>(out));
  const bool valid = check_text(text, grammar);
  length = static_cast<std::size_t>(reinterpret_cast<char *>(grammar.output_end()) - out);
  return valid;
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
