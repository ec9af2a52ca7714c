// Arrays of records become data frames with one column per distinct key.
//
// Plainly, only records whose values are all scalars make a frame. With
// nested frames, any records do: a column of scalars of one kind is an
// atomic vector, a column of objects a data frame made from them by these
// same rules, and any other column a list of its values each converted
// alone; a null record is a row of missing values.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "host/interrupt.h"
#include "read/convert/classes.h"
#include "read/convert/column_set.h"
#include "read/convert/convert.h"
#include "read/convert/batch_frame.h"
#include "read/convert/empty_cells.h"
#include "read/convert/simplify.h"

namespace quillet {

// The column type when integers may mix with doubles and anything with
// nulls; NILSXP when the kinds conflict. A column that is always null
// becomes logical.
SEXPTYPE column_type(const TypeFlags &f) {
  if (f.date) return (f.logical || f.integer || f.real || f.string) ? NILSXP : REALSXP;
  if (f.integer) {
    if (f.logical || f.string) return NILSXP;
    return f.real ? REALSXP : INTSXP;
  }
  if (f.logical + f.real + f.string > 1) return NILSXP;
  if (f.string) return STRSXP;
  if (f.real) return REALSXP;
  return LGLSXP;
}

// How a column of nested values is made, from what its values hold.
ColumnRole column_role(const TypeFlags &scalars, const ContainerFlags &containers) {
  if (!containers.object && !containers.array && column_type(scalars) != NILSXP) return ColumnRole::atomic;
  if (containers.object && !containers.array && !scalars.any_scalar()) return ColumnRole::frame;
  return ColumnRole::list;
}

// A column whose type was declared: a list column, or an atomic one of
// that type, whatever its values (which were checked to fit) would make:
// a double column stays double when `bigint_as_char` or `integer64` would
// keep such values otherwise, so that every batch of a file has the same
// types.
void declare_type(ColumnType type, TypeFlags &flags, SEXPTYPE &vector_type, ColumnRole &role) {
  switch (type) {
    case ColumnType::any: return;
    case ColumnType::list: role = ColumnRole::list; return;
    case ColumnType::logical: vector_type = LGLSXP; break;
    case ColumnType::integer: vector_type = INTSXP; break;
    case ColumnType::double_: vector_type = REALSXP; break;
    case ColumnType::character: vector_type = STRSXP; break;
  }
  role = ColumnRole::atomic;
  flags.declared = true;
}

namespace {

// A frame has a cell for every record and column, whether the record holds
// that key or not, so records that share few keys can ask for a frame out of
// all proportion to their text: n records of one key each would need n * n
// cells. Frames of up to `any_density_cells` cells are made however sparse;
// a larger one needs a member in at least one of every `cells_per_member`
// cells, or the records stay a list. That bounds a frame's memory by a few
// times what the list of records takes. Nested frames repeat their parent's
// rows at every level, so there the sparse frames of a whole conversion
// share the one allowance: a record whose single key leads down a long
// chain of objects cannot make every level a frame as long as the array.
constexpr std::uint64_t any_density_cells = std::uint64_t{1} << 24;
constexpr std::uint64_t cells_per_member = 64;

}  // namespace

bool dense_frame(std::uint64_t rows, std::uint64_t columns, std::uint64_t members) {
  return rows * columns / cells_per_member <= members;
}

bool too_sparse(ReadContext &ctx, std::uint64_t rows, std::uint64_t columns, std::uint64_t members) {
  const std::uint64_t cells = rows * columns;
  if (dense_frame(rows, columns, members)) return false;
  ctx.sparse_seen = true;
  if (!ctx.simplify.nested_frames) return cells > any_density_cells;
  if (ctx.sparse_cells + cells > any_density_cells) return true;
  ctx.sparse_cells += cells;
  return false;
}

namespace {

// The values of `rows` (null where missing) converted one by one into a list.
SEXP list_column(ReadContext &ctx, const JsonValue *const *rows, std::size_t nrow, unsigned depth) {
  SEXP list = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(nrow)));
  for (std::size_t r = 0; r < nrow; ++r) {
    if (rows[r] != nullptr) SET_VECTOR_ELT(list, static_cast<R_xlen_t>(r), convert_value(ctx, *rows[r], depth));
    poll_interrupt(ctx.operation_count);
  }
  UNPROTECT(1);
  return list;
}

// The columns of `frame` once its data frame columns, at every level, are
// spliced into it.
R_xlen_t flat_width(SEXP frame) {
  R_xlen_t width = 0;
  for (R_xlen_t q = 0; q < XLENGTH(frame); ++q) {
    SEXP column = VECTOR_ELT(frame, q);
    width += Rf_inherits(column, "data.frame") ? flat_width(column) : 1;
  }
  return width;
}

// Stores the columns of `frame`, its data frame columns spliced in, from
// position `k` of `into`, each named by the path to it: the names of the
// frames above, which `ctx.text` holds, each followed by a '.', then its own.
// Each name is made once, at the top, rather than at every level a column
// is lifted through. Tells in `dotted` whether a name on a path held a '.'.
void splice_columns(ReadContext &ctx, SEXP frame, SEXP into, SEXP into_names, R_xlen_t &k, bool &dotted) {
  SEXP names = Rf_getAttrib(frame, R_NamesSymbol);
  const std::size_t prefix = ctx.text.size();
  for (R_xlen_t q = 0; q < XLENGTH(frame); ++q) {
    SEXP column = VECTOR_ELT(frame, q);
    SEXP name = STRING_ELT(names, q);
    ctx.text.append(CHAR(name), static_cast<std::size_t>(LENGTH(name)));
    dotted |= std::memchr(CHAR(name), '.', static_cast<std::size_t>(LENGTH(name))) != nullptr;
    if (Rf_inherits(column, "data.frame")) {
      ctx.text += '.';
      splice_columns(ctx, column, into, into_names, k, dotted);
    } else {
      SET_VECTOR_ELT(into, k, column);
      SET_STRING_ELT(into_names, k++, prefix == 0 ? name : make_r_string(ctx.text));
    }
    ctx.text.resize(prefix);
    poll_interrupt(ctx.operation_count);
  }
}

// `names` made unique as make.unique(names, sep = ".") makes them: a name
// met again gets ".1", ".2", ... (the first suffix that is no other name).
// A name replaced is the very R string of the name it repeats (R keeps one
// string per text), so the strings the value cache handed out stay
// reachable from the result.
SEXP unique_names(SEXP names) {
  SEXP make_unique = PROTECT(Rf_findFun(Rf_install("make.unique"), R_BaseNamespace));
  SEXP sep = PROTECT(Rf_mkString("."));
  SEXP call = PROTECT(Rf_lang3(make_unique, names, sep));
  SEXP unique = Rf_eval(call, R_BaseNamespace);
  UNPROTECT(3);
  return unique;
}

// `frame` flattened: a list of its columns with its data frame columns
// spliced in as "parent.child" columns, recursively; list columns stay.
// Keys holding a '.' can make a path's name twice ("a.b" beside "a" of
// "b"), and only such keys can: the names are then made unique.
SEXP flatten_frame(ReadContext &ctx, SEXP frame) {
  const R_xlen_t width = flat_width(frame);
  SEXP flat = PROTECT(Rf_allocVector(VECSXP, width));
  PROTECT_INDEX names_index;
  SEXP flat_names = Rf_allocVector(STRSXP, width);
  PROTECT_WITH_INDEX(flat_names, &names_index);
  R_xlen_t k = 0;
  bool dotted = false;
  ctx.text.clear();
  splice_columns(ctx, frame, flat, flat_names, k, dotted);
  if (dotted && Rf_any_duplicated(flat_names, FALSE) != 0) REPROTECT(flat_names = unique_names(flat_names), names_index);
  Rf_setAttrib(flat, R_NamesSymbol, flat_names);
  UNPROTECT(2);
  return flat;
}

// The "_row" column `q` of `frame`, when it can be its row names: strings,
// none missing, none repeated (R's strings are one object per text, so the
// objects tell the texts apart). Otherwise nullptr, and it stays a column.
SEXP take_row_names(SEXP frame, std::size_t q, const std::vector<ColumnRole> &roles) {
  if (q == roles.size() || roles[q] != ColumnRole::atomic) return nullptr;
  SEXP column = VECTOR_ELT(frame, static_cast<R_xlen_t>(q));
  if (TYPEOF(column) != STRSXP) return nullptr;
  const R_xlen_t n = XLENGTH(column);
  std::unordered_set<SEXP> seen;
  seen.reserve(static_cast<std::size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP name = STRING_ELT(column, i);
    if (name == NA_STRING || !seen.insert(name).second) return nullptr;
  }
  return column;
}

// `frame` without its column `q`, names kept.
SEXP drop_column(SEXP frame, std::size_t q) {
  const R_xlen_t ncol = XLENGTH(frame);
  SEXP names = Rf_getAttrib(frame, R_NamesSymbol);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, ncol - 1));
  SEXP out_names = PROTECT(Rf_allocVector(STRSXP, ncol - 1));
  for (R_xlen_t j = 0, k = 0; j < ncol; ++j) {
    if (j == static_cast<R_xlen_t>(q)) continue;
    SET_VECTOR_ELT(out, k, VECTOR_ELT(frame, j));
    SET_STRING_ELT(out_names, k++, STRING_ELT(names, j));
  }
  Rf_setAttrib(out, R_NamesSymbol, out_names);
  UNPROTECT(2);
  return out;
}

template <bool AtomicOnly>
void fill_rows(ReadContext &ctx, FrameRows rows, ColumnSet &columns, unsigned depth, std::size_t offset) {
  const std::uint32_t *column_of = columns.member_columns.data();
  std::vector<AtomicTarget> &targets = columns.targets;
  for (std::size_t r = 0; r < rows.count; ++r) {
    const JsonValue *record = rows.at(r);
    if (record == nullptr || record->kind != JsonKind::object) continue;
    const R_xlen_t row = static_cast<R_xlen_t>(offset + r);
    for (std::uint32_t j = 0; j < record->size; ++j) {
      const std::uint32_t q = *column_of++;
      const JsonValue &value = record->members[j].value;
      if constexpr (AtomicOnly) {
        targets[q].store(ctx.cache, row, value);
        continue;
      }
      switch (columns.roles[q]) {
        case ColumnRole::atomic: targets[q].store(ctx.cache, row, value); break;
        case ColumnRole::list:
          SET_VECTOR_ELT(targets[q].vector, row, convert_value(ctx, value, depth + 2));
          if (value.kind == JsonKind::array && value.size == 0) columns.empty_cells[q] = 1;
          break;
        case ColumnRole::frame: columns.frame_cells[columns.frame_slot[q] + r] = &value; break;
      }
    }
    poll_interrupt(ctx.operation_count);
  }
}

// The columns of a batch's frame as the join of batches needs them, copied
// out of the column set, which the next frame of this level reuses.
void record_shape(BatchFrame &shape, const ColumnSet &columns, std::size_t nrow, const ColumnType *declared) {
  shape.rows = nrow;
  shape.members = columns.member_columns.size();
  shape.columns.resize(columns.names.size());
  for (std::size_t q = 0; q < columns.names.size(); ++q) {
    BatchColumn &column = shape.columns[q];
    column.name.assign(columns.names[q].data(), columns.names[q].size());
    column.flags = columns.flags[q];
    column.containers = columns.containers[q];
    column.role = columns.roles[q];
    column.declared = declared != nullptr ? declared[q] : ColumnType::any;
    if (column.role == ColumnRole::frame) column.frame = std::make_unique<BatchFrame>();
  }
}

}  // namespace

std::size_t row_names_column(const ColumnSet &columns) {
  std::size_t q = 0;
  while (q < columns.names.size() && columns.names[q] != "_row") ++q;
  return q;
}

bool gather_columns(ColumnSet &columns, FrameRows rows, bool nested, bool dates, std::uint64_t &operations) {
  for (std::size_t r = 0; r < rows.count; ++r) {
    const JsonValue *record = rows.at(r);
    if (record == nullptr || record->kind != JsonKind::object) {
      if (nested && (record == nullptr || record->kind == JsonKind::null)) continue;
      return false;
    }
    for (std::uint32_t j = 0; j < record->size; ++j) {
      const JsonMember &member = record->members[j];
      std::string_view key = member.key.string();
      long q = columns.find(key, j);
      if (q < 0) {
        q = static_cast<long>(columns.names.size());
        columns.names.push_back(key);
        columns.flags.emplace_back();
        columns.containers.emplace_back();
        columns.index.insert(key, static_cast<std::uint32_t>(q), columns.names);
      }
      if (!columns.flags[q].add(member.value) && !(dates && columns.flags[q].add_date(member.value))) {
        if (!nested) return false;
        (member.value.kind == JsonKind::object ? columns.containers[q].object : columns.containers[q].array) = true;
      }
      columns.member_columns.push_back(static_cast<std::uint32_t>(q));
    }
    poll_interrupt(operations);
  }
  return true;
}

bool choose_roles(ColumnSet &columns, bool nested, const ColumnType *declared, ColumnCounts &counts) {
  const std::size_t ncol = columns.names.size();
  columns.targets.resize(ncol);
  columns.roles.assign(ncol, ColumnRole::atomic);
  counts = ColumnCounts{};
  for (std::size_t q = 0; q < ncol; ++q) {
    AtomicTarget &target = columns.targets[q];
    ColumnRole &role = columns.roles[q];
    target.type = column_type(columns.flags[q]);
    if (nested) role = column_role(columns.flags[q], columns.containers[q]);
    if (declared != nullptr) declare_type(declared[q], columns.flags[q], target.type, role);
    if (!nested && target.type == NILSXP) return false;
    counts.frames += role == ColumnRole::frame;
    counts.lists += role == ColumnRole::list;
  }
  return true;
}

void fill_columns(ReadContext &ctx, FrameRows rows, ColumnSet &columns, unsigned depth, bool atomic_only,
                  std::size_t offset) {
  if (atomic_only)
    fill_rows<true>(ctx, rows, columns, depth, offset);
  else
    fill_rows<false>(ctx, rows, columns, depth, offset);
}

SEXP simplify_records(ReadContext &ctx, FrameRows rows, unsigned depth, bool as_column) {
  const bool nested = ctx.simplify.nested_frames;
  const bool dates = ctx.simplify.mongo_dates;
  const std::size_t nrow = rows.count;
  // Only this frame records into the shape it was given: frames inside its
  // list cells record nothing, those of its data frame columns into their
  // own.
  BatchFrame *const shape = ctx.shape;
  ctx.shape = nullptr;
  ColumnSet &columns = ctx.columns(depth);
  columns.names.clear();
  columns.flags.clear();
  columns.containers.clear();
  columns.member_columns.clear();
  const JsonValue *first = rows.at(0);
  columns.index.clear(first != nullptr && first->kind == JsonKind::object ? first->size : 0);

  // First pass: the columns, in the order their keys first appear, and the
  // kinds of their values. Nothing is allocated in R until it succeeds.
  if (!gather_columns(columns, rows, nested, dates, ctx.operation_count)) return nullptr;
  const std::size_t ncol = columns.names.size();
  if (too_sparse(ctx, nrow, ncol, columns.member_columns.size())) return nullptr;
  std::vector<AtomicTarget> &targets = columns.targets;
  std::vector<ColumnRole> &roles = columns.roles;
  const ColumnType *declared = depth == 0 && !as_column ? ctx.simplify.column_types : nullptr;
  ColumnCounts counts;
  if (!choose_roles(columns, nested, declared, counts)) return nullptr;
  const std::size_t frame_columns = counts.frames;
  // Most frames, the many small ones of list cells above all, have no list
  // column to note empty cells in.
  if (counts.lists > 0) columns.empty_cells.assign(ncol, 0);
  columns.frame_slot.resize(ncol);
  columns.frame_cells.assign(frame_columns * nrow, nullptr);
  if (shape != nullptr) record_shape(*shape, columns, nrow, declared);

  PROTECT_INDEX frame_index;
  SEXP frame = Rf_allocVector(VECSXP, static_cast<R_xlen_t>(ncol));
  PROTECT_WITH_INDEX(frame, &frame_index);
  const std::size_t row_column = nested ? row_names_column(columns) : ncol;
  // Flattening drops the names of data frame columns and of the frames made
  // as columns, as row names drop the name "_row", and so a frame's names
  // vector: such names are never shared, and the value cache hands out
  // strings on the promise that they stay reachable from the result, so
  // they are made apart. Nor are the names of a batch's part of a frame,
  // which goes once the batches are joined.
  const bool names_kept = !ctx.simplify.flatten && row_column == ncol && shape == nullptr;
  const bool same_names = names_kept && columns.last_names != nullptr && columns.last_keys.size() == ncol &&
                          std::equal(columns.names.begin(), columns.names.end(), columns.last_keys.begin(), same_text);
  SEXP names = PROTECT(same_names ? columns.last_names : Rf_allocVector(STRSXP, static_cast<R_xlen_t>(ncol)));
  std::size_t next_slot = 0;
  for (std::size_t q = 0; q < ncol; ++q) {
    if (!same_names) {
      const bool dropped = (ctx.simplify.flatten && (as_column || roles[q] == ColumnRole::frame)) ||
                           q == row_column;
      SET_STRING_ELT(names, q, dropped ? make_r_string(columns.names[q]) : ctx.cache.string(columns.names[q]));
    }
    switch (roles[q]) {
      case ColumnRole::atomic:
        targets[q] = AtomicTarget::allocate(targets[q].type, static_cast<R_xlen_t>(nrow), columns.flags[q],
                                            ctx.simplify.lazy_strings, ctx.simplify.numbers);
        break;
      case ColumnRole::list:
        targets[q].vector = Rf_allocVector(VECSXP, static_cast<R_xlen_t>(nrow));
        break;
      case ColumnRole::frame:
        targets[q].vector = R_NilValue;
        columns.frame_slot[q] = next_slot;
        next_slot += nrow;
        break;
    }
    SET_VECTOR_ELT(frame, q, targets[q].vector);
  }

  fill_columns(ctx, rows, columns, depth, frame_columns + counts.lists == 0, 0);

  // The data frame columns, each made from its values as the frame of an
  // array one level down; one the bounds refuse is a list column instead.
  // The frames below use the column sets of deeper levels, never this one.
  for (std::size_t q = 0; q < ncol && frame_columns > 0; ++q) {
    if (roles[q] != ColumnRole::frame) continue;
    const JsonValue *const *cells = columns.frame_cells.data() + columns.frame_slot[q];
    if (shape != nullptr) ctx.shape = shape->columns[q].frame.get();
    SEXP column = simplify_records(ctx, FrameRows{nullptr, cells, nrow}, depth + 1, true);
    ctx.shape = nullptr;
    if (column == nullptr) {
      roles[q] = ColumnRole::list;
      if (shape != nullptr) shape->columns[q].role = ColumnRole::list;
      column = list_column(ctx, cells, nrow, depth + 2);
    }
    SET_VECTOR_ELT(frame, q, column);
  }
  // A batch's part of a list column is not all of it: the join types its
  // empty cells once it has every cell.
  for (std::size_t q = 0; q < ncol && counts.lists > 0 && shape == nullptr && ctx.simplify.typed_empty_cells; ++q)
    if (columns.empty_cells[q]) type_empty_cells(targets[q].vector, ctx.operation_count);

  Rf_setAttrib(frame, R_NamesSymbol, names);
  if (names_kept && !same_names) {
    columns.last_names = names;
    columns.last_keys.assign(columns.names.begin(), columns.names.end());
  }
  if (shape != nullptr) shape->made = true;
  // A frame that records its shape is one batch's part of a larger frame,
  // whole only once joined.
  frame = finish_frame(ctx, frame, row_column, roles, frame_columns > 0, as_column, nrow, shape == nullptr);
  UNPROTECT(2);
  return frame;
}

SEXP finish_frame(ReadContext &ctx, SEXP frame, std::size_t row_column, const std::vector<ColumnRole> &roles,
                  bool frame_columns, bool as_column, std::size_t nrow, bool whole) {
  PROTECT_INDEX frame_index;
  PROTECT_WITH_INDEX(frame, &frame_index);
  // Row names written as a "_row" column (as the writers write them) are
  // row names again.
  SEXP row_names = whole ? take_row_names(frame, row_column, roles) : nullptr;
  if (row_names != nullptr) REPROTECT(frame = drop_column(frame, row_column), frame_index);
  // A frame made as a column is flattened with the frame that holds it.
  if (ctx.simplify.flatten && frame_columns && !as_column && whole)
    REPROTECT(frame = flatten_frame(ctx, frame), frame_index);
  if (row_names == nullptr) {
    row_names = Rf_allocVector(INTSXP, 2);
    INTEGER(row_names)[0] = NA_INTEGER;
    INTEGER(row_names)[1] = -static_cast<int>(nrow);
  }
  PROTECT(row_names);
  Rf_setAttrib(frame, R_RowNamesSymbol, row_names);
  Rf_setAttrib(frame, R_ClassSymbol, data_frame_class());
  UNPROTECT(2);
  return frame;
}

}  // namespace quillet
