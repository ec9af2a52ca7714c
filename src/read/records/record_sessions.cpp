// The records of a file or a connection taken in batches across calls
// (read_ndjson's handler, skip and n_max), owned by a handle.
#include <memory>
#include <stdexcept>
#include <vector>

#include "host/connection_input.h"
#include "host/handles.h"
#include "host/r_args.h"
#include "host/routines.h"
#include "host/threads.h"
#include "read/diagnose_input.h"
#include "read/parse/parse.h"
#include "read/read_request.h"
#include "read/read_sources.h"
#include "read/records/record_file.h"
#include "read/run_reading.h"

namespace quillet {

namespace {

SEXP records_tag() {
  static SEXP tag = Rf_install("quillet_records");
  return tag;
}

RecordFile *records_of(SEXP handle) {
  return handle_object<RecordFile>(handle, records_tag(), "`handle` is not a record file");
}

}  // namespace

}  // namespace quillet

using namespace quillet;

SEXP quillet_records_open(SEXP path) {
  return run_reading([&] {
    // An R connection, open for reading, read through R on this thread.
    if (Rf_inherits(path, "connection")) {
      const unsigned threads = reading_threads();
      return make_handle<RecordFile>(
          records_tag(), [&] { return new RecordFile(std::make_unique<ConnectionInput>(path), threads, true); },
          path);
    }
    require_one_path(path);
    const unsigned threads = reading_threads();
    const char *file_name = require_path(path);
    return make_handle<RecordFile>(
        records_tag(),
        [&] { return opened_with_reason(file_name, [&] { return new RecordFile(file_name, threads, true); }); },
        path);
  });
}

SEXP quillet_records_take(SEXP handle, SEXP skip, SEXP n, SEXP options) {
  return run_reading([&] {
    RecordFile *file = records_of(handle);
    if (file == nullptr) throw std::invalid_argument("the record file is closed");
    const std::size_t passed = require_count(skip, "skip");
    const std::size_t wanted = require_count(n, "n");
    const Simplify simplify = require_read_options(options);
    const ColumnSelection selection = require_columns(options);
    Arena arena;
    std::vector<JsonValue> records;
    std::size_t first = 0;
    try {
      file->pass_over(passed);
      first = file->taken() + 1;
      file->take(wanted, records, arena);
    } catch (const syntax_error &e) {
      // A file (kept by the handle by its name) is read again for the place;
      // a connection's bytes are gone.
      SEXP source = R_ExternalPtrProtected(handle);
      if (TYPEOF(source) != STRSXP) throw;
      throw std::invalid_argument(syntax_error_message(source, ReadSource::records, e.what()));
    }
    return convert_records(records, arena, simplify, selection, first);
  });
}

SEXP quillet_records_close(SEXP handle) {
  return run_reading([&] {
    records_of(handle);
    delete_handle_object<RecordFile>(handle);
    return R_NilValue;
  });
}
