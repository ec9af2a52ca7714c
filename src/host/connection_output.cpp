#include "host/connection_output.h"

#include <cstring>

#include "host/unwind.h"

namespace quillet {

namespace {

// Where the last whole UTF-8 character of `bytes` ends: before a lead byte
// whose continuation bytes have not all come.
std::size_t whole_characters(const char *bytes, std::size_t n) {
  std::size_t back = 0;
  while (back < n && back < 4) {
    const unsigned char c = static_cast<unsigned char>(bytes[n - 1 - back]);
    if ((c & 0xC0) != 0x80) {
      const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return length > back + 1 ? n - 1 - back : n;
    }
    ++back;
  }
  return n;
}

}  // namespace

void ConnectionOutput::write(const char *bytes, std::size_t n) {
  if (mode_ == Mode::binary || (partial_.empty() && whole_characters(bytes, n) == n)) {
    hand_over(bytes, n);
    return;
  }
  std::string block = partial_;
  block.append(bytes, n);
  const std::size_t whole = whole_characters(block.data(), block.size());
  partial_.assign(block, whole, std::string::npos);
  hand_over(block.data(), whole);
}

void ConnectionOutput::finish() {
  if (partial_.empty()) return;
  const std::string rest = std::move(partial_);
  partial_.clear();
  hand_over(rest.data(), rest.size());
}

void ConnectionOutput::hand_over(const char *bytes, std::size_t n) {
  if (n == 0) return;
  // The write can raise an R error (a connection that fails, an
  // interrupt); the writer's state unwinds cleanly past it.
  with_r_unwind([&] {
    SEXP call;
    int kept = 2;
    if (mode_ == Mode::binary) {
      static SEXP write_bin = Rf_install("writeBin");
      SEXP block = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(n)));
      std::memcpy(RAW(block), bytes, n);
      call = PROTECT(Rf_lang3(write_bin, block, connection_));
    } else {
      static SEXP write_lines = Rf_install("writeLines");
      static SEXP sep = Rf_install("sep");
      SEXP text = PROTECT(Rf_ScalarString(Rf_mkCharLenCE(bytes, static_cast<int>(n), CE_UTF8)));
      SEXP nothing = PROTECT(Rf_mkString(""));
      call = PROTECT(Rf_lang4(write_lines, text, connection_, nothing));
      SET_TAG(CDDDR(call), sep);
      kept = 3;
    }
    Rf_eval(call, R_BaseEnv);
    UNPROTECT(kept);
    return R_NilValue;
  });
}

}  // namespace quillet
