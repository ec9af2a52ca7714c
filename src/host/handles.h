// C++ objects kept across calls of the routines (an output file written in
// batches, a record file read in batches), each owned by an external
// pointer tagged with its kind: deleted when closed, or by the collector,
// and at R's exit, when dropped unclosed.
#pragma once

#include <stdexcept>

#include "host/unwind.h"

namespace quillet {

template <typename T>
void delete_handle_object(SEXP handle) {
  delete static_cast<T *>(R_ExternalPtrAddr(handle));
  R_ClearExternalPtr(handle);
}

// A handle of kind `tag` owning the object `make()` returns, and keeping
// `kept` (an R value the object uses) reachable as long as itself. The
// pointer and its finalizer are made first, so that no R error can strand
// the object; a C++ failure of `make` leaves an empty handle to the
// collector.
template <typename T, typename Make>
SEXP make_handle(SEXP tag, Make &&make, SEXP kept = R_NilValue) {
  SEXP handle = with_r_unwind([&] {
    SEXP made = PROTECT(R_MakeExternalPtr(nullptr, tag, kept));
    R_RegisterCFinalizerEx(made, delete_handle_object<T>, TRUE);
    UNPROTECT(1);
    return made;
  });
  R_SetExternalPtrAddr(handle, make());
  return handle;
}

// The object of a handle of kind `tag`, nullptr once closed; anything that
// is no such handle fails with `not_one`.
template <typename T>
T *handle_object(SEXP handle, SEXP tag, const char *not_one) {
  if (TYPEOF(handle) != EXTPTRSXP || R_ExternalPtrTag(handle) != tag) throw std::invalid_argument(not_one);
  return static_cast<T *>(R_ExternalPtrAddr(handle));
}

}  // namespace quillet
