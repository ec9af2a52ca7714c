// A data frame validated whole before any of it is written, each column
// classified once. Shapes live in pools the writer owns, so that nothing
// the inspection makes is owned by a frame an R error could skip; they refer
// to each other by position in those pools.
#pragma once

#include <cstddef>
#include <cstdint>

#define R_NO_REMAP
#include <Rinternals.h>

#include "write/classify.h"

namespace quillet {

constexpr std::size_t no_shape = static_cast<std::size_t>(-1);

struct ColumnShape {
  SEXP column = R_NilValue;
  bool is_list = false;    // a list that is not a POSIXlt record
  bool is_matrix = false;  // an atomic matrix
  std::int64_t matrix_rows = 0;
  std::int64_t matrix_cols = 0;
  ClassifiedValue classified;   // atomic, POSIXlt and matrix columns
  std::size_t nested = no_shape;  // a data frame column's own shape
  // The member key and its separator as written before every cell, kept in
  // the writer's key text.
  std::size_t key_offset = 0;
  std::size_t key_length = 0;

  bool plain() const { return !is_list && !is_matrix && nested == no_shape; }
};

// Row names to write: character or integer ones, or the automatic 1..n,
// which R stores in a compact form that is read here without expanding it.
struct RowNames {
  SEXP values = R_NilValue;  // STRSXP or INTSXP; R_NilValue when automatic or none
  bool automatic = false;
  bool written = false;
};

struct DataFrameShape {
  SEXP names = R_NilValue;
  std::size_t first_column = 0;  // position of column 0 in the column pool
  std::size_t column_count = 0;
  std::int64_t row_count = 0;
  RowNames row_names;
  // Rows are arrays: in the values layout, and for a data frame without
  // column names (unnamed_as_values), whose columns, in the columns layout,
  // are then an array of arrays too, keyed by nothing.
  bool row_arrays = false;
};

// Whether the cell `i` of a plain column counts as missing in a row object.
bool is_missing_cell(const ClassifiedValue &cv, std::int64_t i);

}  // namespace quillet
