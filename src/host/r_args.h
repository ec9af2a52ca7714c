// Argument checks shared by the routines.
#pragma once

#include <cstddef>
#include <string_view>

#define R_NO_REMAP
#include <Rinternals.h>

namespace quillet {

// True when `x` is a character vector holding exactly one non-missing string.
bool is_one_string(SEXP x);

// Whether unmarked (native) strings hold UTF-8: in a UTF-8 locale, and in
// the C or POSIX locale, whose ASCII accounts for no other byte. Loops over
// many strings ask once and pass the answer to utf8_view.
bool native_encoding_is_utf8();

// The UTF-8 bytes of one string element. Elements already in UTF-8 (or
// ASCII-only native ones) are returned in place without calling R; the
// rest are translated by R under unwind protection.
std::string_view utf8_view(SEXP element, bool native_utf8);
inline std::string_view utf8_view(SEXP element) { return utf8_view(element, native_encoding_is_utf8()); }

// `txt` as one UTF-8 JSON text; fails with "txt must be one JSON string".
std::string_view require_json_text(SEXP txt);

// The first element of the list `list` named `name` (a repeated name yields
// its first use); nullptr when it has none, or is no named list.
SEXP named_element(SEXP list, const char *name);

// TRUE or FALSE, nothing else; fails with `name` + " must be TRUE or FALSE".
bool require_flag(SEXP x, const char *name);

// A count of records: one whole number of 0 or more, Inf meaning all of
// them (SIZE_MAX); fails with `name` + " must be a whole number of 0 or more".
std::size_t require_count(SEXP x, const char *name);

// One file name in the native encoding; fails with "path must be one string".
const char *require_path(SEXP path);

}  // namespace quillet
