// Where and why a JSON text is invalid.
//
// The parser only answers whether a text is valid, so that the texts that
// are pay nothing for error reporting. Once it has refused one, this second
// pass reads the text again, from its start, under the same grammar (strict
// JSON, at most max_json_depth open containers, numbers within the range of
// a double) and stops at the first byte that cannot continue a valid text,
// with the place of that byte and the reason in words. It reads through a
// small buffer of its own from any source of bytes, so a file is streamed in
// bounded memory; its time is linear in the bytes read, and it calls the
// host's long-pass hook (read/parse/long_pass.h), so the host can stop it.
// This header includes no R header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "read/parse/bytes.h"

namespace quillet {

// The place of a byte: lines end at line feeds; both lines and columns
// count from 1, columns in characters (UTF-8 sequences, not bytes); the
// byte offset counts the bytes before it, from 0.
struct TextPlace {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  std::uint64_t byte = 0;
};

struct Diagnosis {
  bool found = false;       // false: the text is valid as far as this pass sees
  std::uint64_t record = 0; // newline-delimited input: the record, from 1
  TextPlace place;
  std::string reason;
};

// The next bytes of the input: points `begin` and `end` at them and returns
// true, or returns false at the end of the input.
using DiagnoseChunks = std::function<bool(const Byte *&begin, const Byte *&end)>;

// How the input is divided: one JSON text, or newline-delimited records
// (every line that is not only whitespace holds one JSON value, numbered
// from 1, and the places are those in the whole input).
enum class DiagnoseLayout { one_text, records };

// The first error of the input; `end_name` names the end of the input in
// reasons ("text", "file", "record").
Diagnosis diagnose(const DiagnoseChunks &chunks, DiagnoseLayout layout, const char *end_name);

// The same for one text held in memory.
Diagnosis diagnose_text(std::string_view text, const char *end_name);

}  // namespace quillet
