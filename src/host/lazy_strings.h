// Character vectors whose R strings are made only when R asks for them.
//
// Making one CHARSXP per string (R's global string cache) is most of the
// cost of reading string-heavy JSON. A lazy vector instead holds the decoded
// bytes of its strings, packed in one raw vector of its own, and makes an
// element's CHARSXP on its first access, keeping it for later ones; the
// packed copy is dropped once every element is made. It holds only this
// vector's strings: neither the document nor the input text stays alive
// with it. Every string was checked when it was stored, so making it can
// fail only for want of memory.
//
// To R the vector is an ordinary character vector: anything that needs its
// data pointer (or changes an element) first makes every element and drops
// the packed copy; it is duplicated and serialised as a plain vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#define R_NO_REMAP
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

namespace quillet {

// Registers the vector class with R; called once, when the library loads.
void register_lazy_strings(DllInfo *dll);

// Whether the reading routines make lazy vectors: options(quillet.lazy_strings
// = TRUE/FALSE), FALSE when unset; any other value fails with
// "option quillet.lazy_strings must be TRUE or FALSE".
bool lazy_strings_enabled();

// Fills the packed strings of a lazy vector before R sees its elements, in
// any order; elements never stored are NA.
class LazyStringsWriter {
 public:
  LazyStringsWriter() = default;
  // A lazy vector of `length` elements with room for `bytes` bytes of
  // strings in all; unprotected. The writer fills it until the vector is
  // collected.
  static SEXP allocate(R_xlen_t length, std::uint64_t bytes, LazyStringsWriter &writer);

  // Element `i` holds `text`, which make_r_string accepts (the caller checks).
  void store(R_xlen_t i, std::string_view text) {
    starts_[i] = used_;
    lengths_[i] = static_cast<std::int32_t>(text.size());
    if (!text.empty()) std::memcpy(bytes_ + used_, text.data(), text.size());
    used_ += text.size();
  }

 private:
  std::uint64_t *starts_ = nullptr;
  std::int32_t *lengths_ = nullptr;
  char *bytes_ = nullptr;
  std::uint64_t used_ = 0;
};

}  // namespace quillet
