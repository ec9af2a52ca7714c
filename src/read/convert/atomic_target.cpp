#include "read/convert/atomic_target.h"

#include <charconv>

#include "write/number_format.h"

namespace quillet {

namespace {
// Below this length a character vector is made plain (see bench/lazy_strings.R).
constexpr R_xlen_t lazy_strings_from = 1024;
}  // namespace

SEXPTYPE TypeFlags::vector_type() const {
  if (date) return (logical || integer || real || string) ? NILSXP : REALSXP;
  if (logical) return (integer || real || string) ? NILSXP : LGLSXP;
  if (string) return (integer || real) ? NILSXP : STRSXP;
  if (integer) return real ? REALSXP : INTSXP;
  return real ? REALSXP : NILSXP;
}

SEXP number_text(const JsonValue &number) {
  if (number.kind == JsonKind::big_integer) return make_r_string(number.string());
  char text[number_text_capacity];
  std::size_t length;
  if (number.kind == JsonKind::integer) {
    length = static_cast<std::size_t>(std::to_chars(text, text + sizeof text, number.integer).ptr - text);
  } else {
    length = format_shortest(number.real, text);
  }
  return make_r_string(std::string_view(text, length));
}

void AtomicTarget::store_number_text(R_xlen_t i, const JsonValue &number) {
  SET_STRING_ELT(vector, i, number_text(number));
}

void AtomicTarget::store_big_integer(R_xlen_t i, const JsonValue &number) {
  if (type == REALSXP)
    static_cast<double *>(data)[i] = big_integer_value(number);
  else
    store_number_text(i, number);
}

void mark_date_times(SEXP vector, const TypeFlags &flags) {
  if (!flags.date) return;
  SEXP klass = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(klass, 0, Rf_mkChar("POSIXct"));
  SET_STRING_ELT(klass, 1, Rf_mkChar("POSIXt"));
  Rf_setAttrib(vector, R_ClassSymbol, klass);
  if (flags.date_text) Rf_setAttrib(vector, Rf_install("tzone"), Rf_mkString("UTC"));
  UNPROTECT(1);
}

AtomicTarget AtomicTarget::allocate(SEXPTYPE type, R_xlen_t length, const TypeFlags &flags,
                                   bool lazy_strings, bool bigint_as_char) {
  AtomicTarget target;
  // The packed copies of a lazy vector are sized by its strings' bytes, so
  // numbers stored as text go to a plain one.
  const bool numbers_as_text = flags.numbers_as_text(bigint_as_char);
  if (numbers_as_text) type = STRSXP;
  target.type = type;
  if (type == STRSXP && lazy_strings && !numbers_as_text && length >= lazy_strings_from) {
    target.lazy = true;
    target.vector = LazyStringsWriter::allocate(length, flags.string_bytes, target.lazy_strings);
    return target;
  }
  target.vector = Rf_allocVector(type, length);
  switch (type) {
    case LGLSXP:
    case INTSXP: {
      int *out = type == LGLSXP ? LOGICAL(target.vector) : INTEGER(target.vector);
      for (R_xlen_t i = 0; i < length; ++i) out[i] = NA_INTEGER;  // NA_LOGICAL too
      target.data = out;
      break;
    }
    case REALSXP: {
      double *out = REAL(target.vector);
      for (R_xlen_t i = 0; i < length; ++i) out[i] = NA_REAL;
      target.data = out;
      if (flags.date) {
        PROTECT(target.vector);
        mark_date_times(target.vector, flags);
        UNPROTECT(1);
      }
      break;
    }
    default:  // a new character vector holds "" everywhere
      for (R_xlen_t i = 0; i < length; ++i) SET_STRING_ELT(target.vector, i, NA_STRING);
      break;
  }
  return target;
}

}  // namespace quillet
