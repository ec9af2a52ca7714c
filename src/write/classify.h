// How the elements of one R vector are to be written, decided once for the
// whole vector from its class and storage type.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#define R_NO_REMAP
#include <Rinternals.h>

#include "write/options.h"

namespace quillet {

enum class ValueKind : std::uint8_t {
  logical = 0,
  integer = 1,
  real = 2,
  string = 3,
  factor = 4,
  date_text = 5,   // day counts written as "YYYY-MM-DD"
  mongo_date = 6,  // numbers written as {"$date":number}
  integer64 = 7,   // doubles whose bits are 64-bit integers (bit64)
  json_text = 8,   // strings of JSON text written as the JSON they hold
};

// The failure of a value whose storage type the writer cannot write (a
// function, an environment, a complex vector): its text is the plain
// "unsupported R type", the type kept for messages that name it.
class unsupported_type : public std::invalid_argument {
 public:
  explicit unsupported_type(int type) : std::invalid_argument("unsupported R type"), type_(type) {}
  int type() const { return type_; }

 private:
  int type_;
};

// integer64 keeps its NA as the smallest 64-bit integer.
constexpr std::int64_t integer64_na = std::numeric_limits<std::int64_t>::min();
inline std::int64_t integer64_value(double stored) {
  std::int64_t value;
  std::memcpy(&value, &stored, sizeof value);
  return value;
}

struct ClassifiedValue {
  SEXP value = R_NilValue;   // what is encoded: the input, or time_format's result
  ValueKind kind = ValueKind::logical;
  SEXP levels = R_NilValue;  // a factor's levels
  bool scalar = false;       // class "scalar": always unboxed at length one
  bool as_is = false;        // class "AsIs": never unboxed
};

// R objects a classification protected, released when the value is written
// or abandoned, so the count is right on every way out.
class ProtectedObjects {
 public:
  ProtectedObjects() = default;
  ProtectedObjects(const ProtectedObjects &) = delete;
  ProtectedObjects &operator=(const ProtectedObjects &) = delete;
  ~ProtectedObjects() {
    if (count_ != 0) Rf_unprotect(static_cast<int>(count_));
  }
  SEXP protect(SEXP x) {
    Rf_protect(x);
    ++count_;
    return x;
  }

 private:
  unsigned count_ = 0;
};

// The attributes the writer looks at, found in one walk of x's attribute
// list (most values have none, and then nothing is walked).
struct WriterAttributes {
  SEXP dim = R_NilValue;
  SEXP names = R_NilValue;
  SEXP klass = R_NilValue;
};
WriterAttributes read_attributes(SEXP x);

// Whether the class attribute `klass` holds `name`.
bool class_contains(SEXP klass, const char *name);

// Classifies an atomic vector or a POSIXlt record whose class attribute is
// `klass`; date-times are converted by the "time_format" function, whose
// call and result `protected_objects` keeps. Fails with the message of the
// first problem found.
ClassifiedValue classify_value(const WriterOptions &options, SEXP x, SEXP klass,
                               ProtectedObjects &protected_objects);

}  // namespace quillet
