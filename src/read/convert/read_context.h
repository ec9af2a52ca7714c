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

#include "read/convert/column_set.h"
#include "read/convert/value_cache.h"

namespace quillet {

// The simplification switches of one call.
struct Simplify {
  bool vector = true;
  bool data_frame = true;  // already combined with `vector`
  bool matrix = true;      // already combined with `vector`
  bool lazy_strings = false;  // long character vectors made lazily
};

struct ReadContext {
  explicit ReadContext(Simplify switches) : simplify(switches) {}
  ReadContext(const ReadContext &) = delete;
  ReadContext &operator=(const ReadContext &) = delete;

  const Simplify simplify;
  std::uint64_t operation_count = 0;
  ColumnSet columns;
  ValueCache cache;
};

}  // namespace quillet
