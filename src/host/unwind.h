// Running R code that may raise an R error while C++ objects own memory.
#pragma once

#include <csetjmp>
#include <exception>
#include <type_traits>
#include <utility>

#include "host/call_frame.h"

namespace quillet {

namespace detail {
SEXP unwind_token();
void jump_back(void *buffer, Rboolean jump);
}  // namespace detail

// Runs `body` (returning SEXP) under R's unwind protection. An R error inside
// it (memory exhaustion, a failed translation) is turned into
// `r_unwind_pending`, so C++ destructors run before R resumes its unwinding;
// a C++ exception inside it is carried across R's frames and rethrown here.
// Code inside `body` must not keep owning C++ objects in its own frames: an R
// error leaves those frames without running their destructors. Owning state
// belongs to the caller, outside `body`. Calls may nest (a body may call code
// that protects its own R calls, such as utf8_view).
template <typename Body>
SEXP with_r_unwind(Body &&body) {
  struct Call {
    std::remove_reference_t<Body> *body;
    std::exception_ptr failure;
    bool unwinding;
  } call{&body, nullptr, false};
  SEXP token = detail::unwind_token();
  std::jmp_buf buffer;
  if (setjmp(buffer)) throw r_unwind_pending{token};
  SEXP result = R_UnwindProtect(
      [](void *data) -> SEXP {
        Call *c = static_cast<Call *>(data);
        try {
          return (*c->body)();
        } catch (const r_unwind_pending &jump) {
          // An R error left a nested call. The token holds the value R's
          // jump carries (a tryCatch handler's, say), and R stores what this
          // returns in the token: returning that value keeps it for the
          // frame that resumes the jump.
          c->unwinding = true;
          return CAR(jump.token);
        } catch (...) {
          c->failure = std::current_exception();
          return R_NilValue;
        }
      },
      &call, detail::jump_back, &buffer, token);
  if (call.unwinding) throw r_unwind_pending{token};
  SETCAR(token, R_NilValue);
  if (call.failure) std::rethrow_exception(call.failure);
  return result;
}

}  // namespace quillet
