#include "host/unwind.h"

namespace quillet {

namespace detail {

SEXP unwind_token() {
  // One continuation serves every call: calls never overlap, and it is
  // preserved for the life of the session.
  static SEXP token = [] {
    SEXP t = R_MakeUnwindCont();
    R_PreserveObject(t);
    return t;
  }();
  return token;
}

void jump_back(void *buffer, Rboolean jump) {
  if (jump) std::longjmp(*static_cast<std::jmp_buf *>(buffer), 1);
}

}  // namespace detail

void resume_r_unwind(SEXP token) { R_ContinueUnwind(token); }

}  // namespace quillet
