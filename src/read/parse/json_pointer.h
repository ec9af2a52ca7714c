// JSON pointers (RFC 6901): "/statuses/0/user" names the member "user" of
// the first element of the member "statuses" of the root; "~1" stands for
// "/" and "~0" for "~" in a token; "" names the root itself. R-free.
#pragma once

#include <string>
#include <string_view>

#include "read/parse/document.h"

namespace quillet {

// The value `pointer` names in the tree under `root`. Throws
// std::invalid_argument naming the pointer and why, when it is malformed or
// names no value. Of repeated keys the first is taken, as elsewhere.
const JsonValue &resolve_pointer(const JsonValue &root, std::string_view pointer);

}  // namespace quillet
