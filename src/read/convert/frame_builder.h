// The data frame of records that come in batches, built straight into its
// final columns: a first pass over all batches gathers the columns and the
// kinds of their values (nothing in R, and nothing of the records kept but
// the keys), which decide every column as one conversion of all the records
// would; then each column is allocated once, at its final length and type,
// and a second pass over the same batches stores each batch at its rows.
// Memory holds the result and one batch's parsed records.
//
// Only frames whose columns are atomic or list columns are built so; records
// that make no frame, or one with data frame columns (whose own frames need
// all their rows at once), are refused, for the caller to convert another way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#define R_NO_REMAP
#include <Rinternals.h>

#include "read/convert/read_context.h"
#include "read/convert/simplify.h"
#include "read/parse/document.h"

namespace quillet {

class FrameBuilder {
 public:
  // `simplify` as for one conversion, its declared column types (if any)
  // outliving the builder.
  explicit FrameBuilder(const Simplify &simplify);

  // First pass: adds one batch's columns and kinds. False when the records
  // make no frame built here; the builder is then of no further use. A
  // first batch with a column of objects alone gives up at once: such a
  // column mostly stays a data frame column, and the caller's other way is
  // then taken before a whole pass is spent.
  bool gather(const std::vector<JsonValue> &records);
  // Ends the first pass, deciding every column; false when the frame is not
  // one built here (too sparse, a data frame column, kinds in conflict).
  bool plan();
  std::size_t rows() const { return rows_; }

  // The frame with every column allocated, its names set: unprotected, for
  // the caller to keep reachable until finish(). Allocates in R: run under
  // with_r_unwind, as fill() and finish().
  SEXP allocate();
  // Second pass: the context for converting the next batch, fresh (its
  // caches point into one batch's records) but sharing the bound on sparse
  // frames with the batches before; owned by the builder.
  ReadContext &next_context();
  // Stores `records`, the next batch, at the next rows, through the
  // context next_context() gave. Throws "JSON file changed while it was
  // read" when the records are not those of the first pass.
  void fill(const std::vector<JsonValue> &records);
  // `frame` once every row is filled, made a data frame as one conversion
  // makes it; throws as fill() when rows are missing.
  SEXP finish(SEXP frame);

 private:
  // Whether a column gathered so far would be a data frame column.
  bool frame_column_seen() const;

  Simplify simplify_;
  ColumnSet columns_;
  // The columns' names, which `columns_.names` views: a batch's keys go
  // with its records.
  std::deque<std::string> names_;
  std::size_t rows_ = 0;
  std::uint64_t members_ = 0;
  bool object_seen_ = false;
  ColumnCounts counts_;
  std::size_t filled_ = 0;
  std::uint64_t sparse_cells_ = 0;
  std::uint64_t operations_ = 0;
  std::unique_ptr<ReadContext> ctx_;
};

}  // namespace quillet
