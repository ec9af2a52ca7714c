#include "read/convert/convert.h"

#include <stdexcept>

#include "host/interrupt.h"
#include "read/convert/atomic_target.h"
#include "read/convert/empty_cells.h"
#include "read/convert/simplify.h"

namespace quillet {

namespace {
constexpr std::size_t max_r_length = std::size_t{1} << 52;
// Limits how deep the two functions can recurse on the C++ stack.
constexpr unsigned max_convert_depth = 1000;

// The kind of element that decides which simplification an array is tried
// as: its first; with nested frames, objects after leading nulls make
// records too. A date-time object, where they are read, leads as a scalar
// does (a string, say).
JsonKind leading_kind(const ReadContext &ctx, const JsonValue *elements, std::size_t n) {
  std::size_t i = 0;
  if (ctx.simplify.nested_frames)
    while (i + 1 < n && elements[i].kind == JsonKind::null) ++i;
  if (i > 0 && elements[i].kind != JsonKind::object) return JsonKind::null;
  if (ctx.simplify.mongo_dates && is_mongo_date(elements[i])) return JsonKind::string;
  return elements[i].kind;
}

// The date-time object `value` as a date-time vector of length one.
SEXP date_time(const JsonValue &value) {
  TypeFlags flags;
  flags.add_date(value);
  AtomicTarget target = AtomicTarget::allocate(REALSXP, 1, flags, false, NumberOptions());
  REAL(target.vector)[0] = mongo_date_seconds(value);
  return target.vector;
}

// A number beyond R's integers on its own, kept as a vector of it alone
// would keep it: as a double, its text or an integer64.
SEXP wide_number(ReadContext &ctx, const JsonValue &value) {
  TypeFlags flags;
  flags.add(value);
  switch (flags.number_storage(ctx.simplify.numbers)) {
    case NumberStorage::text: return Rf_ScalarString(number_text(value));
    case NumberStorage::integer64: {
      SEXP x = PROTECT(Rf_allocVector(REALSXP, 1));
      REAL(x)[0] = integer64_bits(value.integer);
      set_integer64_class(x);
      UNPROTECT(1);
      return x;
    }
    case NumberStorage::native: break;
  }
  return ctx.cache.scalar_real(value.kind == JsonKind::integer ? static_cast<double>(value.integer)
                                                               : big_integer_value(value));
}
}  // namespace

SEXP convert_array(ReadContext &ctx, const JsonValue *elements, std::size_t n, unsigned depth) {
  if (n > max_r_length) throw std::length_error("JSON array is too large for R");
  if (n == 0) return ctx.cache.empty_list();
  SEXP simplified = nullptr;
  switch (leading_kind(ctx, elements, n)) {
    case JsonKind::object:
      if (ctx.simplify.data_frame && n <= 2147483647)
        simplified = simplify_records(ctx, FrameRows{elements, nullptr, n}, depth, false);
      break;
    case JsonKind::array:
      if (ctx.simplify.matrix) simplified = simplify_nested(ctx, elements, n);
      break;
    default:
      if (ctx.simplify.vector) simplified = simplify_atomic(ctx, elements, n);
      break;
  }
  if (simplified != nullptr) return simplified;
  SEXP list = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(n)));
  bool empty_cells = false;
  for (std::size_t i = 0; i < n; ++i) {
    SET_VECTOR_ELT(list, static_cast<R_xlen_t>(i), convert_value(ctx, elements[i], depth + 1));
    empty_cells |= elements[i].kind == JsonKind::array && elements[i].size == 0;
    poll_interrupt(ctx.operation_count);
  }
  if (empty_cells && ctx.simplify.typed_empty_cells) type_empty_cells(list, ctx.operation_count);
  UNPROTECT(1);
  return list;
}

SEXP convert_value(ReadContext &ctx, const JsonValue &value, unsigned depth) {
  if (depth > max_convert_depth) throw std::length_error("JSON nesting is too deep");
  switch (value.kind) {
    case JsonKind::null: return R_NilValue;
    case JsonKind::integer:
      if (TypeFlags::fits_r_integer(value.integer))
        return ctx.cache.scalar_integer(static_cast<int>(value.integer));
      return wide_number(ctx, value);
    case JsonKind::real: return ctx.cache.scalar_real(value.real);
    case JsonKind::big_integer: return wide_number(ctx, value);
    case JsonKind::string: return ctx.cache.scalar_string(value);
    case JsonKind::boolean: return Rf_ScalarLogical(value.truth);
    case JsonKind::array: return convert_array(ctx, value.elements, value.size, depth);
    case JsonKind::object: {
      if (ctx.simplify.mongo_dates && is_mongo_date(value)) return date_time(value);
      std::size_t slot;
      if (SEXP shared = ctx.cache.shared_object(value, slot)) return shared;
      R_xlen_t n = value.size;
      SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
      SEXP names = PROTECT(ctx.cache.names(value));
      for (R_xlen_t i = 0; i < n; ++i) {
        SET_VECTOR_ELT(list, i, convert_value(ctx, value.members[i].value, depth + 1));
        poll_interrupt(ctx.operation_count);
      }
      Rf_setAttrib(list, R_NamesSymbol, names);
      UNPROTECT(2);
      return ctx.cache.remember_object(slot, value, list);
    }
  }
  // Not reached: the switch returns for every kind.
  throw std::logic_error("unknown JSON value kind");
}

}  // namespace quillet
