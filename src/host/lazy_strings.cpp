#include "host/lazy_strings.h"

#include <stdexcept>

#include <R_ext/Altrep.h>

namespace quillet {

// A lazy vector's two slots. The first holds the packed strings, one raw
// vector laid out as
//   [length: uint64] [unmade: uint64] [starts: uint64 x length]
//   [lengths: int32 x length] [bytes]
// where a length of -1 marks NA; the second holds the character vector of
// the elements made so far (R_NilValue until the first access), in which an
// element not yet made is "", and `unmade` counts the elements of it still
// to be made. Once every element is made the packed strings are dropped and
// the second slot is the whole vector.
//
// The packed strings live in R's heap and only the vector refers to them, so
// they go when the vector goes and never before: no order in which
// finalizers run, in a collection or at exit, can leave a vector that a
// finalizer still reaches without its strings (a block of native memory
// freed by a finalizer of its own could not promise that). Being counted by
// R, the blocks of discarded vectors prompt collections as the strings of
// plain ones do; a read then pays its share of them, which in a session
// holding much R data is more than the parse itself.
//
// R calls these methods directly, so they throw no C++ exception and own
// nothing: an R error (memory exhaustion in making a string) leaves them
// without loss.

namespace {

R_altrep_class_t lazy_class;

struct Packed {
  R_xlen_t length;
  std::uint64_t *unmade;
  const std::uint64_t *starts;
  const std::int32_t *lengths;
  const char *bytes;
};

constexpr std::uint64_t header_bytes = 2 * sizeof(std::uint64_t);

std::uint64_t packed_size(std::uint64_t length, std::uint64_t bytes) {
  return header_bytes + length * (sizeof(std::uint64_t) + sizeof(std::int32_t)) + bytes;
}

Packed packed_of(SEXP store) {
  unsigned char *base = RAW(store);
  std::uint64_t length;
  std::memcpy(&length, base, sizeof length);
  Packed p;
  p.length = static_cast<R_xlen_t>(length);
  p.unmade = reinterpret_cast<std::uint64_t *>(base) + 1;
  p.starts = reinterpret_cast<const std::uint64_t *>(base + header_bytes);
  p.lengths = reinterpret_cast<const std::int32_t *>(p.starts + length);
  p.bytes = reinterpret_cast<const char *>(p.lengths + length);
  return p;
}

// The whole vector of a lazy vector whose packed strings are dropped. Only
// a vector with every element made drops them, so this never fails unless
// the vector was damaged; it then fails as an R error, not a crash.
SEXP whole_vector(SEXP x) {
  SEXP made = R_altrep_data2(x);
  if (TYPEOF(made) != STRSXP) Rf_error("lazy character vector without its strings");
  return made;
}

R_xlen_t lazy_length(SEXP x) {
  SEXP store = R_altrep_data1(x);
  if (store == R_NilValue) return XLENGTH(whole_vector(x));
  return packed_of(store).length;
}

// The vector of made elements, allocated on first use, when the elements
// to be made are counted: all but the empty strings, which it already holds.
SEXP made_elements(SEXP x, const Packed &p) {
  SEXP made = R_altrep_data2(x);
  if (made == R_NilValue) {
    made = Rf_allocVector(STRSXP, p.length);
    R_set_altrep_data2(x, made);
    std::uint64_t unmade = 0;
    for (R_xlen_t i = 0; i < p.length; ++i) unmade += p.lengths[i] != 0;
    *p.unmade = unmade;
  }
  return made;
}

SEXP lazy_elt(SEXP x, R_xlen_t i) {
  SEXP store = R_altrep_data1(x);
  if (store == R_NilValue) return STRING_ELT(whole_vector(x), i);
  const Packed p = packed_of(store);
  const std::int32_t length = p.lengths[i];
  if (length == 0) return R_BlankString;
  SEXP made = made_elements(x, p);
  SEXP element = STRING_ELT(made, i);
  if (element != R_BlankString) return element;
  element = length < 0 ? NA_STRING : Rf_mkCharLenCE(p.bytes + p.starts[i], length, CE_UTF8);
  SET_STRING_ELT(made, i, element);
  // The last one made: the packed strings are no longer needed.
  if (--*p.unmade == 0) R_set_altrep_data1(x, R_NilValue);
  return element;
}

// Makes every element and drops the packed strings; returns the whole
// vector.
SEXP materialise(SEXP x) {
  SEXP store = R_altrep_data1(x);
  if (store == R_NilValue) return whole_vector(x);
  const Packed p = packed_of(store);
  SEXP made = made_elements(x, p);
  for (R_xlen_t i = 0; i < p.length; ++i) lazy_elt(x, i);
  R_set_altrep_data1(x, R_NilValue);  // also when every element is empty
  return made;
}

void *lazy_dataptr(SEXP x, Rboolean) { return DATAPTR(materialise(x)); }

const void *lazy_dataptr_or_null(SEXP x) {
  if (R_altrep_data1(x) != R_NilValue) return nullptr;
  return DATAPTR_RO(whole_vector(x));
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
  SEXP store = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(packed_size(n, bytes))));
  unsigned char *base = RAW(store);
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
