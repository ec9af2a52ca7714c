/*
 * Gathers the R arguments of an opening routine into one request, stopping at the first check that
 * fails.
 */
#include "read/records/whole_handle.h"

#include "host/r_args.h"
#include "host/threads.h"
#include "read/read_request.h"

namespace quillet {

WholeReadRequest require_whole_read(SEXP path, SEXP skip, SEXP n_max, SEXP options) {
  WholeReadRequest request;
  require_one_path(path);
  request.simplify = require_read_options(options);
  request.selection = require_columns(options);
  request.skip = require_count(skip, "skip");
  request.wanted = require_count(n_max, "n_max");
  request.threads = reading_threads();
  // Taken last, so a bad option or count is reported first.
  request.file_name = require_path(path);
  return request;
}

}  // namespace quillet
