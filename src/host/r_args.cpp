#include "host/r_args.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/unwind.h"

namespace quillet {

namespace {

bool is_ascii(const char *bytes, std::size_t length) {
  unsigned char seen = 0;
  for (std::size_t i = 0; i < length; ++i) seen |= static_cast<unsigned char>(bytes[i]);
  return seen < 0x80;
}

// The logical entry `name` of the list `info`; false when it has none.
bool list_flag(SEXP info, const char *name) {
  SEXP entry = named_element(info, name);
  return entry != nullptr && TYPEOF(entry) == LGLSXP && XLENGTH(entry) == 1 && LOGICAL(entry)[0] == TRUE;
}

// Whether unmarked strings are to be read as UTF-8 under the C library's
// character locale `locale`. In the C or POSIX locale the native encoding is
// ASCII, which accounts for no other byte, while text read from files or
// typed into a UTF-8 terminal still arrives there unmarked: its bytes are
// taken as UTF-8 (the parser validates them) rather than translated into
// "<c3><a9>"-style escapes. Elsewhere R says (l10n_info()) whether the
// native encoding is UTF-8; any other one, Latin-1 say, is translated.
bool unmarked_strings_are_utf8(const char *locale) {
  if (std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0) return true;
  bool utf8 = false;
  with_r_unwind([&] {
    SEXP call = PROTECT(Rf_lang1(Rf_install("l10n_info")));
    utf8 = list_flag(PROTECT(Rf_eval(call, R_BaseEnv)), "UTF-8");
    UNPROTECT(2);
    return R_NilValue;
  });
  return utf8;
}

}  // namespace

SEXP named_element(SEXP list, const char *name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (TYPEOF(list) != VECSXP || TYPEOF(names) != STRSXP) return nullptr;
  const R_xlen_t n = std::min(XLENGTH(list), XLENGTH(names));
  for (R_xlen_t i = 0; i < n; ++i)
    if (std::strcmp(R_CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
  return nullptr;
}

bool native_encoding_is_utf8() {
  // R is asked again only when the locale's name has changed since it last
  // was (Sys.setlocale() changes the C library's locale as well as R's).
  static std::string asked_for;
  static bool asked = false;
  static bool utf8 = false;
  const char *locale = std::setlocale(LC_CTYPE, nullptr);
  if (locale == nullptr) locale = "";
  if (!asked || asked_for != locale) {
    utf8 = unmarked_strings_are_utf8(locale);
    asked_for = locale;
    asked = true;
  }
  return utf8;
}

bool is_one_string(SEXP x) {
  return TYPEOF(x) == STRSXP && XLENGTH(x) == 1 && STRING_ELT(x, 0) != NA_STRING;
}

std::string_view utf8_view(SEXP element, bool native_utf8) {
  const char *bytes = R_CHAR(element);
  std::size_t length = static_cast<std::size_t>(LENGTH(element));
  cetype_t encoding = Rf_getCharCE(element);
  if (encoding == CE_UTF8) return {bytes, length};
  // ASCII is the same in every encoding R supports.
  if (encoding == CE_NATIVE && (native_utf8 || is_ascii(bytes, length))) return {bytes, length};
  // Latin-1, bytes or a non-UTF-8 native encoding: R translates (returning
  // ASCII text as it is, and raising an error for "bytes"), so this runs
  // under unwind protection. A translation lives in R's transient memory
  // until the routine returns.
  const char *utf8 = nullptr;
  with_r_unwind([&] {
    utf8 = Rf_translateCharUTF8(element);
    return R_NilValue;
  });
  return {utf8, std::strlen(utf8)};
}

std::string_view require_json_text(SEXP txt) {
  if (!is_one_string(txt)) throw std::invalid_argument("txt must be one JSON string");
  return utf8_view(STRING_ELT(txt, 0));
}

bool require_flag(SEXP x, const char *name) {
  if (TYPEOF(x) != LGLSXP || XLENGTH(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL)
    throw std::invalid_argument(std::string(name) + " must be TRUE or FALSE");
  return LOGICAL(x)[0] != 0;
}

std::size_t require_count(SEXP x, const char *name) {
  const bool number = (TYPEOF(x) == REALSXP || TYPEOF(x) == INTSXP) && XLENGTH(x) == 1;
  const double value = !number ? -1 : TYPEOF(x) == REALSXP ? REAL(x)[0]
                                 : INTEGER(x)[0] == NA_INTEGER ? -1 : INTEGER(x)[0];
  if (!(value >= 0) || value != std::floor(value))
    throw std::invalid_argument(std::string(name) + " must be a whole number of 0 or more");
  // Beyond any count a file can hold.
  if (value >= 9007199254740992.0) return SIZE_MAX;
  return static_cast<std::size_t>(value);
}

const char *require_path(SEXP path) {
  if (!is_one_string(path)) throw std::invalid_argument("path must be one string");
  SEXP element = STRING_ELT(path, 0);
  // Translating a path can raise an R error (bytes encoding); the result is
  // R-allocated memory that lives until the routine returns. Where a
  // character has no place in the native encoding R writes its code
  // ("<U+00E4>") instead, which would name another file: a translation
  // that does not come back to the same text is refused, as R's own file
  // functions refuse it. Native and ASCII names are taken as they are.
  const char *native = nullptr;
  bool lossless = true;
  with_r_unwind([&] {
    native = Rf_translateChar(element);
    if (native != R_CHAR(element))
      lossless = std::strcmp(Rf_reEnc(native, CE_NATIVE, CE_UTF8, 0), Rf_translateCharUTF8(element)) == 0;
    return R_NilValue;
  });
  if (!lossless)
    throw std::invalid_argument(std::string("unable to translate '") + native + "' to native encoding");
  return native;
}

}  // namespace quillet
