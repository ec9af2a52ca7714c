// Rectangular nests of arrays become matrices and higher arrays.
#include "host/interrupt.h"
#include "read/convert/atomic_target.h"
#include "read/convert/simplify.h"

namespace quillet {

namespace {

constexpr std::size_t max_dims = 64;
constexpr std::uint64_t max_cells = std::uint64_t{1} << 52;

struct Dims {
  std::size_t extent[max_dims];
  std::size_t count = 0;
};

// Whether the rows of `array` (arrays at the last level but one) all hold
// `columns` scalars of compatible kinds. The last two levels are walked by
// one loop, as most nests are matrices of short rows (coordinate pairs).
bool check_rows(ReadContext &ctx, const JsonValue &array, std::size_t columns, TypeFlags &flags) {
  for (const JsonValue &row : array) {
    if (row.kind != JsonKind::array || row.size != columns) return false;
    poll_interrupt(ctx.operation_count);
    for (const JsonValue &cell : row)
      if (!flags.add(cell)) return false;
  }
  return true;
}

// Whether `array` and everything below it has the extents `dims` from
// `level` on, with scalars of compatible kinds at the last level.
bool check_array_shape(ReadContext &ctx, const JsonValue &array, const Dims &dims,
                       std::size_t level, TypeFlags &flags) {
  if (array.size != dims.extent[level]) return false;
  if (level + 2 == dims.count) return check_rows(ctx, array, dims.extent[level + 1], flags);
  poll_interrupt(ctx.operation_count);
  for (const JsonValue &element : array)
    if (element.kind != JsonKind::array || !check_array_shape(ctx, element, dims, level + 1, flags))
      return false;
  return true;
}

// Stores the cells below `array` in column-major order: element m of a
// level goes `m * stride` beyond `start`, the stride growing by each extent.
void fill_array(ReadContext &ctx, const JsonValue &array, const Dims &dims, std::size_t level,
                R_xlen_t start, R_xlen_t stride, AtomicTarget &target) {
  R_xlen_t position = start;
  const R_xlen_t inner = stride * static_cast<R_xlen_t>(dims.extent[level]);
  if (level + 2 == dims.count) {
    for (const JsonValue &row : array) {
      R_xlen_t cell_position = position;
      for (const JsonValue &cell : row) {
        target.store(ctx.cache, cell_position, cell);
        cell_position += inner;
      }
      position += stride;
    }
    return;
  }
  for (const JsonValue &element : array) {
    fill_array(ctx, element, dims, level + 1, position, inner, target);
    position += stride;
  }
}

}  // namespace

SEXP simplify_nested(ReadContext &ctx, const JsonValue *elements, std::size_t n) {
  Dims dims;
  // The extents, read down the chain of first elements.
  const JsonValue *first = elements;
  std::size_t length = n;
  for (;;) {
    if (length == 0 || length > 2147483647 || dims.count == max_dims) return nullptr;
    dims.extent[dims.count++] = length;
    if (first[0].kind != JsonKind::array) break;
    length = first[0].size;
    first = first[0].elements;
  }

  TypeFlags flags;
  JsonValue outer;
  outer.kind = JsonKind::array;
  outer.size = static_cast<std::uint32_t>(n);
  outer.elements = elements;
  if (!check_array_shape(ctx, outer, dims, 0, flags)) return nullptr;
  SEXPTYPE type = flags.vector_type();
  if (type == NILSXP) return nullptr;

  std::uint64_t cells = 1;
  for (std::size_t k = 0; k < dims.count; ++k) {
    if (max_cells / dims.extent[k] < cells) return nullptr;
    cells *= dims.extent[k];
  }

  AtomicTarget target = AtomicTarget::allocate(type, static_cast<R_xlen_t>(cells), flags,
                                                 ctx.simplify.lazy_strings, ctx.simplify.numbers);
  SEXP result = PROTECT(target.vector);
  fill_array(ctx, outer, dims, 0, 0, 1, target);
  SEXP dim = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(dims.count)));
  for (std::size_t k = 0; k < dims.count; ++k) INTEGER(dim)[k] = static_cast<int>(dims.extent[k]);
  Rf_setAttrib(result, R_DimSymbol, dim);
  UNPROTECT(2);
  return result;
}

}  // namespace quillet
