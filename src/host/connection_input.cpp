#include "host/connection_input.h"

#include <algorithm>
#include <cstring>

#include "host/unwind.h"

namespace quillet {

namespace {

// The lines readLines() is asked for at a time: few R calls, and a block
// of text near the size of the window's reads.
constexpr int lines_per_call = 4096;

}  // namespace

// Every R call here can raise an R error (a connection that fails, an
// interrupt, a line that cannot be translated); the reader's state unwinds
// cleanly past it.
ConnectionInput::Mode ConnectionInput::mode() {
  if (mode_ != Mode::unknown) return mode_;
  with_r_unwind([&] {
    static SEXP summary = Rf_install("summary");
    SEXP call = PROTECT(Rf_lang2(summary, connection_));
    SEXP about = PROTECT(Rf_eval(call, R_BaseEnv));
    SEXP names = Rf_getAttrib(about, R_NamesSymbol);
    mode_ = Mode::binary;
    for (R_xlen_t i = 0; TYPEOF(about) == VECSXP && i < XLENGTH(about); ++i) {
      SEXP value = VECTOR_ELT(about, i);
      if (std::strcmp(CHAR(STRING_ELT(names, i)), "text") == 0 && TYPEOF(value) == STRSXP && XLENGTH(value) == 1 &&
          std::strcmp(CHAR(STRING_ELT(value, 0)), "text") == 0)
        mode_ = Mode::text;
    }
    UNPROTECT(2);
    return R_NilValue;
  });
  return mode_;
}

std::size_t ConnectionInput::read(Byte *into, std::size_t n) {
  if (at_end_) return 0;
  return mode() == Mode::text ? read_lines(into, n) : read_bytes(into, n);
}

std::size_t ConnectionInput::read_bytes(Byte *into, std::size_t n) {
  std::size_t got = 0;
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

std::size_t ConnectionInput::read_lines(Byte *into, std::size_t n) {
  if (delivered_ == lines_.size()) {
    lines_.clear();
    delivered_ = 0;
    with_r_unwind([&] {
      static SEXP read_lines = Rf_install("readLines");
      SEXP count = PROTECT(Rf_ScalarInteger(lines_per_call));
      SEXP no = PROTECT(Rf_ScalarLogical(FALSE));
      SEXP call = PROTECT(Rf_lang4(read_lines, connection_, count, no));
      SET_TAG(CDR(CDR(CDR(call))), Rf_install("warn"));
      SEXP lines = PROTECT(Rf_eval(call, R_BaseEnv));
      for (R_xlen_t i = 0; i < XLENGTH(lines); ++i) {
        lines_ += Rf_translateCharUTF8(STRING_ELT(lines, i));
        lines_ += '\n';
      }
      UNPROTECT(4);
      return R_NilValue;
    });
    if (lines_.empty()) {
      at_end_ = true;
      return 0;
    }
  }
  const std::size_t got = std::min(n, lines_.size() - delivered_);
  std::memcpy(into, lines_.data() + delivered_, got);
  delivered_ += got;
  return got;
}

}  // namespace quillet
