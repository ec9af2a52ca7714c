// The data frame of records that come in batches, built straight into its
// final columns: a first pass over all batches gathers the columns and the
// kinds of their values (nothing in R, and nothing of the records kept but
// the keys), which decide every column as one conversion of all the records
// would; then each column is allocated once, at its final length and type,
// and a second pass over the same batches stores each batch at its rows.
// Memory holds the result and one batch's parsed records.
//
// A column that holds objects has a builder of its own, one level down,
// gathering and filling its values batch by batch as the frame's, so that
// data frame columns, nested to any depth, are built in place too. Records
// that make no frame are refused, for the caller to convert another way;
// so are frames of sparse data frame columns, whose bound one conversion
// applies in an order the batches cannot follow.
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
  // make no frame built here; the builder is then of no further use.
  bool gather(const std::vector<JsonValue> &records);
  // Ends the first pass, deciding every column; false when the frame is not
  // one built here (too sparse, kinds in conflict).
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
  // The builder of a data frame column's frame, `depth` levels down, whose
  // first `rows` rows (those of the batches before its first object) are
  // empty.
  FrameBuilder(const Simplify &simplify, unsigned depth, std::size_t rows);

  // The frames below the records' own are data frame columns.
  bool as_column() const { return depth_ > 0; }
  bool gather_rows(FrameRows rows, std::uint64_t &operations);
  // Hands each column that has held an object its cells of `rows`, the
  // rows after `rows_before`.
  void gather_below(FrameRows rows, std::size_t rows_before, std::uint64_t &operations);
  // Plans the frames of the data frame columns, once the roles are chosen.
  bool plan_below();
  SEXP allocate_level(ValueCache &cache);
  void fill_rows(ReadContext &ctx, FrameRows rows);
  SEXP finish_level(ReadContext &ctx, SEXP frame);

  Simplify simplify_;
  const unsigned depth_;
  ColumnSet columns_;
  // The columns' names, which `columns_.names` views: a batch's keys go
  // with its records.
  std::deque<std::string> names_;
  // By column, the builder of the frame its objects make, for every column
  // that has held one.
  std::vector<std::unique_ptr<FrameBuilder>> below_;
  std::size_t rows_ = 0;
  std::uint64_t members_ = 0;
  bool object_seen_ = false;
  // A frame below given a value that is no object: its column is a list.
  bool refused_ = false;
  ColumnCounts counts_;
  std::size_t filled_ = 0;
  std::uint64_t sparse_cells_ = 0;
  std::uint64_t operations_ = 0;
  std::unique_ptr<ReadContext> ctx_;
};

}  // namespace quillet
