// A file's records read whole, or `skip` and `n_max` of them, converted
// batch by batch as the parser threads parse ahead, each batch's parsed
// records freed once it is converted; the batches' frames are joined at the
// end (join_frames.h). The handle keeps the path (to diagnose a syntax
// error) and the list of the batches' frames.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "host/handles.h"
#include "host/r_args.h"
#include "host/routines.h"
#include "host/threads.h"
#include "host/unwind.h"
#include "read/convert/batch_frame.h"
#include "read/convert/join_frames.h"
#include "read/diagnose_input.h"
#include "read/parse/parse.h"
#include "read/read_request.h"
#include "read/read_sources.h"
#include "read/records/record_file.h"
#include "read/records/whole_handle.h"
#include "read/run_reading.h"

namespace quillet {

namespace {

struct WholeRead {
  WholeRead(const char *path, unsigned threads, const Simplify &simplify, ColumnSelection selection,
            std::size_t skip, std::size_t wanted)
      : file(path, threads, true), simplify(simplify), selection(std::move(selection)), skip(skip), left(wanted) {
    // Records that are no frame join as nothing but a list; lazy character
    // vectors would be made twice.
    refused = done = !simplify.data_frame || simplify.lazy_strings;
  }
  // Records a batch: enough that a batch's frame is worth its fixed costs,
  // few enough that its parsed records are small beside the result.
  static constexpr std::size_t batch = 65536;
  RecordFile file;
  const Simplify simplify;
  const ColumnSelection selection;
  std::size_t skip;
  std::size_t left;
  std::vector<std::unique_ptr<BatchFrame>> shapes;
  bool done = false;
  // The batches cannot be joined exactly: the caller converts all records
  // at once instead.
  bool refused = false;
};

SEXP whole_tag() {
  static SEXP tag = Rf_install("quillet_whole_read");
  return tag;
}

WholeRead *whole_of(SEXP handle) {
  WholeRead *read = handle_object<WholeRead>(handle, whole_tag(), "`handle` is not a whole read");
  if (read == nullptr) throw std::invalid_argument("the whole read is closed");
  return read;
}

// Appends `frame` to the list of parts, the handle's kept value, which
// starts at 16 and grows by doubling; its unused end is NULL.
void add_part(SEXP handle, std::size_t count, SEXP frame) {
  SEXP parts = kept_value(handle);
  if (parts == R_NilValue || static_cast<R_xlen_t>(count) == XLENGTH(parts)) {
    const R_xlen_t held = parts == R_NilValue ? 0 : XLENGTH(parts);
    SEXP grown = PROTECT(Rf_allocVector(VECSXP, held == 0 ? 16 : 2 * held));
    for (R_xlen_t i = 0; i < held; ++i) SET_VECTOR_ELT(grown, i, VECTOR_ELT(parts, i));
    set_kept_value(handle, grown);
    UNPROTECT(1);
    parts = grown;
  }
  SET_VECTOR_ELT(parts, static_cast<R_xlen_t>(count), frame);
}

}  // namespace

}  // namespace quillet

using namespace quillet;

SEXP quillet_whole_open(SEXP path, SEXP skip, SEXP n_max, SEXP options) {
  return run_reading([&] {
    WholeReadRequest request = require_whole_read(path, skip, n_max, options);
    return make_whole_handle<WholeRead>(whole_tag(), path, request.file_name, [&] {
      return new WholeRead(request.file_name, request.threads, request.simplify, std::move(request.selection),
                           request.skip, request.wanted);
    });
  });
}

SEXP quillet_whole_step(SEXP handle) {
  return run_reading([&] {
    WholeRead &read = *whole_of(handle);
    if (read.done) return R_NilValue;
    Arena arena;
    std::vector<JsonValue> records;
    std::size_t first = 0;
    try {
      read.file.pass_over(read.skip);
      read.skip = 0;
      first = read.file.taken() + 1;
      read.file.take(std::min(read.left, WholeRead::batch), records, arena);
    } catch (const syntax_error &e) {
      throw std::invalid_argument(syntax_error_message(kept_path(handle), ReadSource::records, e.what()));
    }
    read.left -= records.size();
    read.done = records.size() < WholeRead::batch || read.left == 0;
    if (records.empty()) return R_NilValue;
    auto shape = std::make_unique<BatchFrame>();
    SEXP frame = convert_records(records, arena, read.simplify, read.selection, first, shape.get());
    if (!shape->made || shape->sparse) {
      // Nothing more is read: the caller reads it all again.
      read.refused = read.done = true;
      read.shapes.clear();
      set_kept_value(handle, R_NilValue);
      return R_NilValue;
    }
    read.shapes.push_back(std::move(shape));
    return with_r_unwind([&] {
      PROTECT(frame);
      add_part(handle, read.shapes.size() - 1, frame);
      UNPROTECT(1);
      return Rf_ScalarReal(static_cast<double>(read.file.bytes_read()));
    });
  });
}

SEXP quillet_whole_finish(SEXP handle) {
  return run_reading([&] {
    WholeRead &read = *whole_of(handle);
    if (read.refused) return R_NilValue;
    FrameJoin join;
    if (!read.shapes.empty() && !join.plan(kept_value(handle), read.shapes, read.simplify.numbers))
      return R_NilValue;
    ReadContext ctx(read.simplify);
    SEXP value = with_r_unwind([&] {
      SEXP out = PROTECT(Rf_allocVector(VECSXP, 1));
      if (!read.shapes.empty()) SET_VECTOR_ELT(out, 0, join.build(ctx));
      UNPROTECT(1);
      return out;
    });
    set_kept_value(handle, R_NilValue);
    return value;
  });
}

SEXP quillet_whole_close(SEXP handle) {
  return run_reading([&] {
    handle_object<WholeRead>(handle, whole_tag(), "`handle` is not a whole read");
    delete_handle_object<WholeRead>(handle);
    return R_NilValue;
  });
}
