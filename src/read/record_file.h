// The records of a newline-delimited JSON file, plain or gzip, parsed.
#pragma once

#include <vector>

#include "read/document.h"

namespace quillet {

// Parses every record of the file at `path` into `arena`, appending them to
// `records`, as from_ndjson parses its lines: every record before any is
// converted, with the same errors. Polls for interrupts; throws on failure.
void read_record_file(const char *path, Arena &arena, std::vector<JsonValue> &records);

}  // namespace quillet
