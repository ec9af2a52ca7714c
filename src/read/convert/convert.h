// Parsed JSON to R values.
//
// A value converts to its R counterpart (null to NULL, scalars to vectors of
// length one, objects to named lists, arrays to lists); an array that the
// switches allow to simplify becomes an atomic vector, a data frame or a
// matrix instead, when its elements fit one (read/convert/simplify.h). Both
// functions allocate in R, so they run under with_r_unwind, with `ctx` owned
// outside.
#pragma once

#include <cstddef>

#define R_NO_REMAP
#include <Rinternals.h>

#include "read/parse/document.h"
#include "read/convert/read_context.h"

namespace quillet {

// `value`, which lies `depth` containers below the root.
SEXP convert_value(ReadContext &ctx, const JsonValue &value, unsigned depth);

// The array of the `n` values at `elements`, which lies `depth` containers
// below the root; the records of a record list are converted as one array.
SEXP convert_array(ReadContext &ctx, const JsonValue *elements, std::size_t n, unsigned depth);

}  // namespace quillet
