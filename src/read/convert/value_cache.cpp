#include "read/convert/value_cache.h"

#include <cstring>

#include "host/r_strings.h"
#include "read/parse/keys.h"

namespace quillet {

SEXP ValueCache::string(std::string_view bytes, bool zero_free) {
  // Long strings repeat too (a user's description in every tweet of theirs),
  // and R reads each string it is given three times (to hash it, to look
  // for non-ASCII bytes and to compare it with the one it has), so one hash
  // here pays off at the first repeat.
  // Strings that hardly repeat (ids, free text) would pay the hash and the
  // comparison for nothing: a probe of strings with few hits turns the cache
  // off for a while, after which it is probed again, since later parts of a
  // document may repeat more.
  if (!string_probe_.look(probe_strings, rest_strings)) return make(bytes, zero_free);
  const std::uint64_t hash = hash_key(bytes.data(), bytes.size());
  StringSlot &slot = strings_[hash % slots];
  if (slot.value != nullptr && slot.hash == hash && same_text(std::string_view(slot.bytes, slot.length), bytes)) {
    ++string_probe_.hit;
    return slot.value;
  }
  SEXP value = make(bytes, zero_free);
  slot = {hash, bytes.data(), bytes.size(), value};
  return value;
}

SEXP ValueCache::names(const JsonValue &object) {
  const std::uint32_t n = object.size;
  NamesSlot &slot = names_[n % slots];
  if (slot.value != nullptr && slot.size == n) {
    bool same = true;
    for (std::uint32_t i = 0; i < n && same; ++i)
      same = same_text(slot.members[i].key.string(), object.members[i].key.string());
    if (same) return slot.value;
  }
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
  for (std::uint32_t i = 0; i < n; ++i) SET_STRING_ELT(names, i, string(object.members[i].key));
  UNPROTECT(1);
  slot = {object.members, n, share(names)};
  return names;
}

namespace {

// Whether an object member's value is one an object may share: a scalar or
// an empty array, which convert the same way whatever the switches.
bool is_leaf(const JsonValue &value) {
  return value.kind != JsonKind::object && (value.kind != JsonKind::array || value.size == 0);
}

std::uint64_t double_bits(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// A number's bits: doubles compare by them, so that -0 and 0 stay apart.
std::uint64_t number_bits(const JsonValue &value) {
  return value.kind == JsonKind::integer ? static_cast<std::uint64_t>(value.integer) : double_bits(value.real);
}

std::uint64_t leaf_hash(const JsonValue &value) {
  switch (value.kind) {
    case JsonKind::string:
    case JsonKind::big_integer: return hash_key(value.chars, value.size);
    case JsonKind::integer:
    case JsonKind::real: return number_bits(value) * 0x9E3779B97F4A7C15ull;
    case JsonKind::boolean: return value.truth ? 3 : 2;
    default: return static_cast<std::uint64_t>(value.kind);
  }
}

bool same_leaf(const JsonValue &a, const JsonValue &b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case JsonKind::string:
    case JsonKind::big_integer: return same_text(a.string(), b.string());
    case JsonKind::integer:
    case JsonKind::real: return number_bits(a) == number_bits(b);
    case JsonKind::boolean: return a.truth == b.truth;
    default: return true;  // null, or an empty array
  }
}

}  // namespace

SEXP ValueCache::shared_object(const JsonValue &object, std::size_t &slot) {
  slot = no_slot;
  const std::uint32_t n = object.size;
  if (n == 0 || n > largest_cached_object) return nullptr;
  for (std::uint32_t i = 0; i < n; ++i)
    if (!is_leaf(object.members[i].value)) return nullptr;
  if (!object_probe_.look(probe_objects, rest_objects)) return nullptr;
  std::uint64_t hash = n;
  for (std::uint32_t i = 0; i < n; ++i) {
    const JsonMember &member = object.members[i];
    hash = (hash ^ hash_key(member.key.chars, member.key.size)) * 0x100000001B3ull;
    hash = (hash ^ leaf_hash(member.value)) * 0x100000001B3ull;
  }
  slot = (hash ^ (hash >> 29)) % slots;
  const ObjectSlot &kept = objects_[slot];
  if (kept.value == nullptr || kept.object->size != n) return nullptr;
  for (std::uint32_t i = 0; i < n; ++i) {
    const JsonMember &a = kept.object->members[i];
    const JsonMember &b = object.members[i];
    if (!same_text(a.key.string(), b.key.string()) || !same_leaf(a.value, b.value)) return nullptr;
  }
  ++object_probe_.hit;
  return kept.value;
}

SEXP ValueCache::remember_object(std::size_t slot, const JsonValue &object, SEXP list) {
  if (slot != no_slot) objects_[slot] = {&object, share(list)};
  return list;
}

SEXP ValueCache::empty_list() {
  if (empty_list_ == nullptr) empty_list_ = share(Rf_allocVector(VECSXP, 0));
  return empty_list_;
}

SEXP ValueCache::scalar_integer(int x) {
  ScalarSlot &slot = integers_[static_cast<std::uint32_t>(x) % slots];
  if (slot.value != nullptr && slot.key == static_cast<std::uint32_t>(x)) return slot.value;
  SEXP value = share(Rf_ScalarInteger(x));
  slot = {static_cast<std::uint32_t>(x), value};
  return value;
}

SEXP ValueCache::scalar_real(double x) {
  const std::uint64_t bits = double_bits(x);
  ScalarSlot &slot = reals_[(bits ^ (bits >> 29) ^ (bits >> 47)) % slots];
  if (slot.value != nullptr && slot.key == bits) return slot.value;
  SEXP value = share(Rf_ScalarReal(x));
  slot = {bits, value};
  return value;
}

SEXP ValueCache::scalar_string(const JsonValue &text) {
  SEXP element = string(text);
  std::uint64_t key = reinterpret_cast<std::uintptr_t>(element);
  ScalarSlot &slot = string_scalars_[(key >> 4) % slots];
  if (slot.value != nullptr && slot.key == key) return slot.value;
  SEXP value = share(Rf_ScalarString(element));
  slot = {key, value};
  return value;
}

}  // namespace quillet
