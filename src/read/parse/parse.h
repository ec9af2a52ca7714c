// Parsing a JSON text held whole in memory.
//
// The entry points for texts: a whole text into a document, a text into a
// caller's arena with scratch buffers the caller keeps (so that the records
// of a record list reuse their capacity), and validation alone. Each reads
// the text up to its length and requires a readable zero byte after it, as
// R strings and std::string have. A long parse may be stopped by the host's
// hook (read/parse/long_pass.h), which throws. This header includes no R header.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "read/parse/document.h"
#include "read/parse/keys.h"
#include "read/parse/value_stack.h"

namespace quillet {

// The most containers a valid text may hold open at once.
constexpr unsigned max_json_depth = 256;

// The failure of a reader whose input the parser refused, so that a caller
// can tell it from the others and say where and why (read/parse/diagnose.h).
class syntax_error : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Buffers one parse needs, kept by the caller so that repeated parses (one
// per record) reuse their capacity. The key sets remember objects of the
// parses made with it into one arena: a caller that parses into that arena
// again keeps the texts of the earlier parses alive meanwhile, as the
// arena's documents need anyway, and no key of a remembered object may come
// to point at other bytes (a record's keys are moved out of their line to
// the same bytes). A parse into another arena forgets them.
struct ParseScratch {
  ValueStack values;                // finished values of open containers
  std::string decoded;              // the string being unescaped
  std::vector<std::uint64_t> slots; // key hash table for repeated-key checks
  RecentKeySets key_sets;           // objects known to repeat no key
};

// Parses `text` (its bytes up to the first zero byte) as exactly one JSON
// value into `doc`, which the caller passes in empty. True when the whole
// text is one valid value; false on any syntax error. On false `doc` holds an
// unspecified partial value. Memory exhaustion throws.
bool parse_document(const char *text, Document &doc);

// The same for a text of known length; `text.data()[text.size()]` must be a
// readable zero byte (as it is for R strings and std::string).
bool parse_document(std::string_view text, Document &doc);

// Parses `text` (followed by a readable zero byte) as one value with nothing
// but whitespace after it. Strings may point into `text`.
bool parse_text(std::string_view text, Arena &arena, ParseScratch &scratch, JsonValue &out);

// Whether `text` (followed by a readable zero byte) is one valid value, as
// `parse_text` would decide, without building it: by blocks of the text
// where the processor allows (read/parse/block_validate.h), else by the grammar.
bool is_valid_text(std::string_view text);

// The same decision, always by the grammar.
bool is_valid_text_by_grammar(std::string_view text);

// Room `minify_text` needs past the length of its text.
constexpr std::size_t minify_room = 16;

// Copies `text` (followed by a readable zero byte) without the whitespace
// between its tokens to `out`, which has room for text.size() + minify_room
// bytes, and validates it in the same pass: true when `text` is valid as
// `is_valid_text` decides. `length` gets the bytes written.
bool minify_text(std::string_view text, char *out, std::size_t &length);

}  // namespace quillet
