// UTF-8 bytes into R strings, within R's size limits.
#pragma once

#include <cstddef>
#include <string_view>

#define R_NO_REMAP
#include <Rinternals.h>

namespace quillet {

// One decoded JSON string (key or value) as a CHARSXP marked UTF-8.
SEXP make_r_string(std::string_view bytes);

// A whole JSON text as a character vector of length 1 marked UTF-8.
SEXP make_r_text(const char *bytes, std::size_t length);

}  // namespace quillet
