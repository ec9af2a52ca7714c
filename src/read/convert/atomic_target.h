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

#define R_NO_REMAP
#include <Rinternals.h>

#include "host/lazy_strings.h"
#include "host/r_strings.h"
#include "read/parse/document.h"
#include "read/convert/mongo_date.h"
#include "read/convert/value_cache.h"

namespace quillet {

// Which kinds of scalar a set of JSON values holds.
struct TypeFlags {
  bool logical = false;
  bool integer = false;
  bool real = false;
  bool string = false;
  bool beyond_double = false;  // an integer that no double holds exactly
  bool date = false;       // a date-time object (mongo_date.h), where they are read
  bool date_text = false;  // one written as text
  std::uint64_t string_bytes = 0;  // of all the strings

  // Adds one value; false for an array or object, which no atomic vector
  // can hold.
  bool add(const JsonValue &value) {
    switch (value.kind) {
      case JsonKind::null: return true;
      case JsonKind::integer:
        (fits_r_integer(value.integer) ? integer : real) = true;
        beyond_double |= !fits_double_exactly(value.integer);
        return true;
      case JsonKind::real: real = true; return true;
      case JsonKind::string:
        string = true;
        string_bytes += value.size;
        return true;
      case JsonKind::boolean: logical = true; return true;
      case JsonKind::big_integer:
        real = true;
        beyond_double = true;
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

  // The vector type for atomic vectors and arrays, or NILSXP when the kinds
  // do not mix or every value was null.
  SEXPTYPE vector_type() const;

  // Whether numbers are to be stored as their text: with `bigint_as_char`,
  // numbers among which an integer lies beyond 2^53 (and no other kind).
  bool numbers_as_text(bool bigint_as_char) const {
    return bigint_as_char && beyond_double && !logical && !string && !date;
  }

  bool any_scalar() const { return logical || integer || real || string || date; }

  // R integers exclude -2147483648, which is NA_integer_.
  static bool fits_r_integer(std::int64_t x) { return x >= -2147483647 && x <= 2147483647; }
  // Every integer of magnitude up to 2^53 is a double.
  static bool fits_double_exactly(std::int64_t x) {
    return x >= -(std::int64_t{1} << 53) && x <= (std::int64_t{1} << 53);
  }
};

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
  bool lazy = false;
  LazyStringsWriter lazy_strings;

  // A vector for values of the kinds in `flags`, of `type`, or character
  // when its numbers are to be stored as text (`bigint_as_char`), a
  // date-time one for date-times (mark_date_times); lazy when
  // `lazy_strings` allows it and a character vector of strings is long
  // enough to gain from it.
  static AtomicTarget allocate(SEXPTYPE type, R_xlen_t length, const TypeFlags &flags,
                               bool lazy_strings, bool bigint_as_char = false);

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
          static_cast<double *>(data)[i] = static_cast<double>(value.integer);
        else
          store_number_text(i, value);
        break;
      case JsonKind::real:
        if (__builtin_expect(type == REALSXP, 1))
          static_cast<double *>(data)[i] = value.real;
        else
          store_number_text(i, value);
        break;
      case JsonKind::big_integer: store_big_integer(i, value); break;
      case JsonKind::object: static_cast<double *>(data)[i] = mongo_date_seconds(value); break;
      case JsonKind::boolean: static_cast<int *>(data)[i] = value.truth; break;
      case JsonKind::string:
        if (lazy) {
          require_r_string(value.string());
          lazy_strings.store(i, value.string());
        } else {
          SET_STRING_ELT(vector, i, cache.string(value.string()));
        }
        break;
      default: break;
    }
  }

  // The rare stores, kept out of line so that the common ones inline.
  void store_number_text(R_xlen_t i, const JsonValue &number);
  void store_big_integer(R_xlen_t i, const JsonValue &number);
};

}  // namespace quillet
