// The simplifications convert_array tries on an array, by the kind of its
// first element (with nested frames, its first element that is not null):
// scalars to an atomic vector, objects to a data frame with one column per
// distinct key, arrays to a matrix or higher array. Each
// checks the whole array before it allocates in R, and returns the
// simplified value, or nullptr when the array does not fit and stays a list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#define R_NO_REMAP
#include <Rinternals.h>

#include "read/parse/document.h"
#include "read/convert/read_context.h"

namespace quillet {

// The records a frame is made of: the elements of an array, or the values
// of one data frame column of the frame above, with null where a record
// lacks the key.
struct FrameRows {
  const JsonValue *elements;
  const JsonValue *const *cells;
  std::size_t count;
  const JsonValue *at(std::size_t r) const { return cells != nullptr ? cells[r] : elements + r; }
};

// The vector type of a column of records' values of the kinds in `f`, when
// integers may mix with doubles and anything with nulls; NILSXP when the
// kinds conflict.
SEXPTYPE column_type(const TypeFlags &f);
// How a column of nested values is made, from what its values hold.
ColumnRole column_role(const TypeFlags &scalars, const ContainerFlags &containers);
// A column whose type was declared: its role and vector type as declared,
// and its numbers (`flags`) kept as R's numbers of that type.
void declare_type(ColumnType type, TypeFlags &flags, SEXPTYPE &vector_type, ColumnRole &role);

// Whether a frame of `rows` by `columns` with `members` values is made
// whatever its size: it holds a member in enough of its cells.
bool dense_frame(std::uint64_t rows, std::uint64_t columns, std::uint64_t members);

// Whether a frame of `rows` by `columns` with `members` values is refused as
// too sparse (counting its cells against the bound the sparse frames of one
// conversion share, in `ctx`).
bool too_sparse(ReadContext &ctx, std::uint64_t rows, std::uint64_t columns, std::uint64_t members);

// The steps of making a frame, shared by the frame of one array and the one
// built from batches of records (frame_builder.h).
//
// The first pass over `rows`: adds their keys, as columns in the order they
// first appear, the kinds of their values and the column of every member
// (to `columns.member_columns`) to what `columns` holds already. False when
// they make no frame: a record that is no object (nor null with nested
// frames), or a value no atomic column holds without nested frames. With
// `dates`, {"$date": ...} objects count as date-times.
bool gather_columns(ColumnSet &columns, FrameRows rows, bool nested, bool dates, std::uint64_t &operations);
// The atomic, frame and list columns chosen.
struct ColumnCounts {
  std::size_t frames = 0;
  std::size_t lists = 0;
};
// Each gathered column's role and vector type, as its kinds or `declared`
// (one a column, or null) decide; false when the kinds of a column conflict
// and only nested frames would make it a list column.
bool choose_roles(ColumnSet &columns, bool nested, const ColumnType *declared, ColumnCounts &counts);
// The second pass: every member of `rows` to its row of its column (found by
// the first pass, in `columns.member_columns`), row r at `offset + r` of the
// allocated columns; keys a record lacks keep their missing values. A list
// column's values are converted here, each at the depth of a record's
// member; a data frame column's are only gathered into `frame_cells`, by
// their row among `rows`.
// `atomic_only` (no frame or list column) stores without asking each
// column's role.
void fill_columns(ReadContext &ctx, FrameRows rows, ColumnSet &columns, unsigned depth, bool atomic_only,
                  std::size_t offset);
// The position of the column named "_row", or ncol.
std::size_t row_names_column(const ColumnSet &columns);

SEXP simplify_atomic(ReadContext &ctx, const JsonValue *elements, std::size_t n);
// `rows` as the frame of an array `depth` containers below the root, or as
// a data frame column of the frame above (`as_column`), which flattens it
// with itself when asked to.
SEXP simplify_records(ReadContext &ctx, FrameRows rows, unsigned depth, bool as_column);
// The last steps of making a frame, shared with the join of frames made in
// parts: `frame` (its columns and names set) gets its "_row" column
// (`row_column`, or ncol) as row names when it can be, is flattened when
// asked and it holds data frame columns (at the top), and becomes a data
// frame of `nrow` rows. A frame not `whole` (a batch's part of a larger
// one) keeps its "_row" column and is not flattened.
SEXP finish_frame(ReadContext &ctx, SEXP frame, std::size_t row_column, const std::vector<ColumnRole> &roles,
                  bool frame_columns, bool as_column, std::size_t nrow, bool whole);
SEXP simplify_nested(ReadContext &ctx, const JsonValue *elements, std::size_t n);

}  // namespace quillet
