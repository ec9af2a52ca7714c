#include "host/r_args.h"

#include <langinfo.h>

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

}  // namespace

bool native_encoding_is_utf8() {
  const char *codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 ||
                                std::strcmp(codeset, "utf8") == 0);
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

const char *require_path(SEXP path) {
  if (!is_one_string(path)) throw std::invalid_argument("path must be one string");
  SEXP element = STRING_ELT(path, 0);
  // Translating a path can raise an R error (bytes encoding); the result is
  // R-allocated memory that lives until the routine returns.
  const char *native = nullptr;
  with_r_unwind([&] {
    native = Rf_translateChar(element);
    return R_NilValue;
  });
  return native;
}

}  // namespace quillet
