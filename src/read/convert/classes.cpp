#include "read/convert/classes.h"

#include <cstddef>
#include <initializer_list>

namespace quillet {

namespace {

// The character vector of `texts`, made once into `slot`: kept in a plain
// variable, set only once the vector is safe, so that an R error while it
// is made leaves it unset for the next call to make.
SEXP kept_strings(SEXP &slot, std::initializer_list<const char *> texts) {
  if (slot == nullptr) {
    SEXP made = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(texts.size())));
    R_xlen_t i = 0;
    for (const char *text : texts) SET_STRING_ELT(made, i++, Rf_mkChar(text));
    R_PreserveObject(made);
    MARK_NOT_MUTABLE(made);
    UNPROTECT(1);
    slot = made;
  }
  return slot;
}

}  // namespace

SEXP data_frame_class() {
  static SEXP value = nullptr;
  return kept_strings(value, {"data.frame"});
}

SEXP date_time_class() {
  static SEXP value = nullptr;
  return kept_strings(value, {"POSIXct", "POSIXt"});
}

SEXP integer64_class() {
  static SEXP value = nullptr;
  return kept_strings(value, {"integer64"});
}

SEXP utc_time_zone() {
  static SEXP value = nullptr;
  return kept_strings(value, {"UTC"});
}

}  // namespace quillet
