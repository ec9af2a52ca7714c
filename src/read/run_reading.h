// The frame of every reading routine: run_guarded with the readers' message
// for exhausted memory (the document, the parse scratch, a laid-out text).
#pragma once

#include <utility>

#include "host/call_frame.h"

namespace quillet {

template <typename Work>
SEXP run_reading(Work &&work) {
  return run_guarded("out of memory while reading JSON", std::forward<Work>(work));
}

}  // namespace quillet
