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

// The same for a string written in one piece, without interrupt checks:
// writes at `out`, which has escaped_room(size) bytes, and returns the end.
constexpr std::size_t escaped_room(std::size_t size) { return 6 * size + 18; }
char *escape_json_string_into(std::string_view bytes, char *out);

}  // namespace quillet
