// The frames of a file's records converted batch by batch, joined into the
// frame one conversion of all the records makes. The join is planned first,
// in plain C++ and without allocating in R, from the batches' shapes: each
// column's kinds over the whole file decide its role and type as they decide
// them for one conversion. Then each final column is made by copying the
// batches' columns into it, each batch column dropped once copied, so that
// memory holds the result and at most one column twice. The plan refuses
// joins that copying cannot make exact (a batch's column whose values were
// converted in a way the whole file's column would not have); the caller
// then converts all records at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#define R_NO_REMAP
#include <Rinternals.h>

#include "read/convert/batch_frame.h"
#include "read/convert/read_context.h"

namespace quillet {

class FrameJoin {
 public:
  FrameJoin();
  ~FrameJoin();
  FrameJoin(const FrameJoin &) = delete;
  FrameJoin &operator=(const FrameJoin &) = delete;

  // Plans the join of the frames in the list `parts`, whose shapes are
  // `shapes` (all made, none sparse); false when it cannot be exact.
  // `parts` must stay reachable until build() is done.
  bool plan(SEXP parts, const std::vector<std::unique_ptr<BatchFrame>> &shapes, const NumberOptions &numbers);
  // The joined frame, its "_row" column as row names and flattened as
  // `ctx` asks. Allocates in R: run under with_r_unwind.
  SEXP build(ReadContext &ctx);

  struct Plan;

 private:
  std::unique_ptr<Plan> plan_;
};

}  // namespace quillet
