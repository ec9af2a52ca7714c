#include "read/convert/join_frames.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "host/interrupt.h"
#include "read/convert/empty_cells.h"
#include "read/convert/simplify.h"

namespace quillet {

namespace {

// One batch's rows of a frame being joined: the frame it made of them and
// its shape, or none when no record of the batch held this frame's object
// (its rows are all missing).
struct Piece {
  const BatchFrame *shape = nullptr;
  SEXP frame = nullptr;
  std::size_t rows = 0;
  std::vector<long> column_of;  // the piece's column of each joined one, or -1
};

// Whether a batch's column holds any value at all (else it is all missing).
bool holds_values(const BatchColumn &column) {
  return column.flags.any_scalar() || column.containers.object || column.containers.array;
}

}  // namespace

struct FrameJoin::Plan {
  struct Column {
    std::string_view name;
    TypeFlags flags;
    ContainerFlags containers;
    ColumnType declared = ColumnType::any;
    SEXPTYPE type = NILSXP;  // of an atomic column
    NumberStorage storage = NumberStorage::native;  // of an atomic column
    std::unique_ptr<Plan> frame;
  };
  std::size_t rows = 0;
  std::uint64_t members = 0;
  std::vector<Column> columns;
  std::vector<ColumnRole> roles;
  std::vector<Piece> pieces;
  std::size_t row_column = 0;
  bool frame_columns = false;
};

namespace {

using Plan = FrameJoin::Plan;

// Whether the batch column `part` (shape `column`) can be copied into the
// final column `q` of `plan`, its values converted as one conversion would.
bool fits(const Plan &plan, std::size_t q, const BatchColumn &column, SEXP part, const NumberOptions &numbers) {
  if (!holds_values(column)) return true;
  const Plan::Column &final = plan.columns[q];
  const NumberStorage storage = column.flags.number_storage(numbers);
  switch (plan.roles[q]) {
    case ColumnRole::atomic:
      if (column.role != ColumnRole::atomic) return false;
      // Numbers as text only from text; integer64 from integer64 and from
      // R's integers; doubles also from R's integers and from integer64.
      if ((storage == NumberStorage::text) != (final.storage == NumberStorage::text)) return false;
      if (final.storage == NumberStorage::integer64) return storage == NumberStorage::integer64 || TYPEOF(part) == INTSXP;
      return static_cast<SEXPTYPE>(TYPEOF(part)) == final.type || (TYPEOF(part) == INTSXP && final.type == REALSXP);
    case ColumnRole::list:
      if (column.role == ColumnRole::list) return true;
      if (column.role != ColumnRole::atomic || storage != NumberStorage::native || column.flags.date) return false;
      // Each cell as one conversion makes it alone: doubles that came from
      // integers would be integers there, or integer64, and date-times
      // would keep their class.
      return TYPEOF(part) == LGLSXP || TYPEOF(part) == INTSXP || TYPEOF(part) == STRSXP ||
             (TYPEOF(part) == REALSXP && !column.flags.integer && !(numbers.integer64 && column.flags.wide_integer));
    case ColumnRole::frame: return column.role == ColumnRole::frame;
  }
  return false;
}

bool plan_frame(Plan &plan, bool top, const NumberOptions &numbers) {
  // The columns in the order their keys first appear, batch after batch.
  std::unordered_map<std::string_view, std::size_t> index;
  for (Piece &piece : plan.pieces) {
    plan.rows += piece.rows;
    if (piece.shape == nullptr) continue;
    plan.members += piece.shape->members;
    for (const BatchColumn &column : piece.shape->columns) {
      auto found = index.emplace(column.name, plan.columns.size());
      if (found.second) {
        plan.columns.emplace_back();
        plan.columns.back().name = column.name;
      }
      Plan::Column &joined = plan.columns[found.first->second];
      joined.flags.join(column.flags);
      joined.containers.object |= column.containers.object;
      joined.containers.array |= column.containers.array;
      if (top && column.declared != ColumnType::any) joined.declared = column.declared;
    }
  }
  const std::size_t ncol = plan.columns.size();
  if (plan.rows > 2147483647 || !dense_frame(plan.rows, ncol, plan.members)) return false;
  for (Piece &piece : plan.pieces) {
    piece.column_of.assign(ncol, -1);
    if (piece.shape == nullptr) continue;
    for (std::size_t c = 0; c < piece.shape->columns.size(); ++c)
      piece.column_of[index.find(piece.shape->columns[c].name)->second] = static_cast<long>(c);
  }
  plan.roles.resize(ncol);
  plan.row_column = ncol;
  for (std::size_t q = 0; q < ncol; ++q) {
    Plan::Column &column = plan.columns[q];
    column.type = column_type(column.flags);
    plan.roles[q] = column_role(column.flags, column.containers);
    declare_type(column.declared, column.flags, column.type, plan.roles[q]);
    if (plan.roles[q] == ColumnRole::atomic) column.storage = column.flags.number_storage(numbers);
    if (column.storage == NumberStorage::text) column.type = STRSXP;
    if (column.name == "_row") plan.row_column = q;
    if (plan.roles[q] == ColumnRole::frame) {
      plan.frame_columns = true;
      column.frame = std::make_unique<Plan>();
    }
    for (const Piece &piece : plan.pieces) {
      const long c = piece.column_of[q];
      const BatchColumn *shape = c < 0 ? nullptr : &piece.shape->columns[c];
      SEXP part = c < 0 ? nullptr : VECTOR_ELT(piece.frame, c);
      if (shape != nullptr && !fits(plan, q, *shape, part, numbers)) return false;
      if (column.frame == nullptr) continue;
      Piece below;
      below.rows = piece.rows;
      if (shape != nullptr && shape->role == ColumnRole::frame) {
        below.shape = shape->frame.get();
        below.frame = part;
      }
      column.frame->pieces.push_back(std::move(below));
    }
    if (column.frame != nullptr && !plan_frame(*column.frame, false, numbers)) return false;
  }
  return true;
}

void fill_missing(SEXP column, R_xlen_t from, R_xlen_t n, bool integer64) {
  switch (TYPEOF(column)) {
    case LGLSXP:
    case INTSXP: std::fill_n(INTEGER(column) + from, n, NA_INTEGER); break;
    case REALSXP: std::fill_n(REAL(column) + from, n, integer64 ? integer64_bits(integer64_na) : NA_REAL); break;
    case STRSXP:
      for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(column, from + i, NA_STRING);
      break;
    default: break;  // a list holds NULL already
  }
}

// The values of the atomic batch column `part` from row `at` of `column`;
// either may be an integer64 column (`part_integer64`, `integer64`), whose
// doubles hold 64-bit integers.
void copy_atomic(ReadContext &ctx, SEXP column, R_xlen_t at, SEXP part, bool integer64, bool part_integer64) {
  const R_xlen_t n = XLENGTH(part);
  switch (TYPEOF(column)) {
    case LGLSXP:
    case INTSXP: std::memcpy(INTEGER(column) + at, INTEGER(part), n * sizeof(int)); break;
    case REALSXP: {
      double *to = REAL(column) + at;
      if (TYPEOF(part) == INTSXP) {
        const int *from = INTEGER(part);
        const double na = integer64 ? integer64_bits(integer64_na) : NA_REAL;
        for (R_xlen_t i = 0; i < n; ++i)
          to[i] = from[i] == NA_INTEGER ? na : integer64 ? integer64_bits(from[i]) : from[i];
      } else if (part_integer64 && !integer64) {
        // A batch's integer64 column into a column that is double over the
        // whole file: each integer as its nearest double, as one conversion
        // of all records makes it.
        const double *from = REAL(part);
        for (R_xlen_t i = 0; i < n; ++i) {
          std::int64_t x;
          std::memcpy(&x, from + i, sizeof x);
          to[i] = x == integer64_na ? NA_REAL : static_cast<double>(x);
        }
      } else {
        std::memcpy(to, REAL(part), n * sizeof(double));
      }
      break;
    }
    case STRSXP:
      for (R_xlen_t i = 0; i < n; ++i) {
        SET_STRING_ELT(column, at + i, STRING_ELT(part, i));
        poll_interrupt(ctx.operation_count);
      }
      break;
    default: break;
  }
}

// The cells of the batch column `part` from row `at` of the list `column`:
// a list's as they are, an atomic column's each as the length-one vector
// that converting it alone makes, a missing value as NULL. Tells in
// `empty_cells` whether a cell came from an empty array.
void copy_cells(ReadContext &ctx, SEXP column, R_xlen_t at, SEXP part, bool &empty_cells) {
  const R_xlen_t n = XLENGTH(part);
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP cell = R_NilValue;
    switch (TYPEOF(part)) {
      case VECSXP:
        cell = VECTOR_ELT(part, i);
        empty_cells |= empty_array_cell(cell);
        break;
      case LGLSXP:
        if (LOGICAL(part)[i] != NA_LOGICAL) cell = Rf_ScalarLogical(LOGICAL(part)[i]);
        break;
      case INTSXP:
        if (INTEGER(part)[i] != NA_INTEGER) cell = ctx.cache.scalar_integer(INTEGER(part)[i]);
        break;
      case REALSXP:
        if (!ISNAN(REAL(part)[i])) cell = ctx.cache.scalar_real(REAL(part)[i]);
        break;
      case STRSXP:
        if (STRING_ELT(part, i) != NA_STRING) cell = Rf_ScalarString(STRING_ELT(part, i));
        break;
      default: break;
    }
    if (cell != R_NilValue) SET_VECTOR_ELT(column, at + i, cell);
    poll_interrupt(ctx.operation_count);
  }
}

SEXP build_frame(ReadContext &ctx, Plan &plan, bool as_column);

// The final column `q` of `plan`, each batch's column dropped once copied.
SEXP build_column(ReadContext &ctx, Plan &plan, std::size_t q) {
  const R_xlen_t nrow = static_cast<R_xlen_t>(plan.rows);
  const Plan::Column &final = plan.columns[q];
  const ColumnRole role = plan.roles[q];
  SEXP column;
  if (role == ColumnRole::frame) {
    column = PROTECT(build_frame(ctx, *final.frame, true));
  } else {
    column = PROTECT(Rf_allocVector(role == ColumnRole::list ? VECSXP : final.type, nrow));
    const bool integer64 = role == ColumnRole::atomic && final.storage == NumberStorage::integer64;
    if (integer64) set_integer64_class(column);
    if (role == ColumnRole::atomic) mark_date_times(column, final.flags);
    R_xlen_t at = 0;
    bool empty_cells = false;
    for (const Piece &piece : plan.pieces) {
      const long c = piece.column_of[q];
      const R_xlen_t n = static_cast<R_xlen_t>(piece.rows);
      if (c < 0 || !holds_values(piece.shape->columns[c])) {
        fill_missing(column, at, n, integer64);
      } else if (role == ColumnRole::list) {
        copy_cells(ctx, column, at, VECTOR_ELT(piece.frame, c), empty_cells);
      } else {
        const bool part_integer64 =
            piece.shape->columns[c].flags.number_storage(ctx.simplify.numbers) == NumberStorage::integer64;
        copy_atomic(ctx, column, at, VECTOR_ELT(piece.frame, c), integer64, part_integer64);
      }
      at += n;
      poll_interrupt(ctx.operation_count);
    }
    if (empty_cells && ctx.simplify.typed_empty_cells) type_empty_cells(column, ctx.operation_count);
  }
  for (const Piece &piece : plan.pieces)
    if (piece.column_of[q] >= 0) SET_VECTOR_ELT(piece.frame, piece.column_of[q], R_NilValue);
  UNPROTECT(1);
  return column;
}

SEXP build_frame(ReadContext &ctx, Plan &plan, bool as_column) {
  const R_xlen_t ncol = static_cast<R_xlen_t>(plan.columns.size());
  SEXP frame = PROTECT(Rf_allocVector(VECSXP, ncol));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, ncol));
  for (R_xlen_t q = 0; q < ncol; ++q) {
    SET_STRING_ELT(names, q, make_r_string(plan.columns[q].name));
    SET_VECTOR_ELT(frame, q, build_column(ctx, plan, static_cast<std::size_t>(q)));
  }
  Rf_setAttrib(frame, R_NamesSymbol, names);
  frame = finish_frame(ctx, frame, plan.row_column, plan.roles, plan.frame_columns, as_column, plan.rows, true);
  UNPROTECT(2);
  return frame;
}

}  // namespace

FrameJoin::FrameJoin() = default;
FrameJoin::~FrameJoin() = default;

bool FrameJoin::plan(SEXP parts, const std::vector<std::unique_ptr<BatchFrame>> &shapes,
                     const NumberOptions &numbers) {
  plan_ = std::make_unique<Plan>();
  for (std::size_t b = 0; b < shapes.size(); ++b) {
    Piece piece;
    piece.shape = shapes[b].get();
    piece.frame = VECTOR_ELT(parts, static_cast<R_xlen_t>(b));
    piece.rows = piece.shape->rows;
    plan_->pieces.push_back(std::move(piece));
  }
  return plan_frame(*plan_, true, numbers);
}

SEXP FrameJoin::build(ReadContext &ctx) { return build_frame(ctx, *plan_, false); }

}  // namespace quillet
