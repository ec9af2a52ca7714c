/*
 * Reads one JSON file into R values in two stages: the text is parsed through a window over the
 * file stream into a document, and only a parse that ends in `ok` goes on to conversion.
 */
#include <fstream>
#include <stdexcept>

#include "host/call_frame.h"
#include "host/r_args.h"
#include "host/routines.h"
#include "read/convert.h"
#include "read/read_context.h"
#include "read/window.h"

extern "C" SEXP quillet_read_json(SEXP path, SEXP simplifyVector, SEXP simplifyDataFrame,
                                  SEXP simplifyMatrix) {
  return run_guarded([&] {
    using namespace quillet;
    // The path's type is checked before the switches, but the file is opened after them, so a bad
    // switch is reported ahead of a missing file.
    if (!is_one_string(path)) throw std::invalid_argument("path must be one string");
    ReadContext ctx = read_switches(simplifyVector, simplifyDataFrame, simplifyMatrix);
    const char *file_name = require_path(path);
    // Declared outside the block below because convert_root still needs the root after the stream
    // and window are destroyed.
    Document doc;
    {
      // The file and its window are needed only for the parse.
      std::ifstream in(file_name, std::ios::in | std::ios::binary);
      if (!in) throw std::runtime_error("cannot open JSON file");
      FileWindow window(in);
      switch (read_window_document(window, doc.arena(), doc.root())) {
        case WindowRead::ok: break;
        case WindowRead::invalid:
          throw std::invalid_argument("invalid JSON file or token exceeds the input window");
        case WindowRead::no_document: throw std::invalid_argument("invalid JSON file: no document found");
        case WindowRead::trailing_content:
          throw std::invalid_argument("invalid JSON file: unexpected content after the document");
      }
    }
    return convert_root(ctx, doc.root());
  });
}
