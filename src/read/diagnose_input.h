// Why reading failed, told once the reader has refused its input, so that
// valid input pays nothing for it: the place and reason of a syntax error,
// found by a second, diagnosing pass over the same input, and the reason a
// file could not be opened.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

#include <string>

#include "read/input/input_file.h"
#include "read/parse/diagnose.h"
#include "read/read_request.h"

namespace quillet {

// "invalid JSON input" (`what`), then " at line 3, column 14 (byte 52): "
// and the reason of `diagnosis`.
std::string placed_message(const std::string &what, const Diagnosis &diagnosis);

// The message for a syntax error in `input` read from `from`: what failed
// ("invalid JSON input", "invalid JSON file", "invalid JSON in record 7"),
// then where and why; `plain` when the second pass finds nothing (or may
// not read the input again: a pipe, a device, a connection).
std::string syntax_error_message(SEXP input, ReadSource from, const std::string &plain);

// "cannot open JSON file" with the reason the kind of `path` gives.
std::string open_failure_message(const char *path);

// What `open()` makes of the file at `path`; its open_error is told with
// the reason.
template <class Open>
auto opened_with_reason(const char *path, Open open) {
  try {
    return open();
  } catch (const open_error &) {
    throw std::runtime_error(open_failure_message(path));
  }
}

}  // namespace quillet
