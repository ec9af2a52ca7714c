// The value a JSON pointer names, read out of a file as it streams through
// the window: only that value is built; every value before and after it is
// validated by the grammar and dropped, so that memory holds the window and
// the value, whatever the file's size. R-free.
#pragma once

#include <string>

#include "read/input/window.h"
#include "read/parse/document.h"
#include "read/parse/json_pointer.h"

namespace quillet {

// Reads the document in `window` as read_window_document does, with its
// verdicts, keeping only the value `pointer` names, which `doc` gets (as
// its root). When the document is valid but the pointer names nothing, or
// is malformed, `failure` gets the message that resolve_pointer would give
// for the whole document; it is empty otherwise. A key repeated in an
// object on the way is followed to its last value, as the document's merge
// of repeated keys keeps it.
WindowRead read_window_query(FileWindow &window, const JsonPointer &pointer, Document &doc,
                             std::string &failure);

}  // namespace quillet
