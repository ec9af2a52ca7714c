// The arguments of the reading routines, checked once at each routine's edge
// in their fixed order (which check fails first, and how it says so, are
// part of each R function's interface) and turned into plain C++ values
// that the readers below take without looking at R's options again.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

#include <string>
#include <string_view>
#include <vector>

#include "read/convert/read_context.h"
#include "read/records/select_columns.h"

namespace quillet {

// The JSON pointers of the values to read, in their order; none for the
// whole document.
using Queries = std::vector<std::string>;

// Where the package's own reading routines read from.
enum class ReadSource { text, lines, file, records, connection };

// One call of the package's own reading routine: where from, the
// conversion's switches, and what the source reads of its input.
struct ReadRequest {
  ReadSource source = ReadSource::text;
  Simplify simplify;
  // The values to read (texts, files and connections).
  Queries queries;
  // The columns kept, and their declared types (records).
  ColumnSelection columns;
  // The parser threads (records).
  unsigned threads = 1;
};

// quillet_read's input and source, and its options list: "text" and
// "connection" and "file" take `query`, "records" `columns` and the
// session's thread count.
ReadRequest require_request(SEXP input, SEXP source, SEXP options);

// The source named by `source`, once `input` is checked to suit it.
ReadSource require_input(SEXP input, SEXP source);

// The switches of the nine fixed reading routines, checked in their order.
Simplify require_switches(SEXP simplifyVector, SEXP simplifyDataFrame, SEXP simplifyMatrix);

// The switches of the package's own routines' options list, as the R
// functions give them (the three simplify switches, `flatten`,
// `bigint_as_char`, `integer64`); records become frames with nested columns.
Simplify require_read_options(SEXP options);

// `columns` and `column_types` of an options list, NULL or the keys and
// their declared types.
ColumnSelection require_columns(SEXP options);

void require_text(SEXP txt);
void require_lines(SEXP lines);
void require_one_path(SEXP path);
// An R integer from 0 to 64.
int require_indent(SEXP indent);
// Fails with "invalid JSON input" unless `text` is valid JSON.
void require_valid_json(std::string_view text);

}  // namespace quillet
