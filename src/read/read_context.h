// Turning parsed documents into R values.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#define R_NO_REMAP
#include <Rinternals.h>

#include "read/document.h"

namespace quillet {

// Which kinds of scalar a set of JSON values holds.
struct TypeFlags {
  bool logical = false;
  bool integer = false;
  bool real = false;
  bool string = false;

  // Adds one value; false for an array or object, which no atomic vector
  // can hold.
  bool add(const JsonValue &value) {
    switch (value.kind) {
      case JsonKind::null: return true;
      case JsonKind::integer:
        (fits_r_integer(value.integer) ? integer : real) = true;
        return true;
      case JsonKind::real: real = true; return true;
      case JsonKind::string: string = true; return true;
      case JsonKind::boolean: logical = true; return true;
      default: return false;
    }
  }

  // The vector type for atomic vectors and arrays, or NILSXP when the kinds
  // do not mix or every value was null.
  SEXPTYPE vector_type() const;

  // R integers exclude -2147483648, which is NA_integer_.
  static bool fits_r_integer(std::int64_t x) { return x >= -2147483647 && x <= 2147483647; }
};

// Maps column names to their positions for the data frame attempt.
class ColumnIndex {
 public:
  void clear(std::size_t expected);
  // Position of `name` among `names`, or -1.
  long find(std::string_view name, const std::vector<std::string_view> &names) const;
  void insert(std::string_view name, std::uint32_t position,
              const std::vector<std::string_view> &names);

 private:
  std::vector<std::uint32_t> slots_;  // position + 1; 0 is empty
  std::size_t used_ = 0;
};

struct ReadContext;

// An atomic R vector being filled with JSON scalars: allocated at its final
// length and pre-filled with missing values, its data pointer taken once.
struct AtomicTarget {
  SEXP vector = nullptr;  // unprotected: the caller protects or stores it
  SEXPTYPE type = NILSXP;
  void *data = nullptr;  // the numbers or logicals; unused for strings

  static AtomicTarget allocate(SEXPTYPE type, R_xlen_t length);

  // Stores one scalar of a kind the type admits; null keeps the missing value.
  void store(ReadContext &ctx, R_xlen_t i, const JsonValue &value) const;
};

// Storage reused by every data frame attempt of one read. It is owned by
// the routine, outside the code that allocates in R, so that an R error
// cannot skip its destructor.
struct ColumnSet {
  std::vector<std::string_view> names;
  std::vector<TypeFlags> flags;
  std::vector<AtomicTarget> targets;  // the columns being filled, held by the frame
  std::vector<std::uint32_t> member_columns;  // the column of every member, in order
  ColumnIndex index;

  long find(std::string_view name, std::size_t position) const {
    if (position < names.size() && names[position] == name) return static_cast<long>(position);
    return index.find(name, names);
  }
};

// R values already made during one conversion, looked up before making
// them again. JSON repeats keys and small values all the time; one R string
// per distinct text saves R's string cache the work, and scalars inside lists
// share one length-one vector per value, as objects with the same keys share
// one names vector, marked not mutable so that R copies them before any
// change, as it does with its own constants. Everything held here is
// reachable from the value being built.
class ValueCache {
 public:
  // The CHARSXP for `bytes`, as make_r_string makes it.
  SEXP string(std::string_view bytes);
  // The names of an object: shared with the last object of as many members
  // when their keys are the same (records usually are).
  SEXP names(const JsonValue &object);
  SEXP empty_list();
  SEXP scalar_integer(int x);
  SEXP scalar_real(double x);
  SEXP scalar_string(std::string_view bytes);

 private:
  static constexpr std::size_t slots = 256;
  static constexpr std::size_t longest_cached_string = 64;
  struct StringSlot {
    const char *bytes = nullptr;
    std::size_t length = 0;
    SEXP value = nullptr;
  };
  struct ScalarSlot {
    std::uint64_t key = 0;
    SEXP value = nullptr;
  };
  static SEXP share(SEXP x) {
    MARK_NOT_MUTABLE(x);
    return x;
  }
  struct NamesSlot {
    const JsonMember *members = nullptr;
    std::uint32_t size = 0;
    SEXP value = nullptr;
  };
  StringSlot strings_[slots];
  NamesSlot names_[slots];
  SEXP empty_list_ = nullptr;
  ScalarSlot integers_[slots];
  ScalarSlot reals_[slots];
  ScalarSlot string_scalars_[slots];
};

struct ReadContext {
  bool simplify_vector = true;
  bool simplify_data_frame = true;  // already combined with simplify_vector
  bool simplify_matrix = true;      // already combined with simplify_vector
  std::uint64_t operation_count = 0;
  ColumnSet *columns = nullptr;
  ValueCache *cache = nullptr;
};


inline void AtomicTarget::store(ReadContext &ctx, R_xlen_t i, const JsonValue &value) const {
  switch (value.kind) {
    case JsonKind::integer:
      if (type == INTSXP)
        static_cast<int *>(data)[i] = static_cast<int>(value.integer);
      else
        static_cast<double *>(data)[i] = static_cast<double>(value.integer);
      break;
    case JsonKind::real: static_cast<double *>(data)[i] = value.real; break;
    case JsonKind::boolean: static_cast<int *>(data)[i] = value.truth; break;
    case JsonKind::string: SET_STRING_ELT(vector, i, ctx.cache->string(value.string())); break;
    default: break;
  }
}

SEXP convert_value(ReadContext &ctx, const JsonValue &value, unsigned depth);
SEXP convert_array(ReadContext &ctx, const JsonValue *elements, std::size_t n, unsigned depth);

// Each returns the simplified value, or nullptr when the attempt gives up.
SEXP simplify_atomic(ReadContext &ctx, const JsonValue *elements, std::size_t n);
SEXP simplify_records(ReadContext &ctx, const JsonValue *elements, std::size_t n);
SEXP simplify_nested(ReadContext &ctx, const JsonValue *elements, std::size_t n);

// The three switches of a reading routine, checked in their fixed order.
ReadContext read_switches(SEXP simplifyVector, SEXP simplifyDataFrame, SEXP simplifyMatrix);

// Converts a parsed root (or the records of a record list) to R, under
// unwind protection; `columns` lives in the caller's frame.
SEXP convert_root(ReadContext &ctx, const JsonValue &root);
SEXP convert_records(ReadContext &ctx, const std::vector<JsonValue> &records);

}  // namespace quillet
