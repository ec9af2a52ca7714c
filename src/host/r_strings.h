// UTF-8 bytes into R strings, within R's size limits.
#pragma once

#include <cstddef>
#include <string_view>

#define R_NO_REMAP
#include <Rinternals.h>

namespace quillet {

// The most bytes one R string holds.
constexpr std::size_t max_r_string = 2147483647;

// The failure of a whole text longer than that.
constexpr const char *text_too_long = "JSON exceeds R's string-size limit";

// Fails unless R can hold `bytes` as one string: too long, or holding a zero
// byte.
void require_r_string(std::string_view bytes);

// One decoded JSON string (key or value) as a CHARSXP marked UTF-8.
SEXP make_r_string(std::string_view bytes);
// The same for bytes known to hold no zero byte, which are not looked at
// again for one: R reads each string's bytes enough times as it is.
SEXP make_r_string_zero_free(std::string_view bytes);

// A whole JSON text as a character vector of length 1 marked UTF-8.
SEXP make_r_text(const char *bytes, std::size_t length);

}  // namespace quillet
