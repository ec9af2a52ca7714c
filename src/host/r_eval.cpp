#include "host/r_eval.h"

#include "host/call_frame.h"

namespace quillet {

namespace {

struct Evaluation {
  SEXP call;
  SEXP result = nullptr;
  bool caught = false;
  bool interrupted = false;
};

SEXP evaluate_in_global(void *data) { return Rf_eval(static_cast<Evaluation *>(data)->call, R_GlobalEnv); }

SEXP note_condition(SEXP condition, void *data) {
  Evaluation *evaluation = static_cast<Evaluation *>(data);
  evaluation->caught = true;
  evaluation->interrupted = Rf_inherits(condition, "interrupt");
  return R_NilValue;
}

// Errors and interrupts are caught by R's tryCatch, which says which it
// was, and end in no message; under R_ToplevelExec, which stands between
// the evaluation and the caller's handlers (no R jump can leave it), any
// other jump ends the evaluation too.
void evaluate_catching(void *data) {
  SEXP classes = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(classes, 0, Rf_mkChar("error"));
  SET_STRING_ELT(classes, 1, Rf_mkChar("interrupt"));
  Evaluation *evaluation = static_cast<Evaluation *>(data);
  evaluation->result = R_tryCatch(evaluate_in_global, data, classes, note_condition, data, nullptr, nullptr);
  UNPROTECT(1);
}

}  // namespace

SEXP evaluate_apart(SEXP call) {
  Evaluation evaluation{call};
  const bool finished = R_ToplevelExec(evaluate_catching, &evaluation);
  if (evaluation.interrupted) throw interrupted();
  return finished && !evaluation.caught ? evaluation.result : nullptr;
}

}  // namespace quillet
