// The reading routines: JSON text, record lines and files to R values, and
// the text tools (validation, minify, prettify). The record sessions' and
// the whole reads' routines live beside their handles, in read/records/.
//
// Every routine has the same shape, inside run_reading, which turns any
// failure into one R error:
//   1. The arguments are checked in their fixed order (read_request.h).
//   2. The C++ state (document, parse scratch, conversion context, output
//      text) is owned by the reader (read_sources.h), and the work that
//      needs no R runs as plain C++; its failures are exceptions.
//   3. The body that makes R values runs under with_r_unwind, so that an R
//      error in it (memory exhaustion, say) leaves through the destructors
//      of that state instead of jumping over them.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/r_args.h"
#include "host/r_strings.h"
#include "host/routines.h"
#include "host/threads.h"
#include "host/unwind.h"
#include "read/diagnose_input.h"
#include "read/input/input_file.h"
#include "read/parse/parse.h"
#include "read/read_request.h"
#include "read/read_sources.h"
#include "read/run_reading.h"
#include "read/text/relayout.h"

using namespace quillet;

namespace {

// The reader of `request`'s source.
SEXP read_source(SEXP input, const ReadRequest &request) {
  switch (request.source) {
    case ReadSource::text: return read_text(input, request.simplify, request.queries);
    case ReadSource::lines: return read_lines(input, request.simplify);
    case ReadSource::file:
      return read_file(require_path(input), request.simplify, FileMessages::with_reasons, request.queries);
    case ReadSource::records:
      return read_records(require_path(input), request.threads, request.simplify, request.columns);
    case ReadSource::connection: return read_connection(input, request.simplify, request.queries);
  }
  throw std::logic_error("unknown source");
}

}  // namespace

SEXP quillet_from_json(SEXP txt, SEXP simplifyVector, SEXP simplifyDataFrame, SEXP simplifyMatrix) {
  return run_reading([&] {
    require_text(txt);
    return read_text(txt, require_switches(simplifyVector, simplifyDataFrame, simplifyMatrix));
  });
}

SEXP quillet_from_ndjson(SEXP lines, SEXP simplifyVector, SEXP simplifyDataFrame,
                         SEXP simplifyMatrix) {
  return run_reading([&] {
    require_lines(lines);
    return read_lines(lines, require_switches(simplifyVector, simplifyDataFrame, simplifyMatrix));
  });
}

SEXP quillet_read_json(SEXP path, SEXP simplifyVector, SEXP simplifyDataFrame, SEXP simplifyMatrix) {
  return run_reading([&] {
    // The path's type is checked before the switches, its translation after.
    require_one_path(path);
    const Simplify simplify = require_switches(simplifyVector, simplifyDataFrame, simplifyMatrix);
    return read_file(require_path(path), simplify, FileMessages::fixed);
  });
}

SEXP quillet_read_ndjson(SEXP path, SEXP simplifyVector, SEXP simplifyDataFrame,
                         SEXP simplifyMatrix) {
  return run_reading([&] {
    require_one_path(path);
    const Simplify simplify = require_switches(simplifyVector, simplifyDataFrame, simplifyMatrix);
    return read_records(require_path(path), reading_threads(), simplify, ColumnSelection());
  });
}

SEXP quillet_read(SEXP input, SEXP source, SEXP options) {
  return run_reading([&] {
    const ReadRequest request = require_request(input, source, options);
    // Where and why the input is invalid is found only once it has been
    // refused, so that valid input pays nothing for it. Files refused by
    // the window are the R function's to read again.
    try {
      return read_source(input, request);
    } catch (const syntax_error &e) {
      throw std::invalid_argument(syntax_error_message(input, request.source, e.what()));
    } catch (const open_error &) {
      throw std::runtime_error(open_failure_message(require_path(input)));
    }
  });
}

SEXP quillet_diagnose(SEXP input, SEXP source) {
  return run_reading([&] {
    const ReadSource from = require_input(input, source);
    const std::string message = syntax_error_message(input, from, "");
    return with_r_unwind([&] { return message.empty() ? R_NilValue : Rf_mkString(message.c_str()); });
  });
}

SEXP quillet_validate(SEXP txt) {
  return run_reading([&] {
    const std::string_view text = require_json_text(txt);

    // The verdict is the parser's; validation runs the same grammar without
    // building the document it would otherwise throw away.
    const bool valid = is_valid_text(text);

    return with_r_unwind([&] { return Rf_ScalarLogical(valid); });
  });
}

SEXP quillet_minify(SEXP txt) {
  return run_reading([&] {
    const std::string_view text = require_json_text(txt);

    Text out;
    if (!minify(text, out)) throw std::runtime_error("invalid JSON input");

    return with_r_unwind([&] { return make_r_text(out.bytes.get(), out.size); });
  });
}

SEXP quillet_prettify(SEXP txt, SEXP indent) {
  return run_reading([&] {
    const std::string_view text = require_json_text(txt);
    const int width = require_indent(indent);

    require_valid_json(text);
    const std::optional<std::string> out = prettify(text, width, max_r_string);
    if (!out) throw std::length_error(text_too_long);

    return with_r_unwind([&] { return make_r_text(out->data(), out->size()); });
  });
}
