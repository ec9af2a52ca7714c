#include "read/convert/empty_cells.h"

#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/interrupt.h"
#include "read/convert/classes.h"

namespace quillet {

namespace {

// What the cells of a column that are neither NULL nor empty hold.
enum class CellKind : std::uint8_t { none, logical, number, string, frame, mixed };

// The class attribute of `x`, or R_NilValue, read from its attributes
// directly: the step looks at every cell of a column, and a cell's frames
// hold only names, row names and class.
SEXP class_of(SEXP x) {
  for (SEXP a = ATTRIB(x); a != R_NilValue; a = CDR(a))
    if (TAG(a) == R_ClassSymbol) return CAR(a);
  return R_NilValue;
}

// Whether the class vector `klass` names a data frame; the frames of one
// column mostly share one class vector, which `frame_class` remembers.
bool frame_class(SEXP klass, SEXP &known) {
  if (klass == known) return true;
  for (R_xlen_t i = 0; i < XLENGTH(klass); ++i) {
    if (std::strcmp(CHAR(STRING_ELT(klass, i)), "data.frame") == 0) {
      known = klass;
      return true;
    }
  }
  return false;
}

CellKind kind_of(SEXP cell, SEXP &known_frame_class) {
  if (ATTRIB(cell) != R_NilValue) {
    SEXP klass = class_of(cell);
    return TYPEOF(cell) == VECSXP && TYPEOF(klass) == STRSXP && frame_class(klass, known_frame_class)
               ? CellKind::frame
               : CellKind::mixed;
  }
  switch (TYPEOF(cell)) {
    case LGLSXP: return CellKind::logical;
    case INTSXP:
    case REALSXP: return CellKind::number;
    case STRSXP: return CellKind::string;
    default: return CellKind::mixed;
  }
}

// What a column's cells hold: their one kind, or mixed (doubles and
// integers share one kind, whose empty vector is double unless every number
// cell is an integer one), and where its empty cells lie.
struct ColumnCells {
  CellKind kind = CellKind::none;
  bool all_integer = true;
  R_xlen_t first_empty = 0;
  R_xlen_t empty_count = 0;
};

ColumnCells column_cells(SEXP column, std::uint64_t &operation_count) {
  ColumnCells cells;
  SEXP known_frame_class = nullptr;
  const R_xlen_t n = XLENGTH(column);
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP cell = VECTOR_ELT(column, i);
    poll_interrupt(operation_count);
    if (cell == R_NilValue) continue;
    if (empty_array_cell(cell)) {
      if (cells.empty_count++ == 0) cells.first_empty = i;
      continue;
    }
    const CellKind here = kind_of(cell, known_frame_class);
    if (here == CellKind::mixed || (cells.kind != CellKind::none && here != cells.kind)) {
      cells.kind = CellKind::mixed;
      return cells;
    }
    cells.kind = here;
    cells.all_integer &= TYPEOF(cell) == INTSXP;
  }
  return cells;
}

SEXP empty_frame(SEXP names, SEXP columns, std::uint64_t &operation_count);

// An empty column like `column`: a frame's recursively, any other vector's
// of its type with its attributes but its names (a date column's class and
// time zone kept).
SEXP empty_like(SEXP column, std::uint64_t &operation_count) {
  if (Rf_inherits(column, "data.frame"))
    return empty_frame(Rf_getAttrib(column, R_NamesSymbol), column, operation_count);
  SEXP empty = PROTECT(Rf_allocVector(TYPEOF(column), 0));
  Rf_copyMostAttrib(column, empty);
  UNPROTECT(1);
  return empty;
}

// A data frame of no rows with columns named `names`, each an empty column
// like the one at its place in the list `columns`.
SEXP empty_frame(SEXP names, SEXP columns, std::uint64_t &operation_count) {
  const R_xlen_t ncol = XLENGTH(names);
  SEXP empty = PROTECT(Rf_allocVector(VECSXP, ncol));
  for (R_xlen_t q = 0; q < ncol; ++q) SET_VECTOR_ELT(empty, q, empty_like(VECTOR_ELT(columns, q), operation_count));
  Rf_setAttrib(empty, R_NamesSymbol, names);
  Rf_setAttrib(empty, R_RowNamesSymbol, Rf_allocVector(INTSXP, 0));
  Rf_setAttrib(empty, R_ClassSymbol, data_frame_class());
  UNPROTECT(1);
  return empty;
}

// Whether the names vectors `a` and `b` (or nullptr) hold the same strings:
// frames flattened as they were made each have their own.
bool same_names(SEXP a, SEXP b) {
  if (a == b) return true;
  const R_xlen_t n = XLENGTH(a);
  if (b == nullptr || XLENGTH(b) != n) return false;
  for (R_xlen_t q = 0; q < n; ++q)
    if (STRING_ELT(a, q) != STRING_ELT(b, q)) return false;
  return true;
}

// The names of `x`, or R_NilValue, read as class_of() reads its class.
SEXP names_of(SEXP x) {
  for (SEXP a = ATTRIB(x); a != R_NilValue; a = CDR(a))
    if (TAG(a) == R_NamesSymbol) return CAR(a);
  return R_NilValue;
}

// The columns of the data frames among the cells of `column` (all its
// cells but NULLs and empty ones, column_cells() found), each name once in
// order of first appearance with the first column of that name. R's
// strings are one object per text, so names compare as pointers; the many
// frames of one column mostly repeat one set of names, looked up once.
// The index lives in storage of its own, kept between calls and emptied at
// each: an R error at an allocation leaves this function without running
// destructors, and so leaks nothing.
struct ColumnUnion {
  std::unordered_map<SEXP, std::size_t> position;
  std::vector<std::pair<SEXP, SEXP>> columns;  // name, first column of that name
};

SEXP empty_frame_of_cells(SEXP column, std::uint64_t &operation_count) {
  static ColumnUnion found;
  found.position.clear();
  found.columns.clear();
  SEXP last_names = nullptr;
  const R_xlen_t n = XLENGTH(column);
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP frame = VECTOR_ELT(column, i);
    poll_interrupt(operation_count);
    // Every other cell is a frame (column_cells).
    if (frame == R_NilValue || empty_array_cell(frame)) continue;
    SEXP names = names_of(frame);
    if (same_names(names, last_names)) continue;
    last_names = names;
    // A frame has a name for every column (a frame of none may have no
    // names at all).
    const R_xlen_t ncol = XLENGTH(names);
    for (R_xlen_t q = 0; q < ncol; ++q) {
      poll_interrupt(operation_count);
      if (found.position.emplace(STRING_ELT(names, q), found.columns.size()).second)
        found.columns.emplace_back(STRING_ELT(names, q), VECTOR_ELT(frame, q));
    }
  }
  const R_xlen_t ncol = static_cast<R_xlen_t>(found.columns.size());
  // The names and columns found are reachable from `column`.
  SEXP names = PROTECT(Rf_allocVector(STRSXP, ncol));
  SEXP columns = PROTECT(Rf_allocVector(VECSXP, ncol));
  for (R_xlen_t q = 0; q < ncol; ++q) {
    SET_STRING_ELT(names, q, found.columns[q].first);
    SET_VECTOR_ELT(columns, q, found.columns[q].second);
  }
  found.position.clear();
  found.columns.clear();
  SEXP empty = empty_frame(names, columns, operation_count);
  UNPROTECT(2);
  return empty;
}

}  // namespace

void type_empty_cells(SEXP column, std::uint64_t &operation_count) {
  const ColumnCells cells = column_cells(column, operation_count);
  if (cells.kind == CellKind::none || cells.kind == CellKind::mixed) return;
  SEXP empty;
  switch (cells.kind) {
    case CellKind::logical: empty = Rf_allocVector(LGLSXP, 0); break;
    case CellKind::number: empty = Rf_allocVector(cells.all_integer ? INTSXP : REALSXP, 0); break;
    case CellKind::string: empty = Rf_allocVector(STRSXP, 0); break;
    default: empty = empty_frame_of_cells(column, operation_count); break;
  }
  PROTECT(empty);
  MARK_NOT_MUTABLE(empty);
  R_xlen_t left = cells.empty_count;
  for (R_xlen_t i = cells.first_empty; left > 0; ++i) {
    if (empty_array_cell(VECTOR_ELT(column, i))) {
      SET_VECTOR_ELT(column, i, empty);
      --left;
    }
    poll_interrupt(operation_count);
  }
  UNPROTECT(1);
}

}  // namespace quillet
