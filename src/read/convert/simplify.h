// The simplifications convert_array tries on an array, by the kind of its
// first element: scalars to an atomic vector, objects to a data frame with
// one column per distinct key, arrays to a matrix or higher array. Each
// checks the whole array before it allocates in R, and returns the
// simplified value, or nullptr when the array does not fit and stays a list.
#pragma once

#include <cstddef>

#define R_NO_REMAP
#include <Rinternals.h>

#include "read/parse/document.h"
#include "read/convert/read_context.h"

namespace quillet {

SEXP simplify_atomic(ReadContext &ctx, const JsonValue *elements, std::size_t n);
SEXP simplify_records(ReadContext &ctx, const JsonValue *elements, std::size_t n);
SEXP simplify_nested(ReadContext &ctx, const JsonValue *elements, std::size_t n);

}  // namespace quillet
