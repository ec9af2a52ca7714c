// Empty arrays among the cells of a list column, given the kind of the
// cells around them.
//
// An empty array converts alone to list(), having no element to say what it
// would hold. In a column whose other cells are all vectors of one kind, or
// all data frames, that list() is most likely an empty instance of the same
// thing, and code that maps over the column (sapply(x$tags, length),
// sapply(x$items, nrow), do.call(rbind, x$items)) expects it to be one, as
// it is from the common JSON packages. The step runs on a finished list
// column, so that every builder of one, in whatever order it fills the
// cells, applies the same rule.
#pragma once

#include <cstdint>

#define R_NO_REMAP
#include <Rinternals.h>

namespace quillet {

// Whether `cell` is what an empty JSON array converts to: a list of no
// elements and no attributes (an empty object has names).
inline bool empty_array_cell(SEXP cell) {
  return TYPEOF(cell) == VECSXP && XLENGTH(cell) == 0 && ATTRIB(cell) == R_NilValue;
}

// Replaces the empty array cells of the list `column` when the column's
// other cells, NULLs aside, all have one kind:
//  - plain atomic vectors (no attributes) all logical, all character, or
//    all numbers: an empty vector of that type (integer when every number
//    cell is integer, else double);
//  - all data frames: a data frame of no rows with the columns of those
//    frames, each named column once in order of first appearance, each an
//    empty column of the type and class of the first one of that name.
// Otherwise (matrices, lists, dates, kinds that differ, or nothing but
// empty cells and NULLs) the column is left as it is. The empty cells then
// share one value, marked not mutable. Allocates in R and polls for
// interrupts through `operation_count`. It scans the whole column, so call
// it only for a column in which an empty cell was seen while filling it.
void type_empty_cells(SEXP column, std::uint64_t &operation_count);

}  // namespace quillet
