#include "host/call_frame.h"
#include "host/r_args.h"
#include "host/routines.h"
#include "read/document.h"

extern "C" SEXP quillet_validate(SEXP txt) {
  return run_guarded([&] {
    std::string_view text = quillet::require_json_text(txt);
    bool valid;
    {
      quillet::Document doc;
      valid = quillet::parse_document(text, doc);
    }
    return Rf_ScalarLogical(valid);
  });
}
