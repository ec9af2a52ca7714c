// The simplifications convert_array tries on an array, by the kind of its
// first element (with nested frames, its first element that is not null):
// scalars to an atomic vector, objects to a data frame with one column per
// distinct key, arrays to a matrix or higher array. Each
// checks the whole array before it allocates in R, and returns the
// simplified value, or nullptr when the array does not fit and stays a list.
#pragma once

#include <cstddef>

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

SEXP simplify_atomic(ReadContext &ctx, const JsonValue *elements, std::size_t n);
// `rows` as the frame of an array `depth` containers below the root, or as
// a data frame column of the frame above (`as_column`), which flattens it
// with itself when asked to.
SEXP simplify_records(ReadContext &ctx, FrameRows rows, unsigned depth, bool as_column);
SEXP simplify_nested(ReadContext &ctx, const JsonValue *elements, std::size_t n);

}  // namespace quillet
