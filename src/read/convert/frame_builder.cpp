#include "read/convert/frame_builder.h"

#include <stdexcept>

#include "host/interrupt.h"
#include "read/convert/convert.h"
#include "read/convert/empty_cells.h"

namespace quillet {

namespace {

// The second pass met records that differ from the first pass's.
[[noreturn]] void changed() { throw std::runtime_error("JSON file changed while it was read"); }

FrameRows batch_rows(const std::vector<JsonValue> &records) {
  return FrameRows{records.data(), nullptr, records.size()};
}

}  // namespace

FrameBuilder::FrameBuilder(const Simplify &simplify) : simplify_(simplify) { columns_.index.clear(0); }

bool FrameBuilder::gather(const std::vector<JsonValue> &records) {
  const std::size_t known = columns_.names.size();
  columns_.member_columns.clear();
  if (!gather_columns(columns_, batch_rows(records), simplify_.nested_frames, simplify_.mongo_dates, operations_))
    return false;
  // Keys first seen in this batch are kept past its records.
  for (std::size_t q = known; q < columns_.names.size(); ++q) {
    names_.emplace_back(columns_.names[q]);
    columns_.names[q] = names_.back();
  }
  const bool first_batch = rows_ == 0;
  rows_ += records.size();
  members_ += columns_.member_columns.size();
  if (first_batch && frame_column_seen()) return false;
  // With nested frames, null records make rows only after an object (before
  // one, the array is tried as a vector).
  if (!object_seen_)
    for (const JsonValue &record : records) object_seen_ |= record.kind == JsonKind::object;
  return rows_ <= 2147483647;
}

bool FrameBuilder::frame_column_seen() const {
  if (!simplify_.nested_frames) return false;
  for (std::size_t q = 0; q < columns_.names.size(); ++q) {
    TypeFlags flags = columns_.flags[q];
    SEXPTYPE type = column_type(flags);
    ColumnRole role = column_role(flags, columns_.containers[q]);
    if (simplify_.column_types != nullptr) declare_type(simplify_.column_types[q], flags, type, role);
    if (role == ColumnRole::frame) return true;
  }
  return false;
}

bool FrameBuilder::plan() {
  if (!object_seen_) return false;
  ReadContext &ctx = next_context();
  if (too_sparse(ctx, rows_, columns_.names.size(), members_)) return false;
  sparse_cells_ = ctx.sparse_cells;
  if (!choose_roles(columns_, simplify_.nested_frames, simplify_.column_types, counts_)) return false;
  return counts_.frames == 0;
}

SEXP FrameBuilder::allocate() {
  const std::size_t ncol = columns_.names.size();
  const R_xlen_t nrow = static_cast<R_xlen_t>(rows_);
  const std::size_t row_column = simplify_.nested_frames ? row_names_column(columns_) : ncol;
  ValueCache &cache = ctx_->cache;
  // The list columns note their empty cells as they are filled.
  if (counts_.lists > 0) columns_.empty_cells.assign(ncol, 0);
  SEXP frame = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(ncol)));
  SEXP names = Rf_allocVector(STRSXP, static_cast<R_xlen_t>(ncol));
  Rf_setAttrib(frame, R_NamesSymbol, names);
  for (std::size_t q = 0; q < ncol; ++q) {
    // The "_row" column's name goes with it when it becomes the row names;
    // the cache hands out only strings that stay in the result.
    SET_STRING_ELT(names, q, q == row_column ? make_r_string(columns_.names[q]) : cache.string(columns_.names[q]));
    AtomicTarget &target = columns_.targets[q];
    if (columns_.roles[q] == ColumnRole::list)
      target.vector = Rf_allocVector(VECSXP, nrow);
    else
      target = AtomicTarget::allocate(target.type, nrow, columns_.flags[q], false, simplify_.numbers);
    SET_VECTOR_ELT(frame, q, target.vector);
  }
  UNPROTECT(1);
  return frame;
}

ReadContext &FrameBuilder::next_context() {
  if (ctx_ != nullptr) sparse_cells_ = ctx_->sparse_cells;
  ctx_ = std::make_unique<ReadContext>(simplify_);
  ctx_->sparse_cells = sparse_cells_;
  ctx_->operation_count = operations_;
  return *ctx_;
}

void FrameBuilder::fill(const std::vector<JsonValue> &records) {
  if (records.size() > rows_ - filled_) changed();
  // Each member's column, looked up among the columns of the first pass.
  columns_.member_columns.clear();
  for (const JsonValue &record : records) {
    if (record.kind != JsonKind::object) {
      if (record.kind != JsonKind::null) changed();
      continue;
    }
    for (std::uint32_t j = 0; j < record.size; ++j) {
      const long q = columns_.find(record.members[j].key.string(), j);
      if (q < 0) changed();
      columns_.member_columns.push_back(static_cast<std::uint32_t>(q));
    }
    poll_interrupt(ctx_->operation_count);
  }
  fill_columns(*ctx_, batch_rows(records), columns_, 0, counts_.lists == 0, filled_);
  filled_ += records.size();
  operations_ = ctx_->operation_count;
}

SEXP FrameBuilder::finish(SEXP frame) {
  if (filled_ != rows_) changed();
  for (std::size_t q = 0; q < columns_.names.size() && counts_.lists > 0 && simplify_.typed_empty_cells; ++q)
    if (columns_.empty_cells[q]) type_empty_cells(columns_.targets[q].vector, ctx_->operation_count);
  const std::size_t row_column = simplify_.nested_frames ? row_names_column(columns_) : columns_.names.size();
  return finish_frame(*ctx_, frame, row_column, columns_.roles, false, false, rows_, true);
}

}  // namespace quillet
