// Evaluating R code from C++, telling a user interrupt from an error.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

namespace quillet {

// Evaluates `call` in R's global environment, out of reach of the caller's
// condition handlers and without printing R's error message. Returns the
// result, or nullptr when the evaluation raised an R error (or ended by any
// other jump); throws `interrupted` when the user interrupted it. The
// result is not protected.
SEXP evaluate_apart(SEXP call);

}  // namespace quillet
