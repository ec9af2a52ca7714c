#include <algorithm>
#include <cstring>

#include "read/grammar.h"

namespace quillet {

void *Arena::allocate(std::size_t bytes) {
  bytes = (bytes + 7) & ~std::size_t{7};
  if (bytes > left_) {
    // Blocks double up to 4 MiB so that small documents stay small and large
    // ones need few blocks; an oversized request gets a block of its own.
    std::size_t size = bytes > block_size_ ? bytes : block_size_;
    blocks_.emplace_back(new unsigned char[size]);
    next_ = blocks_.back().get();
    left_ = size;
    if (block_size_ < (std::size_t{4} << 20)) block_size_ *= 2;
  }
  void *block = next_;
  next_ += bytes;
  left_ -= bytes;
  return block;
}

namespace grammar_detail {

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

}  // namespace grammar_detail

bool parse_text(std::string_view text, Arena &arena, ParseScratch &scratch, JsonValue &out) {
  TextSource source;
  Grammar<TextSource> grammar(source, arena, scratch);
  const Byte *p = reinterpret_cast<const Byte *>(text.data());
  const Byte *end = p + text.size();
  if (!grammar.parse(p, end, out)) return false;
  while (grammar_detail::is_space(*p)) ++p;
  return p == end;
}

bool is_valid_text(std::string_view text) {
  TextSource source;
  Arena unused_arena;
  ParseScratch unused_scratch;
  Grammar<TextSource, false> grammar(source, unused_arena, unused_scratch);
  const Byte *p = reinterpret_cast<const Byte *>(text.data());
  const Byte *end = p + text.size();
  JsonValue unused;
  if (!grammar.parse(p, end, unused)) return false;
  while (grammar_detail::is_space(*p)) ++p;
  return p == end;
}

bool parse_document(std::string_view text, Document &doc) {
  ParseScratch scratch;
  // Growing the value stack by doubling copies it and touches fresh pages
  // each time; one reservation in proportion to the text avoids most of
  // that (pages are touched only as values arrive).
  scratch.values.reserve(std::min<std::size_t>(text.size() / 8 + 64, std::size_t{1} << 23));
  return parse_text(text, doc.arena(), scratch, doc.root());
}

bool parse_document(const char *text, Document &doc) {
  return parse_document(std::string_view(text, std::strlen(text)), doc);
}

}  // namespace quillet
