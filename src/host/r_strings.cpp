/*
 * Turns byte views into R strings marked UTF-8, checking the length before R is called, so that an
 * oversized string fails as a C++ exception.
 */
#include "host/r_strings.h"

#include <cstring>
#include <stdexcept>

namespace quillet {

namespace {

// The limit is the largest int, so the casts to int below cannot overflow once this passes.
void require_r_length(std::string_view bytes) {
  if (bytes.size() > max_r_string) throw std::length_error("JSON string is too long for R");
}

}  // namespace

void require_r_string(std::string_view bytes) {
  require_r_length(bytes);
  if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr)
    throw std::domain_error("JSON strings containing \\u0000 cannot be represented in R");
}

SEXP make_r_string(std::string_view bytes) {
  require_r_string(bytes);
  return Rf_mkCharLenCE(bytes.data(), static_cast<int>(bytes.size()), CE_UTF8);
}

SEXP make_r_string_zero_free(std::string_view bytes) {
  require_r_length(bytes);
  return Rf_mkCharLenCE(bytes.data(), static_cast<int>(bytes.size()), CE_UTF8);
}

// The new CHARSXP needs no PROTECT here: Rf_ScalarString protects its argument while it allocates
// the vector.
SEXP make_r_text(const char *bytes, std::size_t length) {
  if (length > max_r_string) throw std::length_error(text_too_long);
  return Rf_ScalarString(Rf_mkCharLenCE(bytes, static_cast<int>(length), CE_UTF8));
}

}  // namespace quillet
