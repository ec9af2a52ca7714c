// Placeholder until the text tools land.
#include <stdexcept>

#include "host/call_frame.h"
#include "host/routines.h"

extern "C" SEXP quillet_minify(SEXP) {
  return run_guarded([]() -> SEXP { throw std::logic_error("minify is not built yet"); });
}

extern "C" SEXP quillet_prettify(SEXP, SEXP) {
  return run_guarded([]() -> SEXP { throw std::logic_error("prettify is not built yet"); });
}
