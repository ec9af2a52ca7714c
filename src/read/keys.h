// Object keys: the hash every key table of the reading side uses, and the
// merge that leaves each key of a parsed object once.
//
// JSON allows an object to repeat a key; the document keeps one member per
// key, at the position of its first appearance with the value of its last,
// so that conversion never meets a repeated name. The same hash serves the
// merge, the conversion's string cache and the data frame's column index.
// This header includes no R header: the parser needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "read/document.h"

namespace quillet {

// A hash of all `n` bytes at `s`, seeded once per process.
std::uint64_t hash_key(const char *s, std::size_t n);

// Keeps one member per key: at the position of its first appearance, with
// the value of its last. `members` points at `count` key/value pairs;
// `slots` is scratch for the hash table of large objects. Returns the number
// of members left.
std::size_t merge_repeated_keys(JsonValue *members, std::size_t count,
                                std::vector<std::uint64_t> &slots);

}  // namespace quillet
