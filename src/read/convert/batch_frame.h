// What the conversion of one batch of records learnt about the frame it
// made: for every column at every level, the kinds of its values, how it was
// made, and the counts of rows and members. A whole file read batch by batch
// joins these to decide each column as one conversion of all records would,
// and then copies the batches' columns into the final ones. R-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "read/convert/column_set.h"
#include "read/records/select_columns.h"

namespace quillet {

struct BatchFrame;

struct BatchColumn {
  std::string name;  // copied: the batch's records are freed before the join
  TypeFlags flags;
  ContainerFlags containers;
  ColumnRole role = ColumnRole::atomic;
  ColumnType declared = ColumnType::any;
  std::unique_ptr<BatchFrame> frame;  // a data frame column's own shape
};

struct BatchFrame {
  bool made = false;  // the rows made a frame (not a list or a vector)
  // A frame at some level (or one inside a list cell) was sparse: the bound
  // on sparse frames is shared by a whole conversion, so batches cannot
  // tell what it would have allowed.
  bool sparse = false;
  std::size_t rows = 0;
  std::uint64_t members = 0;
  std::vector<BatchColumn> columns;
};

}  // namespace quillet
