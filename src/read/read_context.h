// What one conversion of parsed JSON to R values carries along: the call's
// simplification switches, the count of work steps between interrupt polls,
// and the storage every step of the conversion reuses (the data frame
// columns and the cache of R values), which convert_root and
// convert_records own for the length of one conversion.
#pragma once

#include <cstdint>

#define R_NO_REMAP
#include <Rinternals.h>

#include "read/column_set.h"
#include "read/value_cache.h"

namespace quillet {

struct ReadContext {
  bool simplify_vector = true;
  bool simplify_data_frame = true;  // already combined with simplify_vector
  bool simplify_matrix = true;      // already combined with simplify_vector
  std::uint64_t operation_count = 0;
  ColumnSet *columns = nullptr;
  ValueCache *cache = nullptr;
};

// The three switches of a reading routine, checked in their fixed order.
ReadContext read_switches(SEXP simplifyVector, SEXP simplifyDataFrame, SEXP simplifyMatrix);

}  // namespace quillet
