// The values JSON pointers name, read out of a file as it streams through
// the window in one pass: only those values are built; every value before,
// between and after them is validated by the grammar and dropped, so that
// memory holds the window and the values, whatever the file's size.
// R-free.
#pragma once

#include <string>
#include <vector>

#include "read/input/window.h"
#include "read/parse/document.h"
#include "read/parse/json_pointer.h"

namespace quillet {

// Reads the document in `window` as read_window_document does, with its
// verdicts, keeping only the values `pointers` name, which `values` gets in
// their order (in `arena`). When the document is valid but a pointer names
// nothing, or is malformed, `failure` gets the message that resolve_pointer
// would give for the whole document, for the first such pointer; it is
// empty otherwise. A key repeated in an object on the way is followed to
// its last value, as the document's merge of repeated keys keeps it. A
// pointer inside the value another names (or the same pointer twice) is
// resolved in the value built for that one.
WindowRead read_window_query(FileWindow &window, const std::vector<JsonPointer> &pointers, Arena &arena,
                             std::vector<JsonValue> &values, std::string &failure);

}  // namespace quillet
