// The readers of each source, once the routine has checked its arguments:
// a JSON text, record lines, a file (plain or gzip, through the window), an
// R connection, and a newline-delimited file's records. Each returns the
// converted R value and fails with an exception; a syntax error is a
// syntax_error (read/parse/parse.h), for the routine to place.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

#include <cstddef>
#include <string>
#include <vector>

#include "read/convert/batch_frame.h"
#include "read/convert/read_context.h"
#include "read/parse/document.h"
#include "read/read_request.h"
#include "read/records/select_columns.h"

namespace quillet {

// How a file's failures are named: with the fixed messages of read_json's
// routine, or with the reasons behind them that only the read itself can
// tell, for the package's own routine (R can ask no more of a pipe or a
// device once it has been read, nor learn the length of a file under /proc).
enum class FileMessages { fixed, with_reasons };

// One JSON text (a string of R's), or the value one of `queries` names, or
// a list of the values several name, in their order.
SEXP read_text(SEXP txt, const Simplify &simplify, const Queries &queries = {});

// Record lines, one JSON text a line: every record parsed before any is
// converted, so that a syntax error anywhere is told before conversion.
SEXP read_lines(SEXP lines, const Simplify &simplify);

// The JSON file at `file_name`, through the window, or what `queries` name
// in it, as read_text gives them; with reasons, gzip is recognised and
// inflated, and compressed files of other kinds refused.
SEXP read_file(const char *file_name, const Simplify &simplify, FileMessages messages,
               const Queries &queries = {});

// An R connection open for reading, its blocks read through R into the
// window.
SEXP read_connection(SEXP connection, const Simplify &simplify, const Queries &queries);

// Every record of the newline-delimited file at `file_name`, parsed on
// `threads` threads, then converted at once.
SEXP read_records(const char *file_name, unsigned threads, const Simplify &simplify,
                  const ColumnSelection &selection);

// Converts the records, first cut down to `selection` when it names columns
// (`first` the number of the first record); the frame they make records
// its shape into `shape`, when given. NULL for no records.
SEXP convert_records(std::vector<JsonValue> &records, Arena &arena, Simplify simplify,
                     const ColumnSelection &selection, std::size_t first, BatchFrame *shape = nullptr);

}  // namespace quillet
