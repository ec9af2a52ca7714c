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

// Declared types are those of the records' own columns.
Simplify below_records(Simplify simplify) {
  simplify.column_types = nullptr;
  return simplify;
}

}  // namespace

FrameBuilder::FrameBuilder(const Simplify &simplify) : simplify_(simplify), depth_(0) {
  columns_.index.clear(0);
}

FrameBuilder::FrameBuilder(const Simplify &simplify, unsigned depth, std::size_t rows)
    : simplify_(below_records(simplify)), depth_(depth), rows_(rows) {
  columns_.index.clear(0);
}

bool FrameBuilder::gather(const std::vector<JsonValue> &records) {
  return gather_rows(batch_rows(records), operations_);
}

bool FrameBuilder::gather_rows(FrameRows rows, std::uint64_t &operations) {
  const std::size_t known = columns_.names.size();
  const std::size_t rows_before = rows_;
  columns_.member_columns.clear();
  if (!gather_columns(columns_, rows, simplify_.nested_frames, simplify_.mongo_dates, operations)) return false;
  // Keys first seen in this batch are kept past its records.
  for (std::size_t q = known; q < columns_.names.size(); ++q) {
    names_.emplace_back(columns_.names[q]);
    columns_.names[q] = names_.back();
  }
  rows_ += rows.count;
  members_ += columns_.member_columns.size();
  // With nested frames, null records make rows only after an object (before
  // one, the array is tried as a vector).
  for (std::size_t r = 0; r < rows.count && !object_seen_; ++r)
    object_seen_ = rows.at(r) != nullptr && rows.at(r)->kind == JsonKind::object;
  if (simplify_.nested_frames) gather_below(rows, rows_before, operations);
  return rows_ <= 2147483647;
}

void FrameBuilder::gather_below(FrameRows rows, std::size_t rows_before, std::uint64_t &operations) {
  const std::size_t ncol = columns_.names.size();
  below_.resize(ncol);
  // Where each column's cells start among `cells`, for the columns that
  // have held an object and whose values have all been objects or null.
  constexpr std::size_t none = ~std::size_t{0};
  std::vector<std::size_t> slot(ncol, none);
  std::size_t taking = 0;
  for (std::size_t q = 0; q < ncol; ++q)
    if (columns_.containers[q].object && !(below_[q] != nullptr && below_[q]->refused_))
      slot[q] = rows.count * taking++;
  if (taking == 0) return;
  std::vector<const JsonValue *> cells(rows.count * taking, nullptr);
  const std::uint32_t *column_of = columns_.member_columns.data();
  for (std::size_t r = 0; r < rows.count; ++r) {
    const JsonValue *record = rows.at(r);
    if (record == nullptr || record->kind != JsonKind::object) continue;
    for (std::uint32_t j = 0; j < record->size; ++j) {
      const std::uint32_t q = *column_of++;
      if (slot[q] != none) cells[slot[q] + r] = &record->members[j].value;
    }
  }
  for (std::size_t q = 0; q < ncol; ++q) {
    if (slot[q] == none) continue;
    if (below_[q] == nullptr) below_[q].reset(new FrameBuilder(simplify_, depth_ + 1, rows_before));
    // A value that is no object makes the column a list column, which
    // needs no frame.
    FrameBuilder &below = *below_[q];
    if (!below.gather_rows(FrameRows{nullptr, cells.data() + slot[q], rows.count}, operations)) {
      below.refused_ = true;
      below.columns_ = ColumnSet{};
      below.names_.clear();
      below.below_.clear();
    }
  }
}

bool FrameBuilder::plan() {
  if (!object_seen_) return false;
  ReadContext &ctx = next_context();
  if (too_sparse(ctx, rows_, columns_.names.size(), members_)) return false;
  sparse_cells_ = ctx.sparse_cells;
  if (!choose_roles(columns_, simplify_.nested_frames, simplify_.column_types, counts_)) return false;
  return plan_below();
}

bool FrameBuilder::plan_below() {
  for (std::size_t q = 0; q < columns_.names.size(); ++q) {
    if (columns_.roles[q] != ColumnRole::frame) {
      if (q < below_.size()) below_[q].reset();
      continue;
    }
    FrameBuilder *below = below_[q].get();
    // A sparse frame below would count against the bound one conversion
    // shares, where the frames of list cells converted before it may
    // already have taken their part.
    if (below == nullptr || below->refused_ ||
        !dense_frame(below->rows_, below->columns_.names.size(), below->members_) ||
        !choose_roles(below->columns_, true, nullptr, below->counts_) || !below->plan_below())
      return false;
  }
  return true;
}

SEXP FrameBuilder::allocate() { return allocate_level(ctx_->cache); }

SEXP FrameBuilder::allocate_level(ValueCache &cache) {
  const std::size_t ncol = columns_.names.size();
  const R_xlen_t nrow = static_cast<R_xlen_t>(rows_);
  const std::size_t row_column = simplify_.nested_frames ? row_names_column(columns_) : ncol;
  // The list columns note their empty cells as they are filled.
  if (counts_.lists > 0) columns_.empty_cells.assign(ncol, 0);
  SEXP frame = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(ncol)));
  SEXP names = Rf_allocVector(STRSXP, static_cast<R_xlen_t>(ncol));
  Rf_setAttrib(frame, R_NamesSymbol, names);
  for (std::size_t q = 0; q < ncol; ++q) {
    const ColumnRole role = columns_.roles[q];
    // Names that flattening or row names drop are made apart: the cache
    // hands out only strings that stay in the result.
    const bool dropped = (simplify_.flatten && (as_column() || role == ColumnRole::frame)) || q == row_column;
    SET_STRING_ELT(names, q, dropped ? make_r_string(columns_.names[q]) : cache.string(columns_.names[q]));
    AtomicTarget &target = columns_.targets[q];
    switch (role) {
      case ColumnRole::atomic:
        target = AtomicTarget::allocate(target.type, nrow, columns_.flags[q], false, simplify_.numbers);
        break;
      case ColumnRole::list: target.vector = Rf_allocVector(VECSXP, nrow); break;
      case ColumnRole::frame: target.vector = below_[q]->allocate_level(cache); break;
    }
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
  fill_rows(*ctx_, batch_rows(records));
  operations_ = ctx_->operation_count;
}

void FrameBuilder::fill_rows(ReadContext &ctx, FrameRows rows) {
  if (rows.count > rows_ - filled_) changed();
  // Each member's column, looked up among the columns of the first pass.
  columns_.member_columns.clear();
  for (std::size_t r = 0; r < rows.count; ++r) {
    const JsonValue *record = rows.at(r);
    if (record == nullptr || record->kind != JsonKind::object) {
      if (record != nullptr && record->kind != JsonKind::null) changed();
      continue;
    }
    for (std::uint32_t j = 0; j < record->size; ++j) {
      const long q = columns_.find(record->members[j].key.string(), j);
      if (q < 0) changed();
      columns_.member_columns.push_back(static_cast<std::uint32_t>(q));
    }
    poll_interrupt(ctx.operation_count);
  }
  const std::size_t ncol = columns_.names.size();
  if (counts_.frames > 0) {
    columns_.frame_slot.resize(ncol);
    columns_.frame_cells.assign(counts_.frames * rows.count, nullptr);
    std::size_t next = 0;
    for (std::size_t q = 0; q < ncol; ++q)
      if (columns_.roles[q] == ColumnRole::frame) {
        columns_.frame_slot[q] = next;
        next += rows.count;
      }
  }
  fill_columns(ctx, rows, columns_, depth_, counts_.frames + counts_.lists == 0, filled_);
  for (std::size_t q = 0; q < ncol && counts_.frames > 0; ++q)
    if (columns_.roles[q] == ColumnRole::frame)
      below_[q]->fill_rows(ctx, FrameRows{nullptr, columns_.frame_cells.data() + columns_.frame_slot[q], rows.count});
  filled_ += rows.count;
}

SEXP FrameBuilder::finish(SEXP frame) { return finish_level(*ctx_, frame); }

SEXP FrameBuilder::finish_level(ReadContext &ctx, SEXP frame) {
  if (filled_ != rows_) changed();
  const std::size_t ncol = columns_.names.size();
  for (std::size_t q = 0; q < ncol && counts_.frames > 0; ++q)
    if (columns_.roles[q] == ColumnRole::frame)
      SET_VECTOR_ELT(frame, q, below_[q]->finish_level(ctx, VECTOR_ELT(frame, q)));
  for (std::size_t q = 0; q < ncol && counts_.lists > 0 && simplify_.typed_empty_cells; ++q)
    if (columns_.empty_cells[q]) type_empty_cells(columns_.targets[q].vector, ctx.operation_count);
  const std::size_t row_column = simplify_.nested_frames ? row_names_column(columns_) : ncol;
  return finish_frame(ctx, frame, row_column, columns_.roles, counts_.frames > 0, as_column(), rows_, true);
}

}  // namespace quillet
