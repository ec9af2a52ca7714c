// Parsing one record of newline-delimited JSON into an arena shared by all
// records. R-free.
#pragma once

#include <string_view>

#include "read/bytes.h"
#include "read/document.h"
#include "read/parse.h"

namespace quillet {

// Whether `line` (followed by a readable zero byte, which the scan stops at)
// is only whitespace: such lines are no records.
inline bool is_blank(std::string_view line) {
  const Byte *begin = reinterpret_cast<const Byte *>(line.data());
  const Byte *end = begin + line.size();
  return skip_space_run(begin, end) == end;
}

// Parses `line` (followed by a readable zero byte) as one value with nothing
// but whitespace after it, as parse_text does, except that every string is
// copied into `arena`: the line lies in a window that moves on.
bool parse_record(std::string_view line, Arena &arena, ParseScratch &scratch, JsonValue &out);

}  // namespace quillet
