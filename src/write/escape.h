// JSON string escaping into the sink. This header includes no R header.
#pragma once

#include <string_view>

#include "write/sink.h"

namespace quillet {

// Input bytes escaped between two calls of the interrupt check.
constexpr std::size_t escape_check_stride = std::size_t{1} << 20;

// Appends `bytes` as one JSON string, quotes included: '"' and '\\' are
// escaped, control bytes become \b \t \n \f \r or \u00XX, and every other
// byte is copied as it is. Non-ASCII bytes must form well-formed UTF-8, as
// JSON text must: otherwise this throws "invalid UTF-8 in string", having
// appended part of the string. `check` is called after every
// `escape_check_stride` bytes of a long string, so that a huge string can be
// interrupted; it may throw.
void escape_json_string(OutputSink &sink, std::string_view bytes, void (*check)());

// The same for a string written in one piece, without interrupt checks:
// writes at `out`, which has escaped_room(size) bytes, and returns the end.
// The room holds the quotes, six bytes per input byte and the 32 bytes that
// a copy made a block ahead may write past the text.
constexpr std::size_t escaped_room(std::size_t size) { return 6 * size + 2 + 32; }
char *escape_json_string_into(std::string_view bytes, char *out);

}  // namespace quillet
