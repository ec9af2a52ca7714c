#include "host/lazy_strings.h"

#include <cstdlib>
#include <new>
#include <stdexcept>

#include <R_ext/Altrep.h>

namespace quillet {

// A lazy vector's two slots. The first holds the packed strings, one block
// of native memory behind an external pointer, laid out as
//   [length: uint64] [starts: uint64 x length] [lengths: int32 x length] [bytes]
// where a length of -1 marks NA; the second holds the character vector of
// the elements made so far (R_NilValue until the first access), in which an
// element not yet made is "". Once every element is made the packed strings
// are released and the second slot is the whole vector.
//
// The block lies outside R's heap on purpose: counted there, it brings R's
// next full collections much closer, which on a large result costs more
// than the strings it saves making. Its finalizer frees it with the vector.
//
// R calls these methods directly, so they throw no C++ exception and own
// nothing: an R error (memory exhaustion in making a string) leaves them
// without loss.

namespace {

R_altrep_class_t lazy_class;

struct Packed {
  R_xlen_t length;
  const std::uint64_t *starts;
  const std::int32_t *lengths;
  const char *bytes;
};

constexpr std::uint64_t header_bytes = sizeof(std::uint64_t);

std::uint64_t packed_size(std::uint64_t length, std::uint64_t bytes) {
  return header_bytes + length * (sizeof(std::uint64_t) + sizeof(std::int32_t)) + bytes;
}

Packed packed_of(SEXP store) {
  const unsigned char *base = static_cast<const unsigned char *>(R_ExternalPtrAddr(store));
  std::uint64_t length;
  std::memcpy(&length, base, sizeof length);
  Packed p;
  p.length = static_cast<R_xlen_t>(length);
  p.starts = reinterpret_cast<const std::uint64_t *>(base + header_bytes);
  p.lengths = reinterpret_cast<const std::int32_t *>(p.starts + length);
  p.bytes = reinterpret_cast<const char *>(p.lengths + length);
  return p;
}

R_xlen_t lazy_length(SEXP x) {
  SEXP store = R_altrep_data1(x);
  if (store == R_NilValue) return XLENGTH(R_altrep_data2(x));
  return packed_of(store).length;
}

// The vector of made elements, allocated on first use.
SEXP made_elements(SEXP x, R_xlen_t length) {
  SEXP made = R_altrep_data2(x);
  if (made == R_NilValue) {
    made = Rf_allocVector(STRSXP, length);
    R_set_altrep_data2(x, made);
  }
  return made;
}

SEXP lazy_elt(SEXP x, R_xlen_t i) {
  SEXP store = R_altrep_data1(x);
  if (store == R_NilValue) return STRING_ELT(R_altrep_data2(x), i);
  const Packed p = packed_of(store);
  SEXP made = made_elements(x, p.length);
  SEXP element = STRING_ELT(made, i);
  if (element != R_BlankString) return element;
  const std::int32_t length = p.lengths[i];
  if (length == 0) return R_BlankString;
  element = length < 0 ? NA_STRING : Rf_mkCharLenCE(p.bytes + p.starts[i], length, CE_UTF8);
  SET_STRING_ELT(made, i, element);
  return element;
}

void release_packed(SEXP store) {
  std::free(R_ExternalPtrAddr(store));
  R_ClearExternalPtr(store);
}

// Makes every element and releases the packed strings; returns the whole
// vector.
SEXP materialise(SEXP x) {
  SEXP store = R_altrep_data1(x);
  if (store == R_NilValue) return R_altrep_data2(x);
  const R_xlen_t length = packed_of(store).length;
  SEXP made = made_elements(x, length);
  for (R_xlen_t i = 0; i < length; ++i) lazy_elt(x, i);
  R_set_altrep_data1(x, R_NilValue);
  release_packed(store);
  return made;
}

void *lazy_dataptr(SEXP x, Rboolean) { return DATAPTR(materialise(x)); }

const void *lazy_dataptr_or_null(SEXP x) {
  if (R_altrep_data1(x) != R_NilValue) return nullptr;
  return DATAPTR_RO(R_altrep_data2(x));
}

void lazy_set_elt(SEXP x, R_xlen_t i, SEXP value) { SET_STRING_ELT(materialise(x), i, value); }

Rboolean lazy_inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
  Rprintf(" quillet lazy strings, %s\n",
          R_altrep_data1(x) == R_NilValue ? "all made" : "made on access");
  return TRUE;
}

}  // namespace

void register_lazy_strings(DllInfo *dll) {
  lazy_class = R_make_altstring_class("quillet_lazy_strings", "quillet", dll);
  R_set_altrep_Length_method(lazy_class, lazy_length);
  R_set_altrep_Inspect_method(lazy_class, lazy_inspect);
  R_set_altvec_Dataptr_method(lazy_class, lazy_dataptr);
  R_set_altvec_Dataptr_or_null_method(lazy_class, lazy_dataptr_or_null);
  R_set_altstring_Elt_method(lazy_class, lazy_elt);
  R_set_altstring_Set_elt_method(lazy_class, lazy_set_elt);
}

bool lazy_strings_enabled() {
  static SEXP option = Rf_install("quillet.lazy_strings");
  SEXP value = Rf_GetOption1(option);
  if (value == R_NilValue) return false;
  if (TYPEOF(value) == LGLSXP && XLENGTH(value) == 1 && LOGICAL(value)[0] != NA_LOGICAL)
    return LOGICAL(value)[0] != 0;
  throw std::invalid_argument("option quillet.lazy_strings must be TRUE or FALSE");
}

SEXP LazyStringsWriter::allocate(R_xlen_t length, std::uint64_t bytes, LazyStringsWriter &writer) {
  const std::uint64_t n = static_cast<std::uint64_t>(length);
  // The pointer and its finalizer first, so that no R error can lose the
  // block once it is allocated.
  SEXP store = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(store, release_packed, TRUE);
  unsigned char *base = static_cast<unsigned char *>(std::malloc(packed_size(n, bytes)));
  if (base == nullptr) {
    UNPROTECT(1);
    throw std::bad_alloc();
  }
  R_SetExternalPtrAddr(store, base);
  std::memcpy(base, &n, sizeof n);
  writer.starts_ = reinterpret_cast<std::uint64_t *>(base + header_bytes);
  writer.lengths_ = reinterpret_cast<std::int32_t *>(writer.starts_ + n);
  writer.bytes_ = reinterpret_cast<char *>(writer.lengths_ + n);
  writer.used_ = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    writer.starts_[i] = 0;
    writer.lengths_[i] = -1;
  }
  SEXP x = R_new_altrep(lazy_class, store, R_NilValue);
  UNPROTECT(1);
  return x;
}

}  // namespace quillet
