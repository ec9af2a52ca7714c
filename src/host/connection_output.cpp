#include "host/connection_output.h"

#include <algorithm>
#include <cstring>

#include "host/unwind.h"

namespace quillet {

namespace {

// Bytes handed to a binary connection per call.
constexpr std::size_t block_size = 65536;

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

ConnectionOutput::~ConnectionOutput() {
  if (block_ != nullptr) R_ReleaseObject(block_);
}

void ConnectionOutput::write(const char *bytes, std::size_t n) {
  if (mode_ == Mode::binary)
    write_binary(bytes, n);
  else
    write_text(bytes, n);
}

void ConnectionOutput::write_binary(const char *bytes, std::size_t n) {
  while (n > 0) {
    if (block_ == nullptr) {
      // Made under unwind protection: R may fail to find the memory.
      with_r_unwind([&] {
        SEXP block = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(block_size)));
        R_PreserveObject(block);
        block_ = block;
        UNPROTECT(1);
        return R_NilValue;
      });
    }
    const std::size_t taken = std::min(n, block_size - filled_);
    std::memcpy(RAW(block_) + filled_, bytes, taken);
    filled_ += taken;
    bytes += taken;
    n -= taken;
    if (filled_ == block_size) {
      hand_over_block(block_);
      filled_ = 0;
    }
  }
}

void ConnectionOutput::write_text(const char *bytes, std::size_t n) {
  if (partial_.empty() && whole_characters(bytes, n) == n) {
    hand_over_text(bytes, n);
    return;
  }
  std::string block = partial_;
  block.append(bytes, n);
  const std::size_t whole = whole_characters(block.data(), block.size());
  partial_.assign(block, whole, std::string::npos);
  hand_over_text(block.data(), whole);
}

void ConnectionOutput::finish() {
  if (mode_ == Mode::text) {
    const std::string rest = std::move(partial_);
    partial_.clear();
    hand_over_text(rest.data(), rest.size());
    return;
  }
  if (filled_ == 0) return;
  // The last block, shorter than the rest, goes in a vector of its length.
  with_r_unwind([&] {
    SEXP last = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(filled_)));
    std::memcpy(RAW(last), RAW(block_), filled_);
    filled_ = 0;
    hand_over_block(last);
    UNPROTECT(1);
    return R_NilValue;
  });
}

// The write can raise an R error (a connection that fails, an interrupt);
// the writer's state unwinds cleanly past it.
void ConnectionOutput::hand_over_block(SEXP block) {
  with_r_unwind([&] {
    static SEXP write_bin = Rf_install("writeBin");
    SEXP call = PROTECT(Rf_lang3(write_bin, block, connection_));
    Rf_eval(call, R_BaseEnv);
    UNPROTECT(1);
    return R_NilValue;
  });
}

void ConnectionOutput::hand_over_text(const char *bytes, std::size_t n) {
  if (n == 0) return;
  with_r_unwind([&] {
    static SEXP write_lines = Rf_install("writeLines");
    static SEXP sep = Rf_install("sep");
    SEXP text = PROTECT(Rf_ScalarString(Rf_mkCharLenCE(bytes, static_cast<int>(n), CE_UTF8)));
    SEXP nothing = PROTECT(Rf_mkString(""));
    SEXP call = PROTECT(Rf_lang4(write_lines, text, connection_, nothing));
    SET_TAG(CDDDR(call), sep);
    Rf_eval(call, R_BaseEnv);
    UNPROTECT(3);
    return R_NilValue;
  });
}

}  // namespace quillet
