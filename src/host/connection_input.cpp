#include "host/connection_input.h"

#include <cstring>

#include "host/unwind.h"

namespace quillet {

std::size_t ConnectionInput::read(Byte *into, std::size_t n) {
  if (at_end_) return 0;
  std::size_t got = 0;
  // readBin can raise an R error (a connection that fails, an interrupt);
  // the reader's state unwinds cleanly past it.
  with_r_unwind([&] {
    static SEXP read_bin = Rf_install("readBin");
    SEXP what = PROTECT(Rf_mkString("raw"));
    SEXP count = PROTECT(Rf_ScalarReal(static_cast<double>(n)));
    SEXP call = PROTECT(Rf_lang4(read_bin, connection_, what, count));
    SEXP bytes = PROTECT(Rf_eval(call, R_BaseEnv));
    got = static_cast<std::size_t>(XLENGTH(bytes));
    if (got > n) got = n;
    std::memcpy(into, RAW(bytes), got);
    UNPROTECT(4);
    return R_NilValue;
  });
  // A connection that blocks gives nothing only at its end.
  at_end_ = got == 0;
  return got;
}

}  // namespace quillet
