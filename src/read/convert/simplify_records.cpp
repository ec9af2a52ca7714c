// Arrays of records become data frames with one column per distinct key.
#include "host/interrupt.h"
#include "read/convert/column_set.h"
#include "read/convert/simplify.h"

namespace quillet {

namespace {

// A frame has a cell for every record and column, whether the record holds
// that key or not, so records that share few keys can ask for a frame out of
// all proportion to their text: n records of one key each would need n * n
// cells. Frames of up to `any_density_cells` cells are made however sparse;
// a larger one needs a member in at least one of every `cells_per_member`
// cells, or the records stay a list. That bounds a frame's memory by a few
// times what the list of records takes.
constexpr std::uint64_t any_density_cells = std::uint64_t{1} << 24;
constexpr std::uint64_t cells_per_member = 64;

bool too_sparse(std::uint64_t rows, std::uint64_t columns, std::uint64_t members) {
  const std::uint64_t cells = rows * columns;
  return cells > any_density_cells && cells / cells_per_member > members;
}

// The column type when integers may mix with doubles and anything with
// nulls; NILSXP when the kinds conflict. A column that is always null
// becomes logical.
SEXPTYPE column_type(const TypeFlags &f) {
  if (f.integer) {
    if (f.logical || f.string) return NILSXP;
    return f.real ? REALSXP : INTSXP;
  }
  if (f.logical + f.real + f.string > 1) return NILSXP;
  if (f.string) return STRSXP;
  if (f.real) return REALSXP;
  return LGLSXP;
}

}  // namespace

SEXP simplify_records(ReadContext &ctx, const JsonValue *records, std::size_t nrow) {
  ColumnSet &columns = ctx.columns;
  columns.names.clear();
  columns.flags.clear();
  columns.member_columns.clear();
  columns.index.clear(records[0].size);

  // First pass: the columns, in the order their keys first appear, and the
  // kinds of their values. Nothing is allocated in R until it succeeds.
  for (std::size_t r = 0; r < nrow; ++r) {
    const JsonValue &record = records[r];
    if (record.kind != JsonKind::object) return nullptr;
    for (std::uint32_t j = 0; j < record.size; ++j) {
      const JsonMember &member = record.members[j];
      std::string_view key = member.key.string();
      long q = columns.find(key, j);
      if (q < 0) {
        q = static_cast<long>(columns.names.size());
        columns.names.push_back(key);
        columns.flags.emplace_back();
        columns.index.insert(key, static_cast<std::uint32_t>(q), columns.names);
      }
      if (!columns.flags[q].add(member.value)) return nullptr;
      columns.member_columns.push_back(static_cast<std::uint32_t>(q));
    }
    poll_interrupt(ctx.operation_count);
  }
  const std::size_t ncol = columns.names.size();
  if (too_sparse(nrow, ncol, columns.member_columns.size())) return nullptr;
  std::vector<AtomicTarget> &targets = columns.targets;
  targets.resize(ncol);
  for (std::size_t q = 0; q < ncol; ++q) {
    targets[q].type = column_type(columns.flags[q]);
    if (targets[q].type == NILSXP) return nullptr;
  }

  SEXP frame = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(ncol)));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(ncol)));
  for (std::size_t q = 0; q < ncol; ++q) {
    SET_STRING_ELT(names, q, ctx.cache.string(columns.names[q]));
    targets[q] = AtomicTarget::allocate(targets[q].type, static_cast<R_xlen_t>(nrow),
                                        columns.flags[q], ctx.simplify.lazy_strings);
    SET_VECTOR_ELT(frame, q, targets[q].vector);
  }

  // Second pass: every member to its row of its column, found in the first
  // pass; keys a record lacks keep the missing values the columns were
  // filled with.
  const std::uint32_t *column_of = columns.member_columns.data();
  for (std::size_t r = 0; r < nrow; ++r) {
    const JsonValue &record = records[r];
    for (std::uint32_t j = 0; j < record.size; ++j)
      targets[*column_of++].store(ctx.cache, static_cast<R_xlen_t>(r), record.members[j].value);
    poll_interrupt(ctx.operation_count);
  }

  Rf_setAttrib(frame, R_NamesSymbol, names);
  SEXP row_names = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(row_names)[0] = NA_INTEGER;
  INTEGER(row_names)[1] = -static_cast<int>(nrow);
  Rf_setAttrib(frame, R_RowNamesSymbol, row_names);
  Rf_setAttrib(frame, R_ClassSymbol, PROTECT(Rf_mkString("data.frame")));
  UNPROTECT(4);
  return frame;
}

}  // namespace quillet
