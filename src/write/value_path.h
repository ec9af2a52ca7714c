// Where in the value being written a failure happened. The path is gathered
// only on the failure's way out: each container the failure leaves adds its
// step, so a write that succeeds pays nothing for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define R_NO_REMAP
#include <Rinternals.h>

namespace quillet {

enum class PathStepKind : std::uint8_t {
  element,  // an element of an unnamed list, or a record of a batch
  member,   // a member of a named list
  column,   // a column of a data frame
  row,      // a row of a data frame
};

struct PathStep {
  PathStepKind kind;
  SEXP names;          // member and column: the names of the list or data frame
  std::int64_t index;  // 0-based
};

class ValuePath {
 public:
  // Called from the catch handlers of the walk: it never throws, and a step
  // that finds no memory is left out.
  void add(PathStepKind kind, SEXP names, std::int64_t index) noexcept;
  bool empty() const { return steps_.empty(); }
  // The steps as R code that extracts the value from `root`: "x$b[[3]]",
  // a data frame's row after its column, as R indexes a cell; names that
  // are not syntactic are quoted ([["a b"]]), missing and empty ones given
  // by position. Very deep paths keep their first and last steps. The
  // names are read from the value, which must still be reachable.
  std::string text(const char *root) const;

 private:
  std::vector<PathStep> steps_;  // innermost first
};

}  // namespace quillet
