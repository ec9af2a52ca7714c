// A regular file's records read whole (or `skip` and `n_max` of them) in two
// passes over the open file, straight into the final columns of their frame
// (read/convert/frame_builder.h): the first pass gathers the frame's
// columns, the second, reading the file again, fills them batch by batch.
// Each batch's parsed records are freed once it is used, except in a small
// file, whose batches are held and fill the columns without a second pass;
// a read of chosen columns is read so only from a small file. The handle
// keeps the path (to diagnose a syntax error) and the frame being filled
// (whole_handle.h).
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/file_status.h"
#include "host/handles.h"
#include "host/r_args.h"
#include "host/routines.h"
#include "host/threads.h"
#include "host/unwind.h"
#include "read/convert/frame_builder.h"
#include "read/diagnose_input.h"
#include "read/parse/parse.h"
#include "read/read_request.h"
#include "read/read_sources.h"
#include "read/records/record_file.h"
#include "read/records/whole_handle.h"
#include "read/run_reading.h"

namespace quillet {

namespace {

struct ColumnRead {
  ColumnRead(const char *path, unsigned threads, const Simplify &simplify, ColumnSelection chosen,
             std::size_t skip, std::size_t wanted)
      : path(path), threads(threads), selection(std::move(chosen)), skip(skip), wanted(wanted),
        builder(declared(simplify, selection)) {
    // Records that make no frame are converted as one array; lazy character
    // vectors are made only by that conversion. Only a regular file of known
    // length can be read twice and be told to have changed in between: a
    // pipe's bytes come once, and a file under /proc has no length and can
    // change with every read. It is judged before opening, as opening takes
    // the first bytes.
    FileStatus status;
    refused = !simplify.data_frame || simplify.lazy_strings || !read_path_status(path, status) ||
              !is_regular_file(status) || status.st_size == 0;
    if (!refused) first = std::make_unique<RecordFile>(path, threads, true);
  }
  // The parsed records of the first pass are held, and the second pass
  // saved, while the file's bytes read stay within this (and it is not
  // inflated): a small file is then read once, as its second pass would
  // cost as much as the rest of its read.
  static constexpr std::uint64_t held_bytes = std::uint64_t{32} << 20;
  struct HeldBatch {
    std::unique_ptr<Arena> arena;
    std::vector<JsonValue> records;
  };
  // Records a batch: enough that a batch is worth its fixed costs, few
  // enough that its parsed records are small beside the result (a quarter
  // of the batches joined by whole_read.cpp: on a file of twelve columns,
  // 65536 records held the peak some 30 MB higher, for no gain in time).
  static constexpr std::size_t batch = 16384;
  enum class Pass { gather, fill, done };

  static Simplify declared(Simplify simplify, const ColumnSelection &selection) {
    if (!selection.types.empty()) simplify.column_types = selection.types.data();
    return simplify;
  }

  const std::string path;
  const unsigned threads;
  const ColumnSelection selection;
  const std::size_t skip;
  const std::size_t wanted;
  FrameBuilder builder;
  std::unique_ptr<RecordFile> first;   // the file as the first pass read it
  std::unique_ptr<RecordFile> second;  // and as the second reads it
  Pass pass = Pass::gather;
  std::size_t left = wanted;
  bool refused = false;  // not a frame built here: the caller reads it another way
  std::uint64_t first_bytes = 0;  // the bytes the first pass read
  // The first pass's batches, while holding; they need `first`.
  std::vector<HeldBatch> held;
  bool holding = true;
};

SEXP column_tag() {
  static SEXP tag = Rf_install("quillet_column_read");
  return tag;
}

ColumnRead *column_read_of(SEXP handle) {
  ColumnRead *read = handle_object<ColumnRead>(handle, column_tag(), "`handle` is not a column read");
  if (read == nullptr) throw std::invalid_argument("the column read is closed");
  return read;
}

// The next batch of `file`'s records, cut down to the columns chosen,
// passing over the records to skip first.
void take_batch(ColumnRead &read, SEXP handle, RecordFile &file, std::vector<JsonValue> &records, Arena &arena) {
  try {
    if (file.taken() == 0) file.pass_over(read.skip);
    const std::size_t first = file.taken() + 1;
    file.take(std::min(read.left, ColumnRead::batch), records, arena);
    if (!read.selection.empty()) select_columns(records, read.selection, arena, first);
  } catch (const syntax_error &e) {
    throw std::invalid_argument(syntax_error_message(kept_path(handle), ReadSource::records, e.what()));
  }
  read.left -= records.size();
}

bool last_batch(const ColumnRead &read, const std::vector<JsonValue> &records) {
  return records.size() < ColumnRead::batch || read.left == 0;
}

// Keeps the batch just gathered while the records held stay small; once
// they would not, lets every held batch go. A read of chosen columns is then
// refused: its result is small beside the records parsed, so joining its
// batches' frames costs less than parsing the file a second time.
void hold(ColumnRead &read, std::unique_ptr<Arena> arena, std::vector<JsonValue> records) {
  if (!read.holding) return;
  if (read.first->inflated() || read.first->bytes_read() > ColumnRead::held_bytes) {
    read.holding = false;
    read.held.clear();
    read.refused = !read.selection.empty();
    return;
  }
  read.held.push_back({std::move(arena), std::move(records)});
}

// A step of the first pass; once it ends, the frame is allocated and either
// filled from the batches held or, when they were let go, the file opened
// again.
void gather_step(ColumnRead &read, SEXP handle) {
  auto arena = std::make_unique<Arena>();
  std::vector<JsonValue> records;
  take_batch(read, handle, *read.first, records, *arena);
  if (!read.builder.gather(records)) {
    read.refused = true;
    return;
  }
  const bool last = last_batch(read, records);
  hold(read, std::move(arena), std::move(records));
  if (read.refused || !last) return;
  read.first_bytes = read.first->bytes_read();
  if (read.builder.rows() == 0) {
    read.pass = ColumnRead::Pass::done;
    return;
  }
  if (!read.builder.plan()) {
    read.refused = true;
    return;
  }
  if (read.holding) {
    // The held records' keys may point into the parsers' memory, which
    // goes with the file read.
    with_r_unwind([&] {
      set_kept_value(handle, read.builder.allocate());
      for (ColumnRead::HeldBatch &batch : read.held) {
        read.builder.next_context();
        read.builder.fill(batch.records);
      }
      return R_NilValue;
    });
    read.held.clear();
    read.first.reset();
    read.pass = ColumnRead::Pass::done;
    return;
  }
  // The second pass reads the file the first read, through a descriptor of
  // its own, once the first pass's threads have stopped reading the one
  // whose position it shares: a file renamed over the path meanwhile is
  // not read, and a change to the file read since the first pass began
  // fails the read.
  InputFile::Again again = read.first->again();
  read.first.reset();
  read.second = opened_with_reason(read.path.c_str(), [&] {
    return std::make_unique<RecordFile>(std::move(again), read.threads, true);
  });
  read.left = read.wanted;
  with_r_unwind([&] {
    set_kept_value(handle, read.builder.allocate());
    return R_NilValue;
  });
  read.pass = ColumnRead::Pass::fill;
}

void fill_step(ColumnRead &read, SEXP handle) {
  Arena arena;
  std::vector<JsonValue> records;
  take_batch(read, handle, *read.second, records, arena);
  read.builder.next_context();
  with_r_unwind([&] {
    read.builder.fill(records);
    return R_NilValue;
  });
  if (last_batch(read, records)) read.pass = ColumnRead::Pass::done;
}

// The bytes read so far, for the caller's bar: each pass counts half the
// file's bytes, and a file read once all of them.
double progress_bytes(const ColumnRead &read) {
  if (read.second != nullptr) return static_cast<double>(read.first_bytes + read.second->bytes_read()) / 2;
  if (read.first != nullptr) return static_cast<double>(read.first->bytes_read()) / 2;
  return static_cast<double>(read.first_bytes);
}

}  // namespace

}  // namespace quillet

using namespace quillet;

SEXP quillet_columns_open(SEXP path, SEXP skip, SEXP n_max, SEXP options) {
  return run_reading([&] {
    WholeReadRequest request = require_whole_read(path, skip, n_max, options);
    return make_whole_handle<ColumnRead>(column_tag(), path, request.file_name, [&] {
      return new ColumnRead(request.file_name, request.threads, request.simplify, std::move(request.selection),
                            request.skip, request.wanted);
    });
  });
}

SEXP quillet_columns_step(SEXP handle) {
  return run_reading([&] {
    ColumnRead &read = *column_read_of(handle);
    if (read.refused || read.pass == ColumnRead::Pass::done) return R_NilValue;
    if (read.pass == ColumnRead::Pass::gather)
      gather_step(read, handle);
    else
      fill_step(read, handle);
    if (read.refused) return R_NilValue;
    return with_r_unwind([&] { return Rf_ScalarReal(progress_bytes(read)); });
  });
}

SEXP quillet_columns_finish(SEXP handle) {
  return run_reading([&] {
    ColumnRead &read = *column_read_of(handle);
    if (read.refused || read.pass != ColumnRead::Pass::done) return R_NilValue;
    return with_r_unwind([&] {
      SEXP out = PROTECT(Rf_allocVector(VECSXP, 1));
      SEXP frame = kept_value(handle);
      if (read.builder.rows() > 0) SET_VECTOR_ELT(out, 0, read.builder.finish(frame));
      set_kept_value(handle, R_NilValue);
      UNPROTECT(1);
      return out;
    });
  });
}

SEXP quillet_columns_close(SEXP handle) {
  return run_reading([&] {
    handle_object<ColumnRead>(handle, column_tag(), "`handle` is not a column read");
    delete_handle_object<ColumnRead>(handle);
    return R_NilValue;
  });
}
