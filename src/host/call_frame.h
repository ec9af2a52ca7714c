// The frame every .Call routine runs in: any failure below becomes one R error.
#pragma once

#include <cstdio>
#include <exception>
#include <new>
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

// C++ memory exhaustion told as such rather than as "std::bad_alloc". It
// holds a literal, since making a string needs memory.
class out_of_memory : public std::exception {
 public:
  explicit out_of_memory(const char *message) : message_(message) {}
  const char *what() const noexcept override { return message_; }

 private:
  const char *message_;
};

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

// run_guarded, reporting exhausted C++ memory as `out_of_memory_message`.
template <typename Work>
SEXP run_guarded(const char *out_of_memory_message, Work &&work) {
  return run_guarded([&]() -> SEXP {
    try {
      return work();
    } catch (const std::bad_alloc &) {
      throw quillet::out_of_memory(out_of_memory_message);
    }
  });
}
