// Arrays of scalars become atomic vectors.
#include "host/interrupt.h"
#include "read/convert/atomic_target.h"
#include "read/convert/simplify.h"

namespace quillet {

// One pass over the elements gathers their kinds into flags that pick a single vector type, and a
// second stores each element at its own index.
SEXP simplify_atomic(ReadContext &ctx, const JsonValue *elements, std::size_t n) {
  TypeFlags flags;
  // Dates are tried only when add refuses an element and mongo_dates is on; the first element
  // neither accepts ends the attempt.
  for (std::size_t i = 0; i < n; ++i)
    if (!flags.add(elements[i]) && !(ctx.simplify.mongo_dates && flags.add_date(elements[i]))) return nullptr;
  SEXPTYPE type = flags.vector_type();
  if (type == NILSXP) return nullptr;
  AtomicTarget target = AtomicTarget::allocate(type, static_cast<R_xlen_t>(n), flags, ctx.simplify.lazy_strings,
                                                ctx.simplify.numbers);
  PROTECT(target.vector);
  for (std::size_t i = 0; i < n; ++i) {
    target.store(ctx.cache, static_cast<R_xlen_t>(i), elements[i]);
    poll_interrupt(ctx.operation_count);
  }
  // The vector goes back unprotected, so the caller must protect it before allocating in R again.
  UNPROTECT(1);
  return target.vector;
}

}  // namespace quillet
