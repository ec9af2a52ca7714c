/*
 * Makes R strings, names vectors and length-one vectors, handing back the earlier object when the
 * same content returns. Content picks one slot of a table and a miss overwrites that slot, so a
 * collision costs a rebuild but not a wrong value: a hit needs the whole key to match. String and
 * names slots keep pointers into the caller's text and members, which must stay in place while the
 * cache is in use.
 */
#include "read/value_cache.h"

#include <cstring>

#include "host/r_strings.h"
#include "read/keys.h"

namespace quillet {

SEXP ValueCache::string(std::string_view bytes) {
  if (bytes.size() > longest_cached_string) return make_r_string(bytes);
  // Strings that hardly repeat (ids, free text) would pay the hash and the
  // comparison for nothing: a probe of strings with few hits turns the cache
  // off for a while, after which it is probed again, since later parts of a
  // document may repeat more.
  if (strings_resting_ != 0) {
    --strings_resting_;
    return make_r_string(bytes);
  }
  // The string that completes a probe is still looked up. With fewer than 1024 / 16 = 64 hits, the
  // 65536 short strings after it bypass the table.
  if (++strings_probed_ == probe_strings) {
    if (strings_hit_ < probe_strings / 16) strings_resting_ = rest_strings;
    strings_probed_ = 0;
    strings_hit_ = 0;
  }
  StringSlot &slot = strings_[hash_key(bytes.data(), bytes.size()) % slots];
  if (slot.value != nullptr && slot.length == bytes.size() &&
      std::memcmp(slot.bytes, bytes.data(), bytes.size()) == 0) {
    ++strings_hit_;
    return slot.value;
  }
  SEXP value = make_r_string(bytes);
  slot = {bytes.data(), bytes.size(), value};
  return value;
}

SEXP ValueCache::names(const JsonValue &object) {
  const std::uint32_t n = object.size;
  NamesSlot &slot = names_[n % slots];
  // Objects of 3 and of 259 members share slot 3, so the size is compared before any key is read.
  if (slot.value != nullptr && slot.size == n) {
    bool same = true;
    for (std::uint32_t i = 0; i < n && same; ++i)
      same = slot.members[i].key.string() == object.members[i].key.string();
    if (same) return slot.value;
  }
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
  for (std::uint32_t i = 0; i < n; ++i) SET_STRING_ELT(names, i, string(object.members[i].key.string()));
  UNPROTECT(1);
  slot = {object.members, n, share(names)};
  return names;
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
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  // Bits are compared, not values: 0.0 and -0.0 stay apart, and a NaN can be found again although
  // it never equals itself.
  ScalarSlot &slot = reals_[(bits ^ (bits >> 29) ^ (bits >> 47)) % slots];
  if (slot.value != nullptr && slot.key == bits) return slot.value;
  SEXP value = share(Rf_ScalarReal(x));
  slot = {bits, value};
  return value;
}

SEXP ValueCache::scalar_string(std::string_view bytes) {
  SEXP element = string(bytes);
  // R keeps one CHARSXP per text and encoding, so the address identifies the string even when it
  // was made without the table.
  std::uint64_t key = reinterpret_cast<std::uintptr_t>(element);
  ScalarSlot &slot = string_scalars_[(key >> 4) % slots];
  if (slot.value != nullptr && slot.key == key) return slot.value;
  SEXP value = share(Rf_ScalarString(element));
  slot = {key, value};
  return value;
}

}  // namespace quillet
