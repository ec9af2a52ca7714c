// R values already made during one conversion, looked up before making them
// again.
//
// JSON repeats keys and small values all the time. One R string per distinct
// text saves R's string cache the work; scalars inside lists share one
// length-one vector per value, as objects with the same keys share one names
// vector, marked not mutable so that R copies them before any change, as it
// does with its own constants. The cache does not protect what it holds:
// everything in it is reachable from the value being built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#define R_NO_REMAP
#include <Rinternals.h>

#include "read/document.h"

namespace quillet {

class ValueCache {
 public:
  // The CHARSXP for `bytes`, as make_r_string makes it.
  SEXP string(std::string_view bytes);
  // The names of an object: shared with the last object of as many members
  // when their keys are the same (records usually are).
  SEXP names(const JsonValue &object);
  SEXP empty_list();
  SEXP scalar_integer(int x);
  SEXP scalar_real(double x);
  SEXP scalar_string(std::string_view bytes);

 private:
  static constexpr std::size_t slots = 256;
  static constexpr std::size_t longest_cached_string = 64;
  struct StringSlot {
    const char *bytes = nullptr;
    std::size_t length = 0;
    SEXP value = nullptr;
  };
  struct ScalarSlot {
    std::uint64_t key = 0;
    SEXP value = nullptr;
  };
  static SEXP share(SEXP x) {
    MARK_NOT_MUTABLE(x);
    return x;
  }
  struct NamesSlot {
    const JsonMember *members = nullptr;
    std::uint32_t size = 0;
    SEXP value = nullptr;
  };
  // Strings are looked up in probes of this many, and when a probe finds
  // too few of them the next `rest_strings` are made without a look.
  static constexpr std::uint32_t probe_strings = 1024;
  static constexpr std::uint32_t rest_strings = 64 * 1024;
  std::uint32_t strings_probed_ = 0;
  std::uint32_t strings_hit_ = 0;
  std::uint32_t strings_resting_ = 0;
  StringSlot strings_[slots];
  NamesSlot names_[slots];
  SEXP empty_list_ = nullptr;
  ScalarSlot integers_[slots];
  ScalarSlot reals_[slots];
  ScalarSlot string_scalars_[slots];
};

}  // namespace quillet
