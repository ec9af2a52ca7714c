/*
 * Settles the R type for a set of JSON scalars and allocates the vector they go into. The flags
 * gathered beforehand decide both the type and how numbers are stored; allocation then fills in
 * missing values, so that storing can skip nulls. Numbers kept as text are written through the
 * out-of-line store here.
 */
#include "read/convert/atomic_target.h"

#include <charconv>

#include "common/integer_digits.h"
#include "common/number_format.h"
#include "read/convert/classes.h"

namespace quillet {

namespace {
// Below this length a character vector is made plain (see bench/lazy_strings.R).
constexpr R_xlen_t lazy_strings_from = 1024;
}  // namespace

// Only integers and doubles mix: 1 and 2.5 give REALSXP, while true and 1 give NILSXP. Nulls set
// no flag, so they never change the type.
SEXPTYPE TypeFlags::vector_type() const {
  if (date) return (logical || integer || real || string) ? NILSXP : REALSXP;
  if (logical) return (integer || real || string) ? NILSXP : LGLSXP;
  if (string) return (integer || real) ? NILSXP : STRSXP;
  if (integer) return real ? REALSXP : INTSXP;
  return real ? REALSXP : NILSXP;
}

void set_integer64_class(SEXP vector) { Rf_setAttrib(vector, R_ClassSymbol, integer64_class()); }

SEXP number_text(const JsonValue &number) {
  if (number.kind == JsonKind::big_integer) {
    // Plain digits as written; another spelling (1e23) as the digits of
    // the integer it names, which the parser found to be one.
    const std::string_view token = number.string();
    if (token.find_first_of(".eE") == std::string_view::npos) return make_r_string(token);
    char digits[integer_digits_capacity];
    return make_r_string(std::string_view(digits, exact_integer_text(token, digits, sizeof digits)));
  }
  // to_chars writes no terminating zero, so the length comes from the end pointer it returns: 12
  // gives 2.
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

// Setting attributes can allocate, so the caller must hold `vector` protected.
void mark_date_times(SEXP vector, const TypeFlags &flags) {
  if (!flags.date) return;
  static SEXP tzone = Rf_install("tzone");
  Rf_setAttrib(vector, R_ClassSymbol, date_time_class());
  if (flags.date_text) Rf_setAttrib(vector, tzone, utc_time_zone());
}

AtomicTarget AtomicTarget::allocate(SEXPTYPE type, R_xlen_t length, const TypeFlags &flags,
                                   bool lazy_strings, const NumberOptions &numbers) {
  AtomicTarget target;
  // The packed copies of a lazy vector are sized by its strings' bytes, so
  // numbers stored as text go to a plain one.
  const NumberStorage storage = flags.number_storage(numbers);
  // The storage can override the caller's type. With bigint_as_char, 1 and 9007199254740993 arrive
  // as REALSXP but become the strings "1" and "9007199254740993".
  const bool numbers_as_text = storage == NumberStorage::text;
  if (numbers_as_text) type = STRSXP;
  if (storage == NumberStorage::integer64) {
    target.type = REALSXP;
    target.integer64 = true;
    target.vector = PROTECT(Rf_allocVector(REALSXP, length));
    set_integer64_class(target.vector);
    UNPROTECT(1);
    double *out = REAL(target.vector);
    // The missing value is a bit pattern, not a number: NA_REAL has other bits, which integer64
    // would read as an ordinary integer.
    const double na = integer64_bits(integer64_na);
    for (R_xlen_t i = 0; i < length; ++i) out[i] = na;
    target.data = out;
    return target;
  }
  target.type = type;
  // A vector of 1023 strings is plain, one of 1024 lazy. The lazy one leaves `data` null, as its
  // strings go through the writer.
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
        // Only the attribute calls need this protection; the vector is returned unprotected.
        PROTECT(target.vector);
        mark_date_times(target.vector, flags);
        UNPROTECT(1);
      }
      break;
    }
    default:  // a new character vector holds "" everywhere
      // Without this a JSON null, which store skips, would read as an empty string.
      for (R_xlen_t i = 0; i < length; ++i) SET_STRING_ELT(target.vector, i, NA_STRING);
      break;
  }
  return target;
}

}  // namespace quillet
