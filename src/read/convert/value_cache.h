// R values already made during one conversion, looked up before making them
// again.
//
// JSON repeats keys and small values all the time. One R string per distinct
// text saves R's string cache the work; scalars inside lists share one
// length-one vector per value, as objects with the same keys share one names
// vector, and small objects of scalars with the same members share one named
// list, all marked not mutable so that R copies them before any change, as
// it does with its own constants. The cache does not protect what it holds:
// everything in it is reachable from the value being built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#define R_NO_REMAP
#include <Rinternals.h>

#include "host/r_strings.h"
#include "read/parse/document.h"

namespace quillet {

class ValueCache {
 public:
  // The CHARSXP for `bytes`, as make_r_string makes it.
  SEXP string(std::string_view bytes) { return string(bytes, false); }
  // The CHARSXP for a string of the document (a key or a value).
  SEXP string(const JsonValue &text) { return string(text.string(), text.truth); }
  // The names of an object: shared with the last object of as many members
  // when their keys are the same (records usually are).
  SEXP names(const JsonValue &object);
  SEXP empty_list();
  // The named list made earlier for an object with the same members, when
  // `object` is one the cache takes (at most eight members, each a scalar
  // or an empty array) and one was made; otherwise nullptr, and `slot` says
  // where to remember the list made for it (no_slot: nowhere).
  static constexpr std::size_t no_slot = ~std::size_t{0};
  SEXP shared_object(const JsonValue &object, std::size_t &slot);
  // Remembers `list`, just made for `object`, in `slot`; returns it.
  SEXP remember_object(std::size_t slot, const JsonValue &object, SEXP list);
  SEXP scalar_integer(int x);
  SEXP scalar_real(double x);
  SEXP scalar_string(const JsonValue &text);

 private:
  SEXP string(std::string_view bytes, bool zero_free);
  static SEXP make(std::string_view bytes, bool zero_free) {
    return zero_free ? make_r_string_zero_free(bytes) : make_r_string(bytes);
  }
  static constexpr std::size_t slots = 256;
  // A string's full hash is kept beside it: most strings that meet in a
  // slot differ (ids, hashes and timestamps of one length), and telling
  // them apart by their bytes would read the kept string's, far back in the
  // text and long out of cache.
  struct StringSlot {
    std::uint64_t hash = 0;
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
  struct ObjectSlot {
    const JsonValue *object = nullptr;
    SEXP value = nullptr;
  };
  // Lookups that hardly ever hit are given up for a while: each kind of
  // value is looked up in probes of `probe` lookups, and when a probe finds
  // fewer than one in sixteen the next `rest` are made without a look.
  struct Probe {
    std::uint32_t probed = 0;
    std::uint32_t hit = 0;
    std::uint32_t resting = 0;
    // Whether to look this time.
    bool look(std::uint32_t probe, std::uint32_t rest) {
      if (resting != 0) {
        --resting;
        return false;
      }
      if (++probed == probe) {
        if (hit < probe / 16) resting = rest;
        probed = 0;
        hit = 0;
      }
      return true;
    }
  };
  static constexpr std::uint32_t probe_strings = 1024;
  static constexpr std::uint32_t rest_strings = 64 * 1024;
  static constexpr std::uint32_t probe_objects = 256;
  static constexpr std::uint32_t rest_objects = 16 * 1024;
  static constexpr std::uint32_t largest_cached_object = 8;
  Probe string_probe_;
  Probe object_probe_;
  ObjectSlot objects_[slots];
  StringSlot strings_[slots];
  NamesSlot names_[slots];
  SEXP empty_list_ = nullptr;
  ScalarSlot integers_[slots];
  ScalarSlot reals_[slots];
  ScalarSlot string_scalars_[slots];
};

}  // namespace quillet
