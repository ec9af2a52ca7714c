// JSON string escaping into the sink. This header includes no R header.
#pragma once

#include <string_view>

#include "write/sink.h"

namespace quillet {

// Input bytes escaped between two calls of the interrupt check.
constexpr std::size_t escape_check_stride = std::size_t{1} << 20;

// Appends `bytes` as one JSON string, quotes included: '"' and '\\' are
// escaped, control bytes become \b \t \n \f \r or \u00XX, and every other
// byte (non-ASCII ones included) is copied as it is. `check` is called after
// every `escape_check_stride` bytes of a long string, so that a huge string
// can be interrupted; it may throw.
void escape_json_string(OutputSink &sink, std::string_view bytes, void (*check)());

}  // namespace quillet
