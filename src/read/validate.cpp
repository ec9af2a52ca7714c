#include "host/call_frame.h"
#include "host/r_args.h"
#include "host/routines.h"
#include "read/parse.h"

extern "C" SEXP quillet_validate(SEXP txt) {
  return run_guarded([&] {
    std::string_view text = quillet::require_json_text(txt);
    // The verdict is the parser's; validation runs the same grammar without
    // building the document it would otherwise throw away.
    return Rf_ScalarLogical(quillet::is_valid_text(text));
  });
}
