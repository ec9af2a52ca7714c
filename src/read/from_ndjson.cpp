#include <stdexcept>
#include <string>

#include "host/call_frame.h"
#include "host/interrupt.h"
#include "host/r_args.h"
#include "host/routines.h"
#include "read/bytes.h"
#include "read/parse.h"
#include "read/convert.h"
#include "read/read_context.h"

namespace {

// Only whitespace; R strings end in a zero byte, which the run stops at.
bool is_blank(std::string_view text) {
  using quillet::Byte;
  const Byte *begin = reinterpret_cast<const Byte *>(text.data());
  const Byte *end = begin + text.size();
  return quillet::skip_space_run(begin, end) == end;
}

}  // namespace

extern "C" SEXP quillet_from_ndjson(SEXP lines, SEXP simplifyVector, SEXP simplifyDataFrame,
                                    SEXP simplifyMatrix) {
  return run_guarded([&]() -> SEXP {
    using namespace quillet;
    if (TYPEOF(lines) != STRSXP) throw std::invalid_argument("lines must be a character vector");
    ReadContext ctx = read_switches(simplifyVector, simplifyDataFrame, simplifyMatrix);
    const R_xlen_t n = XLENGTH(lines);
    if (n == 0) return R_NilValue;

    // Every record is parsed into one shared arena before any is converted,
    // so a syntax error anywhere is reported before conversion starts.
    Arena arena;
    ParseScratch scratch;
    std::vector<JsonValue> records;
    records.reserve(static_cast<std::size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i) {
      SEXP element = STRING_ELT(lines, i);
      if (element == NA_STRING) continue;
      std::string_view text = utf8_view(element);
      if (is_blank(text)) continue;
      JsonValue record;
      if (!parse_text(text, arena, scratch, record))
        throw std::invalid_argument("invalid JSON in record " + std::to_string(records.size() + 1));
      records.push_back(record);
      if (i % 65536 == 0) raise_if_interrupted();
    }
    if (records.empty()) return R_NilValue;
    return convert_records(ctx, records);
  });
}
