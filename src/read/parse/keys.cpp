#include "read/parse/keys.h"

#include <chrono>
#include <cstring>
#include <random>

#include "common/wide_multiply.h"

namespace quillet {

namespace {

std::uint64_t read64(const char *p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

std::uint64_t read32(const char *p) {
  std::uint32_t x;
  std::memcpy(&x, p, 4);
  return x;
}

// The full 128-bit product of two words folded to 64 bits: every bit of the
// result depends on every bit of both operands.
std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  const Words128 product = multiply_wide(a, b);
  return product.low ^ product.high;
}

// A secret drawn once per process. A fixed hash can be attacked by a text
// whose keys were chosen to collide, turning every table lookup into a scan
// of the whole table; keys of a text cannot be chosen against a value that
// is not known before the process starts. The hash only places keys in
// tables, so no result depends on it.
struct HashSecret {
  std::uint64_t lane;
  std::uint64_t start;
};

HashSecret draw_secret() {
  std::uint64_t seed = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  seed ^= reinterpret_cast<std::uintptr_t>(&seed);  // the stack's place, randomised by ASLR
  try {
    std::random_device device;
    seed ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // No entropy source: the clock and the address serve alone.
  }
  // Odd words with about as many one bits as zero bits make good operands.
  HashSecret secret;
  secret.lane = fold_multiply(seed ^ 0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull) | 1;
  secret.start = fold_multiply(seed ^ 0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull) | 1;
  return secret;
}

const HashSecret secret = draw_secret();

}  // namespace

std::uint64_t hash_key(const char *s, std::size_t n) {
  // Every byte counts: keys that share their length and both ends (numbered
  // names, paths) must still spread over the table. Sixteen bytes at a time
  // go through one folded multiply, each step keyed by the secret and by the
  // state so far; the last (up to) sixteen are read as two words, which may
  // overlap the bytes before them.
  std::uint64_t state = secret.start ^ (n * 0x9E3779B97F4A7C15ull);
  std::uint64_t a = 0, b = 0;
  if (n > 16) {
    const char *p = s;
    std::size_t left = n;
    for (; left > 16; p += 16, left -= 16)
      state = fold_multiply(read64(p) ^ secret.lane, read64(p + 8) ^ state);
    a = read64(s + n - 16);
    b = read64(s + n - 8);
  } else if (n >= 8) {
    a = read64(s);
    b = read64(s + n - 8);
  } else if (n >= 4) {
    a = read32(s);
    b = read32(s + n - 4);
  } else if (n > 0) {
    a = (static_cast<std::uint64_t>(static_cast<unsigned char>(s[0])) << 16) |
        (static_cast<std::uint64_t>(static_cast<unsigned char>(s[n / 2])) << 8) |
        static_cast<unsigned char>(s[n - 1]);
  }
  return fold_multiply(a ^ secret.lane, b ^ state);
}

namespace {

bool same_key(const JsonValue &a, const JsonValue &b) { return same_text(a.string(), b.string()); }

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
                                std::vector<std::uint64_t> &slots) {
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
    // A slot holds the member's position + 1 in its low half and the high
    // half of its key's hash in its high half (0 is empty), so that a probe
    // reads a member's key, somewhere in a large object's memory, only when
    // the hashes agree.
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    slots.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    constexpr std::uint64_t high_half = 0xFFFFFFFF00000000ull;
    for (std::size_t i = 0; i < count; ++i) {
      const JsonValue &key = members[2 * i];
      const std::uint64_t hash = hash_key(key.chars, key.size);
      const std::uint64_t tag = hash & high_half;
      std::size_t slot = hash & mask;
      for (;;) {
        const std::uint64_t held = slots[slot];
        if (held == 0) {
          slots[slot] = tag | (i + 1);
          break;
        }
        const std::size_t first = (held & ~high_half) - 1;
        if ((held & high_half) == tag && same_key(members[2 * first], key)) {
          members[2 * first + 1] = members[2 * i + 1];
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
