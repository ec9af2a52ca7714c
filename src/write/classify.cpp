#include "write/classify.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "host/r_eval.h"

namespace quillet {

namespace {

struct ClassMarks {
  bool factor = false;
  bool date = false;
  bool date_time = false;
  bool integer64 = false;
  bool json = false;          // "json" or "quillet_json": strings holding JSON text
  bool storage_kind = false;  // "numeric", "character", ...: the storage decides

  bool kind_named() const { return factor || date || date_time || integer64 || json || storage_kind; }
};

std::invalid_argument unsupported_class(const char *name) {
  return std::invalid_argument(std::string("unsupported R class: ") + name);
}

// Marks what a class vector (a character vector) says. Every entry must be
// one the writer knows; the first one it does not know is named in the
// error. With lenient classes, entries it does not know
// are ignored beside one that says what the elements are ("AsIs" and
// "scalar" say only how they are boxed), as a package's own class put in
// front of "character" or "integer" is.
void read_class(SEXP klass, bool lenient, ClassMarks &marks, ClassifiedValue &out) {
  const char *unknown = nullptr;
  const R_xlen_t n = XLENGTH(klass);
  for (R_xlen_t i = 0; i < n; ++i) {
    const char *name = R_CHAR(STRING_ELT(klass, i));
    auto is = [name](const char *word) { return std::strcmp(name, word) == 0; };
    if (is("AsIs"))
      out.as_is = true;
    else if (is("scalar"))
      out.scalar = true;
    else if (is("factor") || is("ordered"))
      marks.factor = true;
    else if (is("Date"))
      marks.date = true;
    else if (is("POSIXct") || is("POSIXlt") || is("POSIXt"))
      marks.date_time = true;
    else if (is("json") || is("quillet_json"))
      marks.json = true;
    else if (is("numeric") || is("integer") || is("character") || is("logical") || is("noquote"))
      marks.storage_kind = true;
    else if (lenient && is("integer64"))
      marks.integer64 = true;
    else if (!lenient)
      throw unsupported_class(name);
    else if (unknown == nullptr)
      unknown = name;
  }
  if (unknown != nullptr && !marks.kind_named()) throw unsupported_class(unknown);
}

// Date-times are the R side's to format: "time_format" turns the whole
// vector into strings or numbers in one call.
void convert_date_time(const WriterOptions &options, SEXP x, ClassifiedValue &out,
                       ProtectedObjects &protected_objects) {
  SEXP call = protected_objects.protect(Rf_lang2(options.time_format, x));
  // An interrupt while it runs ends the write as interrupted.
  SEXP result = evaluate_apart(call);
  if (result == nullptr) throw std::invalid_argument("could not convert date-time values");
  out.value = protected_objects.protect(result);
  switch (TYPEOF(result)) {
    case STRSXP: out.kind = ValueKind::string; break;
    case REALSXP: out.kind = options.posixt == TimeStyle::mongo ? ValueKind::mongo_date : ValueKind::real; break;
    default: throw std::invalid_argument("could not convert date-time values");
  }
}

}  // namespace

WriterAttributes read_attributes(SEXP x) {
  WriterAttributes found;
  for (SEXP a = ATTRIB(x); a != R_NilValue; a = CDR(a)) {
    const SEXP tag = TAG(a);
    if (tag == R_DimSymbol)
      found.dim = CAR(a);
    else if (tag == R_NamesSymbol)
      found.names = CAR(a);
    else if (tag == R_ClassSymbol)
      found.klass = CAR(a);
  }
  return found;
}

bool class_contains(SEXP klass, const char *name) {
  if (TYPEOF(klass) != STRSXP) return false;
  const R_xlen_t n = XLENGTH(klass);
  for (R_xlen_t i = 0; i < n; ++i)
    if (std::strcmp(R_CHAR(STRING_ELT(klass, i)), name) == 0) return true;
  return false;
}

ClassifiedValue classify_value(const WriterOptions &options, SEXP x, SEXP klass,
                               ProtectedObjects &protected_objects) {
  ClassifiedValue out;
  out.value = x;
  // Most values have no class; filled in place, their marks cost nothing.
  ClassMarks marks;
  if (TYPEOF(klass) == STRSXP) read_class(klass, options.lenient_classes, marks, out);
  if (marks.date_time) {
    convert_date_time(options, x, out, protected_objects);
    return out;
  }
  switch (TYPEOF(x)) {
    case LGLSXP: out.kind = ValueKind::logical; break;
    case INTSXP: out.kind = ValueKind::integer; break;
    case REALSXP: out.kind = ValueKind::real; break;
    case STRSXP: out.kind = ValueKind::string; break;
    default: throw unsupported_type(TYPEOF(x));
  }
  if (marks.factor) {
    out.levels = Rf_getAttrib(x, R_LevelsSymbol);
    if (out.kind != ValueKind::integer || TYPEOF(out.levels) != STRSXP)
      throw std::invalid_argument("invalid factor");
    out.kind = ValueKind::factor;
  } else if (marks.date) {
    if (out.kind != ValueKind::integer && out.kind != ValueKind::real) throw std::invalid_argument("invalid Date");
    if (options.date == DateStyle::text) out.kind = ValueKind::date_text;
  } else if (marks.integer64) {
    // bit64 keeps each integer's 64 bits in a double's storage.
    if (out.kind != ValueKind::real) throw std::invalid_argument("invalid integer64");
    out.kind = ValueKind::integer64;
  } else if (marks.json && options.json_verbatim && out.kind == ValueKind::string) {
    out.kind = ValueKind::json_text;
  }
  return out;
}

}  // namespace quillet
