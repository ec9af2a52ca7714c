// The frame every .Call routine runs in: any failure below becomes one R error.
#pragma once

#include <cstdio>
#include <exception>
#include <stdexcept>

#define R_NO_REMAP
#include <Rinternals.h>

namespace quillet {

// A user interrupt seen by one of the polls.
class interrupted : public std::runtime_error {
 public:
  interrupted() : std::runtime_error("JSON operation interrupted") {}
};

// Thrown when an R error jumped out of code run under `with_r_unwind`; it
// carries R's continuation so the frame can resume R's unwinding once every
// C++ object between here and there has been destroyed.
struct r_unwind_pending {
  SEXP token;
};

[[noreturn]] void resume_r_unwind(SEXP token);

}  // namespace quillet

// Runs `work` (returning SEXP) and turns any exception into an R error whose
// message is the exception's text. Each routine instantiates its own copy, so
// each has its own message buffer.
template <typename Work>
SEXP run_guarded(Work &&work) {
  static char message[1024];
  SEXP pending = nullptr;
  try {
    return work();
  } catch (const quillet::r_unwind_pending &jump) {
    pending = jump.token;
  } catch (const std::exception &e) {
    std::snprintf(message, sizeof message, "%s", e.what());
  } catch (...) {
    std::snprintf(message, sizeof message, "%s", "unknown C++ error");
  }
  if (pending != nullptr) quillet::resume_r_unwind(pending);
  Rf_error("%s", message);
}
