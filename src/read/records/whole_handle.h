// What the two whole reads of a record file share at their routines' edge
// (whole_read.cpp, which joins the frames of batches, and column_read.cpp,
// which fills the final columns in two passes): the arguments of their
// opening routines, checked in one order, and the handle's kept list, which
// holds the path (to diagnose a syntax error in) and the R value the read
// builds (the batches' frames, or the frame being filled).
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

#include <cstddef>
#include <utility>

#include "host/handles.h"
#include "host/unwind.h"
#include "read/convert/read_context.h"
#include "read/diagnose_input.h"
#include "read/records/select_columns.h"

namespace quillet {

// The arguments of a whole read's opening routine: the path, the records
// to pass over and to take, and the reading options.
struct WholeReadRequest {
  const char *file_name = nullptr;
  Simplify simplify;
  ColumnSelection selection;
  std::size_t skip = 0;
  std::size_t wanted = 0;
  unsigned threads = 1;
};

WholeReadRequest require_whole_read(SEXP path, SEXP skip, SEXP n_max, SEXP options);

enum KeptSlot : R_xlen_t { kept_path_slot, kept_value_slot, kept_slots };

inline SEXP kept_path(SEXP handle) { return VECTOR_ELT(R_ExternalPtrProtected(handle), kept_path_slot); }
// NULL until the read sets it.
inline SEXP kept_value(SEXP handle) { return VECTOR_ELT(R_ExternalPtrProtected(handle), kept_value_slot); }
inline void set_kept_value(SEXP handle, SEXP value) {
  SET_VECTOR_ELT(R_ExternalPtrProtected(handle), kept_value_slot, value);
}

// A handle of kind `tag` owning the read that `make()` returns for the file
// at `path` (`file_name` in the native encoding), whose failure to open is
// told with its reason; its kept list is made first, so that no R error can
// strand the read.
template <class Read, class Make>
SEXP make_whole_handle(SEXP tag, SEXP path, const char *file_name, Make &&make) {
  SEXP kept = PROTECT(with_r_unwind([&] {
    SEXP list = Rf_allocVector(VECSXP, kept_slots);
    SET_VECTOR_ELT(list, kept_path_slot, path);
    return list;
  }));
  SEXP handle = make_handle<Read>(tag, [&] { return opened_with_reason(file_name, std::forward<Make>(make)); }, kept);
  UNPROTECT(1);
  return handle;
}

}  // namespace quillet
