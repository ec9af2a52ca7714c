// What one conversion of parsed JSON to R values carries along.
//
// The context holds the call's simplification switches, the count of work
// steps between interrupt polls, and the storage every step of the
// conversion reuses: the data frame columns and the cache of R values. A
// routine owns it in its own frame, outside the body that allocates in R
// under with_r_unwind, so that an R error, which leaves that body by a long
// jump, cannot skip the destructors of that storage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "read/convert/column_set.h"
#include "read/convert/value_cache.h"
#include "read/records/select_columns.h"

namespace quillet {

// The simplification switches of one call.
struct Simplify {
  bool vector = true;
  bool data_frame = true;  // already combined with `vector`
  bool matrix = true;      // already combined with `vector`
  bool lazy_strings = false;  // long character vectors made lazily
  // Records holding arrays and objects still make a data frame, with data
  // frame and list columns, and null records are rows of missing values;
  // otherwise such records stay a list.
  bool nested_frames = false;
  bool flatten = false;         // data frame columns spliced into their parent
  NumberOptions numbers;        // integers beyond R's: as text or integer64
  // Empty arrays among lists or list column cells of one kind become
  // empty values of that kind (empty_cells.h).
  bool typed_empty_cells = false;
  // Objects {"$date": milliseconds or ISO 8601 text} become date-times.
  bool mongo_dates = false;
  // The declared types of the columns of the frame the records at the top
  // make, one a column, their values checked to fit (select_columns);
  // null: every column's type follows its values.
  const ColumnType *column_types = nullptr;
};

struct BatchFrame;

struct ReadContext {
  explicit ReadContext(Simplify switches) : simplify(switches) {}
  ReadContext(const ReadContext &) = delete;
  ReadContext &operator=(const ReadContext &) = delete;

  // The column set of the frame being made `depth` containers below the
  // root. A frame's data frame columns and the cells of its list columns
  // are made while it is being made, always deeper, so each frame in the
  // making has a set of its own.
  ColumnSet &columns(unsigned depth) {
    while (column_sets_.size() <= depth) column_sets_.push_back(std::make_unique<ColumnSet>());
    return *column_sets_[depth];
  }

  const Simplify simplify;
  std::uint64_t operation_count = 0;
  // The cells of the sparse frames made so far, which all share one bound.
  std::uint64_t sparse_cells = 0;
  // Whether any frame was too sparse to be made without the shared bound.
  bool sparse_seen = false;
  // Where the next frame made records its shape (batch_frame.h), when the
  // conversion is one batch of a larger read; taken by that frame.
  BatchFrame *shape = nullptr;
  ValueCache cache;
  std::string text;  // scratch for the names of flattened columns

 private:
  std::vector<std::unique_ptr<ColumnSet>> column_sets_;
};

}  // namespace quillet
