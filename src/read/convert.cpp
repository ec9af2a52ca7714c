/*
 * Converts parsed JSON values into R objects. convert_root and convert_records set up the column
 * storage and the value cache, then run the recursion between convert_value and convert_array
 * under R's unwind protection. An array is first tried as one simplified R object, and becomes a
 * list when that attempt returns a null pointer. The cache hands back R objects already made for
 * equal strings, numbers and key sets, and it compares against the parsed document's own memory,
 * so the document must outlive the conversion.
 */
#include <cstring>
#include <stdexcept>

#include "host/interrupt.h"
#include "host/r_args.h"
#include "host/r_strings.h"
#include "host/unwind.h"
#include "read/keys.h"
#include "read/read_context.h"

namespace quillet {

namespace {
// The length limit of R's long vectors, 2^52 elements.
constexpr std::size_t max_r_length = std::size_t{1} << 52;
// Bounds the recursion, and with it the C++ stack, since each nested array or object goes one
// level deeper.
constexpr unsigned max_convert_depth = 1000;
}  // namespace

// Each hash leads to a single slot, and a different string landing there replaces the one held.
// Strings above the length limit bypass the cache.
SEXP ValueCache::string(std::string_view bytes) {
  if (bytes.size() > longest_cached_string) return make_r_string(bytes);
  StringSlot &slot = strings_[hash_key(bytes.data(), bytes.size()) % slots];
  if (slot.value != nullptr && slot.length == bytes.size() &&
      std::memcmp(slot.bytes, bytes.data(), bytes.size()) == 0)
    return slot.value;
  SEXP value = make_r_string(bytes);
  // The slot keeps a pointer to the caller's bytes, not a copy, so those bytes must stay in place
  // while the cache is in use.
  slot = {bytes.data(), bytes.size(), value};
  return value;
}

// The slot is picked by member count alone, so a run of records with the same keys in the same
// order shares one names vector. Objects with equally many but different keys, such as {"a":1} and
// {"b":1}, replace each other's entry.
SEXP ValueCache::names(const JsonValue &object) {
  const std::uint32_t n = object.size;
  NamesSlot &slot = names_[n % slots];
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
  // The unsigned cast keeps the index in range for negative numbers: -1 becomes 4294967295 before
  // the remainder is taken.
  ScalarSlot &slot = integers_[static_cast<std::uint32_t>(x) % slots];
  if (slot.value != nullptr && slot.key == static_cast<std::uint32_t>(x)) return slot.value;
  SEXP value = share(Rf_ScalarInteger(x));
  slot = {static_cast<std::uint32_t>(x), value};
  return value;
}

SEXP ValueCache::scalar_real(double x) {
  // Comparing bit patterns instead of values keeps 0 and -0 apart.
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  // Small whole numbers as doubles have only zeros in their low bits, so the shifts fold the high
  // bits down to spread them over the slots.
  ScalarSlot &slot = reals_[(bits ^ (bits >> 29) ^ (bits >> 47)) % slots];
  if (slot.value != nullptr && slot.key == bits) return slot.value;
  SEXP value = share(Rf_ScalarReal(x));
  slot = {bits, value};
  return value;
}

SEXP ValueCache::scalar_string(std::string_view bytes) {
  SEXP element = string(bytes);
  // R keeps one CHARSXP for each distinct string and encoding, so the address can stand for the
  // text. The shift drops low bits that alignment leaves mostly constant.
  std::uint64_t key = reinterpret_cast<std::uintptr_t>(element);
  ScalarSlot &slot = string_scalars_[(key >> 4) % slots];
  if (slot.value != nullptr && slot.key == key) return slot.value;
  SEXP value = share(Rf_ScalarString(element));
  slot = {key, value};
  return value;
}

// Only integers and reals mix, by widening: 1 and 2.5 give REALSXP, while true and 1 give NILSXP.
SEXPTYPE TypeFlags::vector_type() const {
  if (logical) return (integer || real || string) ? NILSXP : LGLSXP;
  if (string) return (integer || real) ? NILSXP : STRSXP;
  if (integer) return real ? REALSXP : INTSXP;
  return real ? REALSXP : NILSXP;
}

// Filling with missing values first means that a JSON null needs no store later. The vector comes
// back unprotected, so the caller must protect it before R allocates again.
AtomicTarget AtomicTarget::allocate(SEXPTYPE type, R_xlen_t length) {
  AtomicTarget target;
  target.type = type;
  target.vector = Rf_allocVector(type, length);
  switch (type) {
    case LGLSXP:
    case INTSXP: {
      int *out = type == LGLSXP ? LOGICAL(target.vector) : INTEGER(target.vector);
      for (R_xlen_t i = 0; i < length; ++i) out[i] = NA_INTEGER;  // NA_LOGICAL too
      target.data = out;
      break;
    }
    case REALSXP: {
      double *out = REAL(target.vector);
      for (R_xlen_t i = 0; i < length; ++i) out[i] = NA_REAL;
      target.data = out;
      break;
    }
    default:  // a new character vector holds "" everywhere
      for (R_xlen_t i = 0; i < length; ++i) SET_STRING_ELT(target.vector, i, NA_STRING);
      break;
  }
  return target;
}

// The first pass settles the type before anything is allocated, so a failed attempt costs no R
// memory. [1, null, 3] gives the integers 1, NA, 3; [1, "a"] and [null, null] return a null
// pointer and are left to become lists.
SEXP simplify_atomic(ReadContext &ctx, const JsonValue *elements, std::size_t n) {
  TypeFlags flags;
  for (std::size_t i = 0; i < n; ++i)
    if (!flags.add(elements[i])) return nullptr;
  SEXPTYPE type = flags.vector_type();
  if (type == NILSXP) return nullptr;
  AtomicTarget target = AtomicTarget::allocate(type, static_cast<R_xlen_t>(n));
  PROTECT(target.vector);
  for (std::size_t i = 0; i < n; ++i) {
    target.store(ctx, static_cast<R_xlen_t>(i), elements[i]);
    poll_interrupt(ctx.operation_count);
  }
  UNPROTECT(1);
  return target.vector;
}

// The first element alone decides which simplification is tried. [1, [2]] is tried as an atomic
// vector, fails on the inner array and ends as a list.
SEXP convert_array(ReadContext &ctx, const JsonValue *elements, std::size_t n, unsigned depth) {
  if (n > max_r_length) throw std::length_error("JSON array is too large for R");
  // Must come before the switch, which reads elements[0].
  if (n == 0) return ctx.cache->empty_list();
  SEXP simplified = nullptr;
  switch (elements[0].kind) {
    case JsonKind::object:
      // A data frame's row count has to fit an R integer.
      if (ctx.simplify_data_frame && n <= 2147483647) simplified = simplify_records(ctx, elements, n);
      break;
    case JsonKind::array:
      if (ctx.simplify_matrix) simplified = simplify_nested(ctx, elements, n);
      break;
    default:
      if (ctx.simplify_vector) simplified = simplify_atomic(ctx, elements, n);
      break;
  }
  if (simplified != nullptr) return simplified;
  SEXP list = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(n)));
  for (std::size_t i = 0; i < n; ++i) {
    // Each new value goes straight into the protected list, so it needs no protection of its own.
    SET_VECTOR_ELT(list, static_cast<R_xlen_t>(i), convert_value(ctx, elements[i], depth + 1));
    poll_interrupt(ctx.operation_count);
  }
  UNPROTECT(1);
  return list;
}

SEXP convert_value(ReadContext &ctx, const JsonValue &value, unsigned depth) {
  // The root has depth 0, so values at depth 1000 still convert and those at 1001 throw.
  if (depth > max_convert_depth) throw std::length_error("JSON nesting is too deep");
  switch (value.kind) {
    case JsonKind::null: return R_NilValue;
    case JsonKind::integer:
      if (TypeFlags::fits_r_integer(value.integer))
        return ctx.cache->scalar_integer(static_cast<int>(value.integer));
      // An integer outside R's range becomes a double: 3000000000 is kept exactly, but beyond 2^53
      // it may be rounded.
      return ctx.cache->scalar_real(static_cast<double>(value.integer));
    case JsonKind::real: return ctx.cache->scalar_real(value.real);
    case JsonKind::string: return ctx.cache->scalar_string(value.string());
    case JsonKind::boolean: return Rf_ScalarLogical(value.truth);
    case JsonKind::array: return convert_array(ctx, value.elements, value.size, depth);
    case JsonKind::object: {
      R_xlen_t n = value.size;
      SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
      // Protected here as well, because a nested object with as many members can take over the
      // cache slot while the loop runs.
      SEXP names = PROTECT(ctx.cache->names(value));
      for (R_xlen_t i = 0; i < n; ++i) {
        SET_VECTOR_ELT(list, i, convert_value(ctx, value.members[i].value, depth + 1));
        poll_interrupt(ctx.operation_count);
      }
      Rf_setAttrib(list, R_NamesSymbol, names);
      UNPROTECT(2);
      return list;
    }
  }
  throw std::logic_error("unsupported Glaze JSON value");
}

// The other two switches count only when simplifyVector is on; without it arrays become plain
// lists. The context still lacks its columns and cache, which convert_with_scratch sets.
ReadContext read_switches(SEXP simplifyVector, SEXP simplifyDataFrame, SEXP simplifyMatrix) {
  bool matrix = require_flag(simplifyMatrix, "simplifyMatrix");
  bool data_frame = require_flag(simplifyDataFrame, "simplifyDataFrame");
  bool vector = require_flag(simplifyVector, "simplifyVector");
  ReadContext ctx;
  ctx.simplify_vector = vector;
  ctx.simplify_data_frame = data_frame && vector;
  ctx.simplify_matrix = matrix && vector;
  return ctx;
}

namespace {

// Runs one conversion with the scratch storage it needs, owned here, outside
// the code that allocates in R, so that an R error cannot skip its release.
template <typename Convert>
SEXP convert_with_scratch(ReadContext &ctx, Convert &&convert) {
  ColumnSet columns;
  ValueCache cache;
  // These point at locals, so they are good only until this call returns.
  ctx.columns = &columns;
  ctx.cache = &cache;
  return with_r_unwind(convert);
}

}  // namespace

SEXP convert_root(ReadContext &ctx, const JsonValue &root) {
  return convert_with_scratch(ctx, [&] { return convert_value(ctx, root, 0); });
}

// Treats the records as the elements of one top-level array, so they simplify the same way; no
// records give an empty list.
SEXP convert_records(ReadContext &ctx, const std::vector<JsonValue> &records) {
  return convert_with_scratch(ctx, [&] { return convert_array(ctx, records.data(), records.size(), 0); });
}

}  // namespace quillet
