// Object keys: the hash every key table of the reading side uses, the test
// of two keys' bytes, and the merge that leaves each key of a parsed object
// once.
//
// JSON allows an object to repeat a key; the document keeps one member per
// key, at the position of its first appearance with the value of its last,
// so that conversion never meets a repeated name. The same hash serves the
// merge, the conversion's string cache and the data frame's column index.
// This header includes no R header: the parser needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "read/parse/document.h"

namespace quillet {

// A hash of all `n` bytes at `s`, seeded once per process.
std::uint64_t hash_key(const char *s, std::size_t n);

namespace key_detail {
// The first and last sizeof(Word) bytes of two texts of n bytes, n at least
// sizeof(Word) and at most twice that, so the two loads cover them all.
template <typename Word>
bool same_ends(const char *a, const char *b, std::size_t n) {
  Word a0, b0, a1, b1;
  std::memcpy(&a0, a, sizeof(Word));
  std::memcpy(&b0, b, sizeof(Word));
  std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}
}  // namespace key_detail

// Whether the `n` bytes at `a` and `b` are the same. Keys are mostly short,
// and short ones are compared in two overlapping loads each, without a call.
inline bool same_bytes(const char *a, const char *b, std::size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return key_detail::same_ends<std::uint64_t>(a, b, n);
  if (n >= 4) return key_detail::same_ends<std::uint32_t>(a, b, n);
  if (n >= 2) return key_detail::same_ends<std::uint16_t>(a, b, n);
  return n == 0 || a[0] == b[0];
}

// Whether two keys (or other short texts) are the same: their bytes, unless
// they are one copy (records read from a file share one copy of each
// recurring key).
inline bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.data() == b.data() || same_bytes(a.data(), b.data(), a.size()));
}

// The key sets of the objects merged last, one per number of members
// (modulo a small table): an object whose keys are those of one of them, in
// the same order, repeats no key, and is spared the merge. The objects of an
// array, and records, usually share their keys. What it holds points into
// the documents parsed before into the same arena (see ParseScratch).
class RecentKeySets {
 public:
  // Starts a parse into the arena numbered `arena`: the sets of another
  // arena, which may be gone, are forgotten.
  void use_arena(std::uint64_t arena) {
    if (arena == arena_) return;
    forget();
    arena_ = arena;
  }
  // Forgets every set: after a failed parse, whose text its caller may
  // drop (a record reader that goes on to the next line).
  void forget() {
    for (Set &set : sets_) set = Set{};
  }
  // Whether the `count` key/value pairs at `members` have the keys of a
  // merged object, in its order; if so, their keys are made to point at
  // that object's, so that the recurring keys of records share one copy.
  bool share_known_keys(JsonValue *members, std::size_t count) const {
    const Set &set = sets_[count % table_size];
    if (set.count != count) return false;
    for (std::size_t i = 0; i < count; ++i)
      if (!same_text(members[2 * i].string(), set.members[2 * i].string())) return false;
    for (std::size_t i = 0; i < count; ++i) members[2 * i].chars = set.members[2 * i].chars;
    return true;
  }
  // Remembers the merged object whose `count` members are at `members`.
  void remember(const JsonValue *members, std::size_t count) {
    sets_[count % table_size] = {members, count};
  }

 private:
  // Prime, so that the sizes of objects that nest in one another (a tweet of
  // 24 members and its user of 40) do not share a place.
  static constexpr std::size_t table_size = 31;
  struct Set {
    const JsonValue *members = nullptr;
    std::size_t count = 0;
  };
  Set sets_[table_size];
  std::uint64_t arena_ = 0;
};

// Keeps one member per key: at the position of its first appearance, with
// the value of its last. `members` points at `count` key/value pairs;
// `slots` is scratch for the hash table of large objects. Returns the number
// of members left.
std::size_t merge_repeated_keys(JsonValue *members, std::size_t count,
                                std::vector<std::uint64_t> &slots);

}  // namespace quillet
