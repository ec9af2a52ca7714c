#include "read/record_parse.h"

#include "read/grammar.h"

namespace quillet {

namespace {

// A text held whole in memory, as TextSource reads it, whose strings must
// not point into it.
class CopyingTextSource {
 public:
  static constexpr bool copies_strings() { return true; }
  bool more(const Byte *&, const Byte *&) { return false; }
  void before_value(const Byte *&, const Byte *&) {}
  void after_value(const Byte *&, const Byte *&) {}
  bool at_eof() const { return true; }
};

}  // namespace

bool parse_record(std::string_view line, Arena &arena, ParseScratch &scratch, JsonValue &out) {
  CopyingTextSource source;
  Grammar<CopyingTextSource> grammar(source, arena, scratch);
  const Byte *p = reinterpret_cast<const Byte *>(line.data());
  const Byte *end = p + line.size();
  if (!grammar.parse(p, end, out)) return false;
  p = skip_space_run(p, end);
  return p == end;
}

}  // namespace quillet
