// Data frames in the rows, columns and values layouts, and their rows as
// records of a batch.
#include "write/data_frame.h"

#include <cmath>
#include <stdexcept>

#include "host/interrupt.h"
#include "host/r_args.h"
#include "write/escape.h"
#include "common/number_format.h"
#include "write/writer.h"

namespace quillet {

namespace {

[[noreturn]] void not_a_matrix() {
  throw std::invalid_argument("data frame columns with dimensions must be atomic matrices");
}

// The row names attribute as R stores it: c(NA, -n) (or c(NA, n)) stands
// for the automatic names 1..n.
RowNames read_row_names(SEXP df, std::int64_t &count, bool &present) {
  // The attribute list is walked by hand because Rf_getAttrib expands the compact form into a full
  // vector of row names. When there is no row names attribute, `present` is false and `count`
  // keeps the value the caller gave it.
  RowNames names;
  present = false;
  for (SEXP a = ATTRIB(df); a != R_NilValue; a = CDR(a)) {
    if (TAG(a) != R_RowNamesSymbol) continue;
    const SEXP value = CAR(a);
    present = true;
    // Only an integer pair that begins with NA is the compact form: c(NA, -5L) gives five
    // automatic names, while c(3L, 7L) is two real row names and takes the other branch.
    if (TYPEOF(value) == INTSXP && XLENGTH(value) == 2 && INTEGER_ELT(value, 0) == NA_INTEGER) {
      names.automatic = true;
      const int n = INTEGER_ELT(value, 1);
      // Widened before the sign is changed, since negating the smallest int would overflow.
      count = n < 0 ? -static_cast<std::int64_t>(n) : n;
    } else {
      names.values = value;
      count = XLENGTH(value);
    }
  }
  return names;
}

// Pools grow while a data frame is inspected and shrink back once it is
// written, also on failure; nested data frames nest inside that.
class PoolScope {
 public:
  // Takes the marks at construction, so a scope has to exist before the inspection whose entries
  // it is to remove. What lies below the marks belongs to enclosing data frames and is left alone.
  PoolScope(std::vector<ColumnShape> &columns, std::vector<DataFrameShape> &shapes, std::string &keys)
      : columns_(columns), shapes_(shapes), keys_(keys), column_mark_(columns.size()),
        shape_mark_(shapes.size()), key_mark_(keys.size()) {}
  ~PoolScope() {
    columns_.resize(column_mark_);
    shapes_.resize(shape_mark_);
    keys_.resize(key_mark_);
  }

 private:
  std::vector<ColumnShape> &columns_;
  std::vector<DataFrameShape> &shapes_;
  std::string &keys_;
  std::size_t column_mark_;
  std::size_t shape_mark_;
  std::size_t key_mark_;
};

}  // namespace

// Tells write_row which cells it may leave out. The test follows both the kind and the storage of
// the vector, which for a converted date-time is the result of the conversion rather than the
// column itself.
bool is_missing_cell(const ClassifiedValue &cv, std::int64_t i) {
  const SEXP x = cv.value;
  switch (cv.kind) {
    case ValueKind::logical: return LOGICAL_ELT(x, i) == NA_LOGICAL;
    case ValueKind::integer:
    case ValueKind::factor: return INTEGER_ELT(x, i) == NA_INTEGER;
    case ValueKind::real:
    // Infinities count as missing here along with NA and NaN, so a row object that leaves out
    // missing cells also leaves out a cell holding Inf.
    case ValueKind::mongo_date: return !std::isfinite(REAL_ELT(x, i));
    case ValueKind::string:
    case ValueKind::json_text: return STRING_ELT(x, i) == NA_STRING;
    // Compared as 64-bit integers: as a double, the NA pattern is negative zero, which a
    // floating-point test would take for an ordinary number.
    case ValueKind::integer64: return integer64_value(REAL_ELT(x, i)) == integer64_na;
    case ValueKind::date_text:
      // Dates may be stored as integers or as doubles, and each storage has its own missing value.
      return TYPEOF(x) == INTSXP ? INTEGER_ELT(x, i) == NA_INTEGER : !std::isfinite(REAL_ELT(x, i));
  }
  return false;
}

// Keys are escaped once per data frame rather than once per cell. A column
// whose name is NA is keyed by its position, as unnamed list members are.
void JsonWriter::add_key_text(ColumnShape &column, SEXP name, std::int64_t position) {
  // The column keeps an offset and a length, not a pointer, because key_text_ may move when later
  // columns or nested data frames append their keys.
  column.key_offset = key_text_.size();
  std::string position_text;
  std::string_view bytes;
  if (name == NA_STRING) {
    position_text = std::to_string(position);
    bytes = position_text;
  } else {
    bytes = utf8_view(name, native_utf8_);
  }
  // Grown first to the most the escaped key can need, plus two bytes for the colon and the
  // optional space. The key is then written in place and the unused tail cut off below.
  key_text_.resize(column.key_offset + escaped_room(bytes.size()) + 2);
  char *begin = &key_text_[column.key_offset];
  char *end = escape_json_string_into(bytes, begin, escaper_);
  *end++ = ':';
  if (indented_) *end++ = ' ';
  column.key_length = static_cast<std::size_t>(end - begin);
  key_text_.resize(column.key_offset + column.key_length);
}

// Column j of `df`, shaped into the pool at `position`, keyed by its name
// in `names` (R_NilValue: no keys); returns its number of rows.
std::int64_t JsonWriter::inspect_column(SEXP df, std::size_t j, std::size_t position, SEXP names,
                                        ProtectedObjects &kept, unsigned depth) {
  const SEXP col = VECTOR_ELT(df, static_cast<R_xlen_t>(j));
  const WriterAttributes col_attributes = read_attributes(col);
  ColumnShape &column = column_pool_[position];
  column.column = col;
  // The key is added while `column` is still a valid reference, before a nested inspection can
  // grow the pool.
  if (names != R_NilValue)
    add_key_text(column, STRING_ELT(names, static_cast<R_xlen_t>(j)), static_cast<std::int64_t>(j) + 1);
  if (class_contains(col_attributes.klass, "data.frame")) {
    const std::size_t nested = inspect_data_frame(col, kept, depth + 1);
    // A reference no more: the nested inspection grew the pool.
    column_pool_[position].nested = nested;
    return shape_pool_[nested].row_count;
  }
  // A POSIXlt value is a list as well, but it stands for one date-time vector, so it goes on to
  // classify_value instead of being written as a list column.
  if (TYPEOF(col) == VECSXP && !class_contains(col_attributes.klass, "POSIXlt")) {
    if (col_attributes.dim != R_NilValue) not_a_matrix();
    column.is_list = true;
    return XLENGTH(col);
  }
  column.classified = classify_value(options_, col, col_attributes.klass, kept);
  // The length comes from the classified value, not from `col`: a POSIXlt column is a list of
  // fields whose own length says nothing about the number of rows.
  const std::int64_t length = XLENGTH(column.classified.value);
  if (col_attributes.dim == R_NilValue) return length;
  const SEXP dim = col_attributes.dim;
  if (TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2) not_a_matrix();
  const int r = INTEGER_ELT(dim, 0);
  const int m = INTEGER_ELT(dim, 1);
  // NA_INTEGER is negative, so it fails the same test.
  if (r < 0 || m < 0 || static_cast<std::int64_t>(r) * m != length) not_a_matrix();
  column.is_matrix = true;
  column.matrix_rows = r;
  column.matrix_cols = m;
  // A matrix column fills one row of the data frame per matrix row, so six elements with
  // dimensions 3 by 2 count as 3 rows, not 6.
  return r;
}

// Checks and shapes the whole data frame, nested ones included, and returns its position in
// shape_pool_. The shapes hold classified values that `kept` protects, so `kept` has to outlive
// their use.
std::size_t JsonWriter::inspect_data_frame(SEXP df, ProtectedObjects &kept, unsigned depth) {
  if (depth > max_write_depth) throw std::invalid_argument("JSON nesting is too deep");
  if (TYPEOF(df) != VECSXP) throw std::invalid_argument("invalid data frame");
  const std::size_t ncol = static_cast<std::size_t>(XLENGTH(df));
  const WriterAttributes attributes = read_attributes(df);
  const bool unnamed = ncol > 0 && attributes.names == R_NilValue && options_.unnamed_as_values;
  if (ncol > 0 && !unnamed &&
      (TYPEOF(attributes.names) != STRSXP || static_cast<std::size_t>(XLENGTH(attributes.names)) != ncol))
    throw std::invalid_argument("data frame columns must be named");
  std::int64_t row_name_count = 0;
  bool has_row_names = false;
  RowNames row_names = read_row_names(df, row_name_count, has_row_names);

  const std::size_t shape = shape_pool_.size();
  shape_pool_.emplace_back();
  const std::size_t first = column_pool_.size();
  // All the slots of this data frame are claimed before any column is inspected, which keeps them
  // adjacent. With three columns at 0 to 2, a nested data frame in the second one gets its slots
  // from 3 on, and first + j still finds the third.
  column_pool_.resize(first + ncol);
  std::int64_t row_count = 0;
  // Positions, not references: nested inspections grow the pools.
  for (std::size_t j = 0; j < ncol; ++j) {
    std::int64_t rows = 0;
    within(PathStepKind::column, attributes.names, static_cast<std::int64_t>(j),
           [&] { rows = inspect_column(df, j, first + j, unnamed ? R_NilValue : attributes.names, kept, depth); });
    if (j == 0)
      row_count = rows;
    else if (rows != row_count)
      throw std::invalid_argument("data frame columns differ in their number of rows");
  }
  // Without columns only the row names can tell the number of rows: c(NA, -3L) gives three rows,
  // each written without any column.
  if (ncol == 0) row_count = has_row_names ? row_name_count : 0;

  // TRUE writes any row names, NA only character ones, FALSE none.
  const bool character = TYPEOF(row_names.values) == STRSXP;
  const bool integer = row_names.automatic || TYPEOF(row_names.values) == INTSXP;
  // The counts must agree because write_row_name indexes the names by row without checking the
  // range. Row names of any other type are not written.
  row_names.written = has_row_names && row_name_count == row_count && options_.rownames != 0 &&
                      (character || (integer && options_.rownames == 1));

  // A reference is fine here, as no further inspection follows that could grow the pool.
  DataFrameShape &s = shape_pool_[shape];
  s.names = attributes.names;
  s.first_column = first;
  s.column_count = ncol;
  s.row_count = row_count;
  s.row_names = row_names;
  s.row_arrays = unnamed || options_.dataframe == DataFrameLayout::values;
  return shape;
}

void JsonWriter::write_row_name(const RowNames &names, std::int64_t row) {
  if (TYPEOF(names.values) == STRSXP) {
    write_string(STRING_ELT(names.values, row));
    return;
  }
  // Automatic names stop at R's largest integer, so both kinds fit an int;
  // an NA among integer row names is written as a missing value.
  const std::int64_t value = names.automatic ? row + 1 : INTEGER_ELT(names.values, row);
  if (value == NA_INTEGER) {
    write_missing("NA");
    return;
  }
  char *p = sink_.room(number_text_capacity);
  sink_.commit(format_integer(static_cast<int>(value), p));
}

void JsonWriter::write_data_frame(SEXP df, SEXP klass, unsigned depth) {
  // Inspection finishes before the first byte of this data frame is written, so mismatched columns
  // or an unsupported class fail before its opening bracket.
  PoolScope scope(column_pool_, shape_pool_, key_text_);
  ProtectedObjects kept;
  const std::size_t shape = inspect_data_frame(df, kept, depth);
  if (class_contains(klass, "scalar")) {
    if (shape_pool_[shape].row_count != 1)
      throw std::invalid_argument("only data frames with one row can be unboxed");
    // The single row stands by itself, without the array around it.
    write_row(shape, 0, depth);
    return;
  }
  if (options_.dataframe == DataFrameLayout::columns) {
    write_columns(shape, depth);
    return;
  }
  const std::int64_t rows = shape_pool_[shape].row_count;
  sink_.put('[');
  for (std::int64_t i = 0; i < rows; ++i) {
    if (i != 0) sink_.put(',');
    newline_indent(depth + 1);
    within(PathStepKind::row, R_NilValue, i, [&] { write_row(shape, i, depth + 1); });
    if (i % interrupt_stride == 0) raise_if_interrupted();
  }
  if (rows > 0) newline_indent(depth);
  sink_.put(']');
}

void JsonWriter::write_columns(std::size_t shape, unsigned depth) {
  // Copied, as the column is below, because writing a value may grow the pool and move its
  // entries.
  const DataFrameShape s = shape_pool_[shape];
  // In this layout only a data frame without column names has row arrays.
  const bool keyed = !s.row_arrays;
  sink_.put(keyed ? '{' : '[');
  for (std::size_t j = 0; j < s.column_count; ++j) {
    if (j != 0) sink_.put(',');
    newline_indent(depth + 1);
    // A copy: writing a cell may grow the pool.
    const ColumnShape c = column_pool_[s.first_column + j];
    if (keyed) sink_.append(key_text_.data() + c.key_offset, c.key_length);
    within(PathStepKind::column, s.names, static_cast<std::int64_t>(j), [&] {
      if (c.plain())
        write_bracketed(c.classified);
      else
        write_value(c.column, depth + 1);
    });
  }
  if (s.row_names.written) {
    if (s.column_count > 0) sink_.put(',');
    newline_indent(depth + 1);
    if (keyed) {
      sink_.append("\"_row\"", 6);
      key_separator();
    }
    sink_.put('[');
    for (std::int64_t i = 0; i < s.row_count; ++i) {
      if (i != 0) item_separator();
      write_row_name(s.row_names, i);
    }
    sink_.put(']');
  }
  if (s.column_count > 0 || s.row_names.written) newline_indent(depth);
  sink_.put(keyed ? '}' : ']');
}

void JsonWriter::write_cell(const ColumnShape &c, std::int64_t row, unsigned depth) {
  if (c.nested != no_shape) {
    // The nested data frame has as many rows as the outer one, which inspection checked, so the
    // same row index serves both.
    write_row(c.nested, row, depth + 1);
  } else if (c.is_list) {
    write_value(VECTOR_ELT(c.column, row), depth + 1);
  } else if (c.is_matrix) {
    sink_.put('[');
    // R stores matrices by column, so the cells of one row lie matrix_rows apart: in a 3 by 2
    // matrix, row 1 (counted from 0) is made of elements 1 and 4.
    write_run(c.classified, row, c.matrix_rows, 0, c.matrix_cols);
    sink_.put(']');
  } else {
    write_element(c.classified, row);
  }
}

void JsonWriter::write_row(std::size_t shape, std::int64_t row, unsigned depth) {
  const DataFrameShape s = shape_pool_[shape];
  const bool values = s.row_arrays;
  // Missing cells are left out of row objects unless they are to be written
  // as something: as the "NA" strings, or as nulls when asked for.
  const bool skip_missing = !values && !options_.na_as_string && !options_.null_cells;
  sink_.put(values ? '[' : '{');
  bool first = true;
  for (std::size_t j = 0; j < s.column_count; ++j) {
    const ColumnShape c = column_pool_[s.first_column + j];
    // Only plain columns are tested; list, matrix and nested cells are written even when what they
    // hold is missing. Row arrays skip nothing, since there the position alone tells which column
    // a value belongs to.
    if (skip_missing && c.plain() && is_missing_cell(c.classified, row)) continue;
    if (!first) {
      if (values)
        item_separator();
      else
        sink_.put(',');
    }
    // Cleared only once a cell is really written. If the first column is skipped, the second one
    // must not begin with a comma, so testing j would not do.
    first = false;
    if (!values) {
      newline_indent(depth + 1);
      sink_.append(key_text_.data() + c.key_offset, c.key_length);
    }
    within(PathStepKind::column, s.names, static_cast<std::int64_t>(j), [&] { write_cell(c, row, depth); });
  }
  if (s.row_names.written) {
    if (!first) {
      if (values)
        item_separator();
      else
        sink_.put(',');
    }
    if (!values) {
      newline_indent(depth + 1);
      sink_.append("\"_row\"", 6);
      key_separator();
    }
    write_row_name(s.row_names, row);
    first = false;
  }
  if (values) {
    sink_.put(']');
    return;
  }
  // A row whose cells were all skipped closes at once as "{}".
  if (!first) newline_indent(depth);
  sink_.put('}');
}

// Writes records `start` up to but not including `end`, counted from 0, each followed by a line
// feed. A negative start means 0, and a negative or too large end means the last record: 2 to 9 of
// 4 rows writes rows 2 and 3.
void JsonWriter::write_records(SEXP x, std::int64_t start, std::int64_t end) {
  std::int64_t i = start < 0 ? 0 : start;
  const WriterAttributes attributes = read_attributes(x);
  if (class_contains(attributes.klass, "data.frame")) {
    PoolScope scope(column_pool_, shape_pool_, key_text_);
    ProtectedObjects kept;
    // The whole data frame is inspected even when only some of its rows are asked for, so a bad
    // column fails the batch before any record is written.
    const std::size_t shape = inspect_data_frame(x, kept, 0);
    const std::int64_t rows = shape_pool_[shape].row_count;
    const std::int64_t stop = end >= 0 && end <= rows ? end : rows;
    for (; i < stop; ++i) {
      within(PathStepKind::row, R_NilValue, i, [&] { write_row(shape, i, 0); });
      sink_.put('\n');
      if (i % interrupt_stride == 0) raise_if_interrupted();
    }
    return;
  }
  bool has_names = false;
  for (SEXP a = ATTRIB(x); a != R_NilValue; a = CDR(a)) has_names = has_names || TAG(a) == R_NamesSymbol;
  // A list with names is refused because it would itself be a single object, not a series of
  // records.
  if (TYPEOF(x) != VECSXP || has_names)
    throw std::invalid_argument("stream batch must be a data frame or unnamed list of records");
  const std::int64_t length = XLENGTH(x);
  const std::int64_t stop = end >= 0 && end <= length ? end : length;
  for (; i < stop; ++i) {
    within(PathStepKind::element, R_NilValue, i, [&] { write_value(VECTOR_ELT(x, i), 0); });
    sink_.put('\n');
    if (i % interrupt_stride == 0) raise_if_interrupted();
  }
}

}  // namespace quillet
