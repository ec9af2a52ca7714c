// The elements of a document that is one array, read through a file window
// a batch at a time, so that memory holds the window and one batch's
// parsed elements, never the whole document. R-free.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "read/input/window.h"
#include "read/parse/document.h"

namespace quillet {

// How a walk over a document's elements ended.
enum class ElementWalk {
  done,       // every element taken, and only whitespace after the array
  not_array,  // the document is something other than an array
  stopped,    // `take` asked to stop
  invalid,    // not one valid document (read_window_document would say why)
};

// Some of an array's elements, and the arena that holds what they refer to.
// Strings may also point into the window, when it took in the whole file:
// the window must outlive them.
struct ElementBatch {
  std::vector<JsonValue> elements;
  std::unique_ptr<Arena> arena;
};

// Reads the document in `window` and, when it is an array, hands its
// elements to `take` in order, up to `batch` at a time, each batch with an
// arena of its own, which `take` may keep by moving the batch away; `take`
// returning false ends the walk. The elements are parsed as the document's
// would be (a key repeated in an object keeps its last value, depth counts
// the array).
ElementWalk walk_window_elements(FileWindow &window, std::size_t batch,
                                 const std::function<bool(ElementBatch &)> &take);

}  // namespace quillet
