/*
 * Turns the arguments of an R reading call into C++ settings, refusing bad ones with an exception
 * whose message names the argument. A full request goes through require_request, which checks the
 * source and its input first, then the simplification options, then whichever options that source
 * uses. The remaining exported checks also stand alone for callers that need a single argument
 * verified. No JSON is parsed here except in require_valid_json, which validates a text without
 * building anything.
 */
#include "read/read_request.h"

#include <stdexcept>

#include "host/lazy_strings.h"
#include "host/r_args.h"
#include "host/r_strings.h"
#include "host/threads.h"
#include "read/parse/parse.h"

namespace quillet {

namespace {

// The message in require_indent spells this limit out as 64, so change both together.
constexpr int max_indent = 64;

// The three switches as the readers apply them, and the session's choice of
// lazy character vectors.
Simplify switches(bool vector, bool data_frame, bool matrix) {
  // The other two switches take effect only together with `vector`: with vector false and
  // data_frame true, simplify.data_frame ends up false.
  Simplify simplify;
  simplify.vector = vector;
  simplify.data_frame = data_frame && vector;
  simplify.matrix = matrix && vector;
  simplify.lazy_strings = lazy_strings_enabled();
  return simplify;
}

// Names must match exactly. NA matches none of them, since its characters read "NA", and so ends
// in the throw.
ReadSource require_source(SEXP source) {
  if (is_one_string(source)) {
    const std::string_view name = CHAR(STRING_ELT(source, 0));
    if (name == "text") return ReadSource::text;
    if (name == "lines") return ReadSource::lines;
    if (name == "file") return ReadSource::file;
    if (name == "records") return ReadSource::records;
    if (name == "connection") return ReadSource::connection;
  }
  throw std::invalid_argument("source must be \"text\", \"lines\", \"file\", \"records\" or \"connection\"");
}

// The JSON pointers of the values to read, from the options list: `query`,
// NULL or one or more strings.
Queries require_queries(SEXP options) {
  // An absent `query` and a NULL one both give an empty result, while a zero-length character
  // vector is refused. The pointers keep the order the user gave.
  Queries queries;
  SEXP query = named_element(options, "query");
  if (query == nullptr || query == R_NilValue) return queries;
  if (TYPEOF(query) != STRSXP || XLENGTH(query) == 0)
    throw std::invalid_argument("query must be NULL or JSON pointers");
  for (R_xlen_t i = 0; i < XLENGTH(query); ++i) {
    if (STRING_ELT(query, i) == NA_STRING) throw std::invalid_argument("query must be NULL or JSON pointers");
    queries.emplace_back(utf8_view(STRING_ELT(query, i)));
  }
  return queries;
}

ColumnType require_column_type(SEXP type_name) {
  const std::string_view type = type_name == NA_STRING ? "" : CHAR(type_name);
  if (type == "logical") return ColumnType::logical;
  if (type == "integer") return ColumnType::integer;
  if (type == "double") return ColumnType::double_;
  if (type == "character") return ColumnType::character;
  if (type == "list") return ColumnType::list;
  throw std::invalid_argument("column types must be \"logical\", \"integer\", \"double\", \"character\" or \"list\"");
}

}  // namespace

// Each flag is read in its own step, last argument first, so when several are bad the error names
// simplifyMatrix before the others. require_read_options checks in the opposite order.
Simplify require_switches(SEXP simplifyVector, SEXP simplifyDataFrame, SEXP simplifyMatrix) {
  const bool matrix = require_flag(simplifyMatrix, "simplifyMatrix");
  const bool data_frame = require_flag(simplifyDataFrame, "simplifyDataFrame");
  return switches(require_flag(simplifyVector, "simplifyVector"), data_frame, matrix);
}

Simplify require_read_options(SEXP options) {
  if (TYPEOF(options) != VECSXP) throw std::invalid_argument("options must be a list");
  // An absent option becomes R_NilValue, so require_flag is handed an R object and not a null
  // pointer.
  auto option = [&](const char *name) -> SEXP {
    SEXP x = named_element(options, name);
    return x != nullptr ? x : R_NilValue;
  };
  // In the order of the R functions' arguments, so that the first switch
  // the user gave wrongly is named, rather than one whose default is that
  // switch (simplifyMatrix = simplifyVector).
  const bool vector = require_flag(option("simplifyVector"), "simplifyVector");
  const bool data_frame = require_flag(option("simplifyDataFrame"), "simplifyDataFrame");
  Simplify simplify = switches(vector, data_frame, require_flag(option("simplifyMatrix"), "simplifyMatrix"));
  simplify.nested_frames = true;
  // Both come with data frames, so that lists read with simplifyDataFrame
  // = FALSE stay as they were.
  simplify.typed_empty_cells = simplify.data_frame;
  // Reads the combined simplify.data_frame, not the local flag: simplifyVector = FALSE with
  // simplifyDataFrame = TRUE leaves this off.
  simplify.mongo_dates = simplify.data_frame;
  simplify.flatten = require_flag(option("flatten"), "flatten");
  simplify.numbers.bigint_as_char = require_flag(option("bigint_as_char"), "bigint_as_char");
  simplify.numbers.integer64 = require_flag(option("integer64"), "integer64");
  return simplify;
}

// Types pair with keys by position, so the lengths must agree. Without column_types,
// selection.types stays empty; without columns, column_types is not even looked at.
ColumnSelection require_columns(SEXP options) {
  ColumnSelection selection;
  SEXP keys = named_element(options, "columns");
  if (keys == nullptr || keys == R_NilValue) return selection;
  if (TYPEOF(keys) != STRSXP || XLENGTH(keys) == 0) throw std::invalid_argument("columns must be NULL or keys");
  SEXP types = named_element(options, "column_types");
  const bool typed = types != nullptr && types != R_NilValue;
  if (typed && (TYPEOF(types) != STRSXP || XLENGTH(types) != XLENGTH(keys)))
    throw std::invalid_argument("column_types must be NULL or one type a column");
  for (R_xlen_t i = 0; i < XLENGTH(keys); ++i) {
    if (STRING_ELT(keys, i) == NA_STRING) throw std::invalid_argument("columns must be NULL or keys");
    selection.keys.emplace_back(utf8_view(STRING_ELT(keys, i)));
    if (typed) selection.types.push_back(require_column_type(STRING_ELT(types, i)));
  }
  // Runs after the loop because it takes the whole selection, with its keys complete.
  require_utf8_keys(selection);
  return selection;
}

// The source decides which options count: records take columns and a thread count, lines take
// neither these nor queries, and the rest take queries. A `query` given with records is therefore
// not checked here.
ReadRequest require_request(SEXP input, SEXP source, SEXP options) {
  ReadRequest request;
  request.source = require_input(input, source);
  request.simplify = require_read_options(options);
  if (request.source == ReadSource::records) {
    request.columns = require_columns(options);
    request.threads = reading_threads();
  } else if (request.source != ReadSource::lines) {
    request.queries = require_queries(options);
  }
  return request;
}

void require_text(SEXP txt) {
  if (!is_one_string(txt)) throw std::invalid_argument("txt must be one JSON string");
}

void require_lines(SEXP lines) {
  if (TYPEOF(lines) != STRSXP) throw std::invalid_argument("lines must be a character vector");
}

void require_one_path(SEXP path) {
  if (!is_one_string(path)) throw std::invalid_argument("path must be one string");
}

// A bad source is reported before a bad input. The switch covers the five values require_source
// can return; file and records both expect a path, which is not opened here.
ReadSource require_input(SEXP input, SEXP source) {
  const ReadSource from = require_source(source);
  switch (from) {
    case ReadSource::text: require_text(input); break;
    case ReadSource::lines: require_lines(input); break;
    case ReadSource::file:
    case ReadSource::records: require_one_path(input); break;
    case ReadSource::connection:
      if (!Rf_inherits(input, "connection")) throw std::invalid_argument("connection must be an R connection");
      break;
  }
  return from;
}

// Doubles are refused even when whole (the R function converts those), and
// NA_integer_ is below 0.
int require_indent(SEXP indent) {
  // The type and length tests come first, so INTEGER reads an element only from an integer vector
  // that has one.
  if (TYPEOF(indent) != INTSXP || XLENGTH(indent) != 1 || INTEGER(indent)[0] < 0 ||
      INTEGER(indent)[0] > max_indent)
    throw std::invalid_argument("indent must be a number between 0 and 64");
  return INTEGER(indent)[0];
}

// `text` needs a readable zero byte after its end, as is_valid_text requires. The failure is a
// runtime_error, so handlers for syntax_error or invalid_argument do not catch it.
void require_valid_json(std::string_view text) {
  if (!is_valid_text(text)) throw std::runtime_error("invalid JSON input");
}

}  // namespace quillet
