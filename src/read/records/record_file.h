// The records of a newline-delimited JSON file, plain or gzip, parsed.
#pragma once

#include <vector>

#include "read/parse/document.h"

namespace quillet {

// Parses every record of the file at `path` into `arena`, appending them to
// `records`, as from_ndjson parses its lines: every record before any is
// converted, with the same errors. Up to `threads` threads parse; the
// calling thread polls for interrupts. Throws on failure.
void read_record_file(const char *path, unsigned threads, Arena &arena, std::vector<JsonValue> &records);

}  // namespace quillet
