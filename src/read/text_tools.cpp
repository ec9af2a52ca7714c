// The routines of minify_json and prettify_json; the layout itself, free of
// R, is in read/relayout.cpp.

#include <stdexcept>
#include <string>
#include <string_view>

#include "host/call_frame.h"
#include "host/r_args.h"
#include "host/r_strings.h"
#include "host/routines.h"
#include "host/unwind.h"
#include "read/parse.h"
#include "read/relayout.h"

namespace quillet {

namespace {

constexpr int max_indent = 64;

// An R integer of length 1 from 0 to 64; doubles are refused even when whole
// (the R function converts those), and NA_integer_ is below 0.
int require_indent(SEXP indent) {
  if (TYPEOF(indent) != INTSXP || XLENGTH(indent) != 1 || INTEGER(indent)[0] < 0 ||
      INTEGER(indent)[0] > max_indent)
    throw std::invalid_argument("indent must be a number between 0 and 64");
  return INTEGER(indent)[0];
}

void require_valid_json(std::string_view text) {
  if (!is_valid_text(text)) throw std::runtime_error("invalid JSON input");
}

// The finished text as an R string. Allocation can raise an R error, which
// must not jump over `text`; with_r_unwind turns it into an exception.
SEXP to_r_text(const std::string &text) {
  return with_r_unwind([&] { return make_r_text(text.data(), text.size()); });
}

}  // namespace

}  // namespace quillet

SEXP quillet_minify(SEXP txt) {
  return run_guarded([&] {
    std::string_view text = quillet::require_json_text(txt);
    quillet::require_valid_json(text);
    return quillet::to_r_text(quillet::minify(text));
  });
}

SEXP quillet_prettify(SEXP txt, SEXP indent) {
  return run_guarded([&] {
    std::string_view text = quillet::require_json_text(txt);
    int width = quillet::require_indent(indent);
    quillet::require_valid_json(text);
    return quillet::to_r_text(quillet::prettify(text, width));
  });
}
