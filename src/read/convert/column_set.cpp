/*
 * A hash table with linear probing that maps column names to positions. It stores positions only,
 * so callers must pass the same names vector each time, and call clear before the first find or
 * insert.
 */
#include "read/convert/column_set.h"

#include "read/parse/keys.h"

namespace quillet {

void ColumnIndex::clear(std::size_t expected) {
  // A power of two, as the masks require: 10 expected names give 32 slots.
  std::size_t capacity = 16;
  while (capacity < 2 * expected) capacity *= 2;
  slots_.assign(capacity, 0);
  used_ = 0;
}

long ColumnIndex::find(std::string_view name, const std::vector<std::string_view> &names) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash_key(name.data(), name.size()) & mask;
  for (;;) {
    std::uint32_t held = slots_[slot];
    if (held == 0) return -1;
    if (same_text(names[held - 1], name)) return static_cast<long>(held - 1);
    slot = (slot + 1) & mask;
  }
}

void ColumnIndex::insert(std::string_view name, std::uint32_t position,
                         const std::vector<std::string_view> &names) {
  // With 16 slots, the ninth name doubles the table, so probing always meets an empty slot.
  if (2 * (used_ + 1) > slots_.size()) {
    // Keep the table at most half full, rehashing every name it holds.
    slots_.assign(slots_.size() * 2, 0);
    used_ = 0;
    for (std::uint32_t p = 0; p < position; ++p) insert(names[p], p, names);
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash_key(name.data(), name.size()) & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = position + 1;
  ++used_;
}

}  // namespace quillet
