// JSON string escaping into the sink. This header includes no R header.
#pragma once

#include <string_view>

#include "write/sink.h"

namespace quillet {

// Input bytes escaped between two calls of the interrupt check.
constexpr std::size_t escape_check_stride = std::size_t{1} << 20;

// How the strings of one write are escaped: as JSON requires or, when
// `html_safe`, also with "</" written as "<\/" and "<!" as "<\u0021", so
// that no string can end an HTML script element the text stands in, nor
// open the comment-like state in which the element's own end tag would not
// end it. Chosen once per write; the default costs nothing more.
struct StringEscaper {
  char *(*chunk)(const unsigned char *p, const unsigned char *end, char *out);
};
StringEscaper string_escaper(bool html_safe);

// Appends `bytes` as one JSON string, quotes included: '"' and '\\' are
// escaped, control bytes become \b \t \n \f \r or \u00XX, and every other
// byte is copied as it is (but see StringEscaper). Non-ASCII bytes must form
// well-formed UTF-8, as JSON text must: otherwise this throws "invalid UTF-8
// in string", having appended part of the string. `check` is called after
// every `escape_check_stride` bytes of a long string, so that a huge string
// can be interrupted; it may throw.
void escape_json_string(OutputSink &sink, std::string_view bytes, void (*check)(), StringEscaper escaper);

// The same for a string written in one piece, without interrupt checks:
// writes at `out`, which has escaped_room(size) bytes, and returns the end.
// The room holds the quotes, six bytes per input byte and the 32 bytes that
// a copy made a block ahead may write past the text.
constexpr std::size_t escaped_room(std::size_t size) { return 6 * size + 2 + 32; }
char *escape_json_string_into(std::string_view bytes, char *out, StringEscaper escaper);

// Appends `text`, valid JSON, as it is, or with "</" and "<!" escaped as
// above when `html_safe` (in valid JSON a '<' stands only inside a string,
// where the escapes mean the same). `check` as above.
void append_json_text(OutputSink &sink, std::string_view text, bool html_safe, void (*check)());

}  // namespace quillet
