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

// The handle's kept list: the path, then the list of the batches' frames.
enum KeptSlot : R_xlen_t { kept_path_slot, kept_parts_slot, kept_slots };

SEXP kept_path(SEXP handle) { return VECTOR_ELT(R_ExternalPtrProtected(handle), kept_path_slot); }
SEXP kept_parts(SEXP handle) { return VECTOR_ELT(R_ExternalPtrProtected(handle), kept_parts_slot); }
void set_kept_parts(SEXP handle, SEXP parts) {
  SET_VECTOR_ELT(R_ExternalPtrProtected(handle), kept_parts_slot, parts);
}

// Appends `frame` to the list of parts, which grows by doubling; its unused
// end is NULL.
void add_part(SEXP handle, std::size_t count, SEXP frame) {
  SEXP parts = kept_parts(handle);
  if (static_cast<R_xlen_t>(count) == XLENGTH(parts)) {
    SEXP grown = PROTECT(Rf_allocVector(VECSXP, 2 * XLENGTH(parts)));
    for (R_xlen_t i = 0; i < XLENGTH(parts); ++i) SET_VECTOR_ELT(grown, i, VECTOR_ELT(parts, i));
    set_kept_parts(handle, grown);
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
    require_one_path(path);
    const Simplify simplify = require_read_options(options);
    ColumnSelection selection = require_columns(options);
    const std::size_t passed = require_count(skip, "skip");
    const std::size_t wanted = require_count(n_max, "n_max");
    const unsigned threads = reading_threads();
    const char *file_name = require_path(path);
    SEXP kept = PROTECT(with_r_unwind([&] {
      SEXP list = PROTECT(Rf_allocVector(VECSXP, kept_slots));
      SET_VECTOR_ELT(list, kept_path_slot, path);
      SET_VECTOR_ELT(list, kept_parts_slot, Rf_allocVector(VECSXP, 16));
      UNPROTECT(1);
      return list;
    }));
    SEXP handle = make_handle<WholeRead>(whole_tag(), [&] {
      return opened_with_reason(
          file_name, [&] { return new WholeRead(file_name, threads, simplify, std::move(selection), passed, wanted); });
    }, kept);
    UNPROTECT(1);
    return handle;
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
      set_kept_parts(handle, R_NilValue);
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
    if (!read.shapes.empty() && !join.plan(kept_parts(handle), read.shapes, read.simplify.numbers))
      return R_NilValue;
    ReadContext ctx(read.simplify);
    SEXP value = with_r_unwind([&] {
      SEXP out = PROTECT(Rf_allocVector(VECSXP, 1));
      if (!read.shapes.empty()) SET_VECTOR_ELT(out, 0, join.build(ctx));
      UNPROTECT(1);
      return out;
    });
    set_kept_parts(handle, R_NilValue);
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
