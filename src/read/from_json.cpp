/*
 * Parses one R string of JSON completely into a document, then converts its root to an R value
 * under the three simplify switches.
 */
#include <stdexcept>

#include "host/call_frame.h"
#include "host/r_args.h"
#include "host/routines.h"
#include "read/parse.h"
#include "read/convert.h"
#include "read/read_context.h"

extern "C" SEXP quillet_from_json(SEXP txt, SEXP simplifyVector, SEXP simplifyDataFrame,
                                  SEXP simplifyMatrix) {
  return run_guarded([&] {
    using namespace quillet;
    // Must precede the STRING_ELT call below, which needs a character vector with a first element.
    if (!is_one_string(txt)) throw std::invalid_argument("txt must be one JSON string");
    ReadContext ctx = read_switches(simplifyVector, simplifyDataFrame, simplifyMatrix);
    std::string_view text = utf8_view(STRING_ELT(txt, 0));
    Document doc;
    if (!parse_document(text, doc)) throw std::invalid_argument("invalid JSON input");
    return convert_root(ctx, doc.root());
  });
}
