// JSON scalars into atomic R vectors: which vector type a set of scalars
// needs, and the vector being filled with them.
//
// Every simplification (a plain array to a vector, records to data frame
// columns, nested arrays to a matrix) first collects the kinds of the
// scalars it would store in TypeFlags, allocating nothing in R, and gives up
// when they do not fit one type; only then does it allocate the AtomicTarget
// it fills.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#define R_NO_REMAP
#include <Rinternals.h>

#include "host/lazy_strings.h"
#include "host/r_strings.h"
#include "read/parse/document.h"
#include "read/convert/mongo_date.h"
#include "read/convert/value_cache.h"

namespace quillet {

// The call's switches for the numbers R's own vector types do not hold
// exactly.
struct NumberOptions {
  bool bigint_as_char = false;  // integers beyond 2^53 kept as their digits
  bool integer64 = false;       // 64-bit integers beyond R's as bit64's integer64
};

// How the numbers of one vector are kept: as R's integers and doubles, as
// their text, or as integer64 (doubles holding the bits of 64-bit integers,
// of class "integer64").
enum class NumberStorage : std::uint8_t { native, text, integer64 };

// bit64's NA: the smallest 64-bit integer.
constexpr std::int64_t integer64_na = std::numeric_limits<std::int64_t>::min();

// Which kinds of scalar a set of JSON values holds.
struct TypeFlags {
  bool logical = false;
  bool integer = false;
  bool real = false;
  bool string = false;
  bool beyond_double = false;  // an integer that no double holds exactly
  // An integer beyond R's integers that an integer64 holds.
  bool wide_integer = false;
  // A number no integer64 holds: one with a fraction, one beyond 64 bits,
  // or -2^63, which is bit64's NA.
  bool not_integer64 = false;
  // The column's type was declared: its numbers are R's, whatever they are.
  bool declared = false;
  bool date = false;       // a date-time object (mongo_date.h), where they are read
  bool date_text = false;  // one written as text
  std::uint64_t string_bytes = 0;  // of all the strings

  // Adds one value; false for an array or object, which no atomic vector
  // can hold.
  bool add(const JsonValue &value) {
    switch (value.kind) {
      case JsonKind::null: return true;
      case JsonKind::integer:
        if (fits_r_integer(value.integer)) {
          integer = true;
        } else {
          real = true;
          (value.integer == integer64_na ? not_integer64 : wide_integer) = true;
          beyond_double |= !fits_double_exactly(value.integer);
        }
        return true;
      case JsonKind::real:
        real = true;
        not_integer64 = true;
        return true;
      case JsonKind::string:
        string = true;
        string_bytes += value.size;
        return true;
      case JsonKind::boolean: logical = true; return true;
      case JsonKind::big_integer:
        real = true;
        beyond_double = true;
        not_integer64 = true;
        return true;
      default: return false;
    }
  }
  // Adds an object that is a date-time; false for any other value.
  bool add_date(const JsonValue &value) {
    if (!is_mongo_date(value)) return false;
    date = true;
    date_text |= mongo_date_is_text(value);
    return true;
  }

  // Adds the kinds `other` saw, as if its values had been added.
  void join(const TypeFlags &other) {
    logical |= other.logical;
    integer |= other.integer;
    real |= other.real;
    string |= other.string;
    beyond_double |= other.beyond_double;
    wide_integer |= other.wide_integer;
    not_integer64 |= other.not_integer64;
    declared |= other.declared;
    date |= other.date;
    date_text |= other.date_text;
    string_bytes += other.string_bytes;
  }

  // The vector type for atomic vectors and arrays, or NILSXP when the kinds
  // do not mix or every value was null.
  SEXPTYPE vector_type() const;

  // How the numbers of a vector of these values are kept. integer64 takes
  // the integers beyond R's when every number fits one; `bigint_as_char`
  // then takes numbers among which an integer lies beyond 2^53. Only
  // numbers (and nulls) are ever kept other than natively.
  NumberStorage number_storage(const NumberOptions &options) const {
    if (declared || logical || string || date) return NumberStorage::native;
    if (options.integer64 && wide_integer && !not_integer64) return NumberStorage::integer64;
    if (options.bigint_as_char && beyond_double) return NumberStorage::text;
    return NumberStorage::native;
  }

  bool any_scalar() const { return logical || integer || real || string || date; }

  // R integers exclude -2147483648, which is NA_integer_.
  static bool fits_r_integer(std::int64_t x) { return x >= -2147483647 && x <= 2147483647; }
  // Every integer of magnitude up to 2^53 is a double.
  static bool fits_double_exactly(std::int64_t x) {
    return x >= -(std::int64_t{1} << 53) && x <= (std::int64_t{1} << 53);
  }
};

// A double holding the bits of `x`, as integer64 stores it.
inline double integer64_bits(std::int64_t x) {
  double bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Gives `vector` (protected by the caller) bit64's class "integer64".
void set_integer64_class(SEXP vector);

// The CHARSXP of a number's text: an integer's digits (a big integer's as
// written), a double's shortest text that reads back as it.
SEXP number_text(const JsonValue &number);

// Makes the double vector `vector` a date-time one (POSIXct) when `flags`
// saw date-times: in UTC when any was written as text, as text gives the
// time in UTC; otherwise without a time zone, shown in the session's.
void mark_date_times(SEXP vector, const TypeFlags &flags);

// An atomic R vector being filled with JSON scalars: allocated at its final
// length and pre-filled with missing values, its data pointer taken once.
// A long character vector is made lazy when the call allows it
// (host/lazy_strings.h): its strings are then copied, not made in R.
struct AtomicTarget {
  SEXP vector = nullptr;  // unprotected: the caller protects or stores it
  SEXPTYPE type = NILSXP;
  void *data = nullptr;  // the numbers or logicals; unused for strings
  bool integer64 = false;  // a REALSXP holding integer64's bits
  bool lazy = false;
  LazyStringsWriter lazy_strings;

  // A vector for values of the kinds in `flags`, of `type`, or of their
  // number storage under `numbers` (character for text, an integer64
  // vector), a date-time one for date-times (mark_date_times); lazy when
  // `lazy_strings` allows it and a character vector of strings is long
  // enough to gain from it.
  static AtomicTarget allocate(SEXPTYPE type, R_xlen_t length, const TypeFlags &flags,
                               bool lazy_strings, const NumberOptions &numbers);

  // Stores one scalar of a kind the type admits, or a date-time object;
  // null keeps the missing value. Strings come from `cache`, or are checked
  // and copied when lazy; numbers bound for a character vector are stored
  // as their text.
  __attribute__((always_inline)) void store(ValueCache &cache, R_xlen_t i, const JsonValue &value) {
    switch (value.kind) {
      case JsonKind::integer:
        if (type == INTSXP)
          static_cast<int *>(data)[i] = static_cast<int>(value.integer);
        else if (__builtin_expect(type == REALSXP, 1))
          static_cast<double *>(data)[i] =
              integer64 ? integer64_bits(value.integer) : static_cast<double>(value.integer);
        else
          store_number_text(i, value);
        break;
      case JsonKind::real:
        if (__builtin_expect(type == REALSXP, 1))
          static_cast<double *>(data)[i] = value.real;
        else
          store_number_text(i, value);
        break;
      case JsonKind::big_integer:
        if (__builtin_expect(type == REALSXP, 1))
          static_cast<double *>(data)[i] = big_integer_value(value);
        else
          store_number_text(i, value);
        break;
      case JsonKind::object: static_cast<double *>(data)[i] = mongo_date_seconds(value); break;
      case JsonKind::boolean: static_cast<int *>(data)[i] = value.truth; break;
      case JsonKind::string:
        if (lazy) {
          require_r_string(value.string());
          lazy_strings.store(i, value.string());
        } else {
          SET_STRING_ELT(vector, i, cache.string(value));
        }
        break;
      default: break;
    }
  }

  // The rare stores, kept out of line so that the common ones inline.
  void store_number_text(R_xlen_t i, const JsonValue &number);
};

}  // namespace quillet
