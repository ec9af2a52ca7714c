// The structure: NULL, vectors, lists, objects and nested arrays, compact
// or indented.
#include "write/writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "host/interrupt.h"
#include "host/r_args.h"

namespace quillet {

namespace {

// Caps the cell product at 2^52, so the strides and offsets worked out from the extents stay far
// inside 64 bits.
constexpr std::int64_t max_array_cells = std::int64_t{1} << 52;

[[noreturn]] void too_deep() { throw std::invalid_argument("JSON nesting is too deep"); }

}  // namespace

// Keeps references to the sink and the options, so both must outlive the writer. An indent of 0
// still counts as indented: line feeds are written, with no spaces after them.
JsonWriter::JsonWriter(OutputSink &sink, const WriterOptions &options)
    : sink_(sink),
      options_(options),
      indented_(options.indent >= 0),
      native_utf8_(native_encoding_is_utf8()),
      escaper_(string_escaper(options.escape_slash)) {}

void JsonWriter::newline_indent(unsigned depth) {
  if (!indented_) return;
  sink_.put('\n');
  std::uint64_t spaces = std::uint64_t{depth} * static_cast<std::uint64_t>(options_.indent);
  // Deep indentation can exceed the largest room the sink hands out, so the spaces go in pieces:
  // 40000 of them become 32768 and then 7232.
  while (spaces > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(spaces, OutputSink::largest_piece));
    std::memset(sink_.room(n), ' ', n);
    sink_.commit(n);
    spaces -= n;
  }
}

// The order of the tests matters. A data frame is itself a list and has to be caught before the
// list branch, and dimensions are looked at before names, so a matrix becomes nested arrays.
void JsonWriter::write_value(SEXP x, unsigned depth) {
  if (depth > max_write_depth) too_deep();
  if (x == R_NilValue) {
    if (options_.null_as_list)
      sink_.append("{}", 2);
    else
      sink_.append("null", 4);
    return;
  }
  const WriterAttributes attributes = read_attributes(x);
  if (class_contains(attributes.klass, "data.frame")) {
    write_data_frame(x, attributes.klass, depth);
    return;
  }
  if (attributes.dim != R_NilValue) {
    if (TYPEOF(x) == VECSXP) throw std::invalid_argument("unsupported array type");
    write_array(x, attributes, depth);
    return;
  }
  // POSIXlt is stored as a list but is a vector of times, so it goes to the classifier instead of
  // being written as an object.
  if (TYPEOF(x) != VECSXP || class_contains(attributes.klass, "POSIXlt")) {
    write_atomic(x, attributes.klass);
    return;
  }
  const SEXP names = attributes.names;
  if (names == R_NilValue)
    write_list(x, depth);
  else if (TYPEOF(names) == STRSXP && XLENGTH(names) == XLENGTH(x))
    write_object(x, names, depth);
  else
    throw std::invalid_argument("invalid names");
}

void JsonWriter::write_atomic(SEXP x, SEXP klass) {
  ProtectedObjects kept;
  const ClassifiedValue cv = classify_value(options_, x, klass, kept);
  const std::int64_t n = XLENGTH(cv.value);
  // One JSON text is the value it holds, not a vector of one.
  const bool unboxed = options_.auto_unbox || cv.kind == ValueKind::json_text;
  // A value classified as scalar is bare whatever the options say, while unboxing by option gives
  // way to `as_is`. Empty vectors always get brackets.
  if (n == 1 && (cv.scalar || (unboxed && !cv.as_is))) {
    write_element(cv, 0);
    return;
  }
  write_bracketed(cv);
}

void JsonWriter::write_bracketed(const ClassifiedValue &cv) {
  const std::int64_t n = XLENGTH(cv.value);
  sink_.put('[');
  if (n > 0) {
    // Asked after element 0, then after every element whose index is a
    // multiple of the stride.
    write_run(cv, 0, 1, 0, 1);
    raise_if_interrupted();
    for (std::int64_t i = 1; i < n;) {
      // Rounds i up to a multiple of the stride and goes one past it, so that element ends the
      // run. From i = 1 the stop is 65537, the last element written is 65536, and the check below
      // fires; the next stop is 131073.
      const std::int64_t stop = std::min(n, (i + interrupt_stride - 1) / interrupt_stride * interrupt_stride + 1);
      write_run(cv, 0, 1, i, stop);
      i = stop;
      if ((stop - 1) % interrupt_stride == 0) raise_if_interrupted();
    }
  }
  sink_.put(']');
}

void JsonWriter::write_list(SEXP x, unsigned depth) {
  const R_xlen_t n = XLENGTH(x);
  sink_.put('[');
  // Returns before any indentation, so an empty list is "[]" in both layouts.
  if (n == 0) {
    sink_.put(']');
    return;
  }
  for (R_xlen_t i = 0; i < n; ++i) {
    if (i != 0) sink_.put(',');
    newline_indent(depth + 1);
    within(PathStepKind::element, R_NilValue, i, [&] { write_value(VECTOR_ELT(x, i), depth + 1); });
    // Asked outside `within`, so an interrupt here doesn't add element i to the failure path.
    if (i % interrupt_stride == 0) raise_if_interrupted();
  }
  newline_indent(depth);
  sink_.put(']');
}

void JsonWriter::write_key(SEXP name, std::int64_t position) {
  if (name != NA_STRING && R_CHAR(name)[0] != '\0') {
    write_string(name);
    return;
  }
  // Two quotes and up to 22 characters between them fill the room exactly; a 64-bit integer needs
  // at most 20.
  char *p = sink_.room(24);
  p[0] = '"';
  char *end = std::to_chars(p + 1, p + 23, position).ptr;
  *end++ = '"';
  sink_.commit(static_cast<std::size_t>(end - p));
}

void JsonWriter::write_object(SEXP x, SEXP names, unsigned depth) {
  const R_xlen_t n = XLENGTH(x);
  sink_.put('{');
  for (R_xlen_t i = 0; i < n; ++i) {
    if (i != 0) sink_.put(',');
    newline_indent(depth + 1);
    // Members without a name are keyed by their 1-based position. A key
    // that cannot be written is the member's failure too.
    within(PathStepKind::member, names, i, [&] {
      write_key(STRING_ELT(names, i), i + 1);
      key_separator();
      write_value(VECTOR_ELT(x, i), depth + 1);
    });
    if (i % interrupt_stride == 0) raise_if_interrupted();
  }
  if (n > 0) newline_indent(depth);
  sink_.put('}');
}

void JsonWriter::write_array(SEXP x, const WriterAttributes &attributes, unsigned depth) {
  ProtectedObjects kept;
  const ClassifiedValue cv = classify_value(options_, x, attributes.klass, kept);
  const SEXP dim = attributes.dim;
  if (TYPEOF(dim) != INTSXP || XLENGTH(dim) == 0) throw std::invalid_argument("invalid array dimensions");
  const R_xlen_t k = XLENGTH(dim);
  // Each dimension is one more nesting level. Testing k alone first keeps the unsigned subtraction
  // from wrapping. At depth 998 two dimensions still pass; at 999 they fail.
  if (k > static_cast<R_xlen_t>(max_write_depth) || depth > max_write_depth - static_cast<unsigned>(k))
    too_deep();
  const int *extents = INTEGER_RO(dim);
  // R stores arrays column-major: stepping along dimension j moves by the
  // product of the extents before it.
  strides_.assign(static_cast<std::size_t>(k), 0);
  std::int64_t cells = 1;
  for (R_xlen_t j = 0; j < k; ++j) {
    const int g = extents[j];
    if (g == NA_INTEGER || g < 0) throw std::invalid_argument("invalid array dimensions");
    strides_[j] = cells;
    // Divides before multiplying, so the product can't overflow; a zero extent skips the division.
    // Extents 2, 3, 4 give strides 1, 2, 6 and 24 cells.
    if (g != 0 && cells > max_array_cells / g) throw std::length_error("array dimensions are too large");
    cells *= g;
  }
  // Also for empty vectors: every cell the extents promise must exist.
  if (XLENGTH(cv.value) != cells) throw std::invalid_argument("array dimensions do not match its length");
  write_dim_array(cv, extents, 0, 0, depth);
}

// Recurses one dimension per level, with `offset` summing the steps taken so far. A 2 by 3 matrix
// holding 1 to 6 has strides 1 and 2 and comes out as rows 1, 3, 5 and 2, 4, 6.
void JsonWriter::write_dim_array(const ClassifiedValue &cv, const int *dim, std::size_t level,
                                 std::int64_t offset, unsigned depth) {
  const std::int64_t g = dim[level];
  const std::int64_t stride = strides_[level];
  sink_.put('[');
  if (g > 0 && level + 1 == strides_.size()) {
    // The innermost level: elements in runs that end where the element
    // count reaches a multiple of the interrupt stride.
    for (std::int64_t h = 0; h < g;) {
      // The count runs on across rows, so many short rows reach a check too. With 65530 counted
      // and a row of 10, the first run takes 6 elements, the check follows, and the other 4 come
      // next.
      const std::int64_t until_check =
          interrupt_stride - static_cast<std::int64_t>(element_count_ % interrupt_stride);
      const std::int64_t stop = std::min(g, h + until_check);
      write_run(cv, offset, stride, h, stop);
      element_count_ += static_cast<std::uint64_t>(stop - h);
      h = stop;
      if (element_count_ % interrupt_stride == 0) raise_if_interrupted();
    }
  } else if (g > 0) {
    for (std::int64_t h = 0; h < g; ++h) {
      if (h != 0) sink_.put(',');
      newline_indent(depth + 1);
      write_dim_array(cv, dim, level + 1, offset + h * stride, depth + 1);
      poll_interrupt(element_count_);
    }
    // Only outer levels put the closing bracket on its own line; an innermost row stays on one
    // line.
    newline_indent(depth);
  }
  sink_.put(']');
}

}  // namespace quillet
