#include "read/keys.h"

#include <cstring>

namespace quillet {

std::uint64_t hash_key(const char *s, std::size_t n) {
  // Keys of one object rarely share their length and both ends, so the
  // hash reads at most the first and last eight bytes.
  std::uint64_t head = 0, tail = 0;
  if (n >= 8) {
    std::memcpy(&head, s, 8);
    std::memcpy(&tail, s + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t h, t;
    std::memcpy(&h, s, 4);
    std::memcpy(&t, s + n - 4, 4);
    head = h;
    tail = t;
  } else if (n > 0) {
    head = static_cast<unsigned char>(s[0]) | (static_cast<unsigned char>(s[n / 2]) << 8) |
           (static_cast<unsigned char>(s[n - 1]) << 16);
  }
  std::uint64_t h = (head ^ (n * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
  h ^= (tail + (h >> 29)) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 32);
}

namespace {

bool same_key(const JsonValue &a, const JsonValue &b) {
  return a.size == b.size && std::memcmp(a.chars, b.chars, a.size) == 0;
}

// Members to drop are marked by a key whose kind is null; the survivors are
// then moved down in order.
std::size_t drop_marked(JsonValue *members, std::size_t count) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (members[2 * i].kind == JsonKind::null) continue;
    members[2 * kept] = members[2 * i];
    members[2 * kept + 1] = members[2 * i + 1];
    ++kept;
  }
  return kept;
}

}  // namespace

std::size_t merge_repeated_keys(JsonValue *members, std::size_t count,
                                std::vector<std::uint32_t> &slots) {
  if (count < 2) return count;
  bool repeated = false;
  if (count <= 8) {
    // Small objects: pairwise comparison beats hashing. The first match is
    // always the surviving (earliest) member for that key.
    for (std::size_t i = 1; i < count; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (members[2 * j].kind != JsonKind::null && same_key(members[2 * j], members[2 * i])) {
          members[2 * j + 1] = members[2 * i + 1];
          members[2 * i].kind = JsonKind::null;
          repeated = true;
          break;
        }
      }
    }
  } else {
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    slots.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < count; ++i) {
      const JsonValue &key = members[2 * i];
      std::size_t slot = hash_key(key.chars, key.size) & mask;
      for (;;) {
        std::uint32_t held = slots[slot];
        if (held == 0) {
          slots[slot] = static_cast<std::uint32_t>(i + 1);
          break;
        }
        if (same_key(members[2 * (held - 1)], key)) {
          members[2 * (held - 1) + 1] = members[2 * i + 1];
          members[2 * i].kind = JsonKind::null;
          repeated = true;
          break;
        }
        slot = (slot + 1) & mask;
      }
    }
  }
  return repeated ? drop_marked(members, count) : count;
}

}  // namespace quillet
