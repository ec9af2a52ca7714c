// The columns of a data frame being made from an array of records.
//
// The first pass over the records finds the columns (in the order their keys
// first appear), the kinds of their values and the column of every member;
// the second fills the columns. The storage for that is reused by every data
// frame attempt of one conversion. Records usually list their keys in the
// same order, so a key is first looked for at its own position among the
// column names, and only then in the index of all names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "read/convert/atomic_target.h"
#include "read/parse/keys.h"

namespace quillet {

// Maps column names to their positions.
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

// How a column is made: an atomic vector of its scalars, a data frame of its
// objects, or a list of its values each converted alone.
enum class ColumnRole : std::uint8_t { atomic, frame, list };

// Which containers the values of a column hold.
struct ContainerFlags {
  bool object = false;
  bool array = false;
};

struct ColumnSet {
  std::vector<std::string_view> names;
  std::vector<TypeFlags> flags;
  std::vector<ContainerFlags> containers;
  std::vector<ColumnRole> roles;
  // Whether a list column holds a cell made from an empty array, which
  // may need the kind of its siblings (empty_cells.h); set for frames with
  // list columns only.
  std::vector<std::uint8_t> empty_cells;
  // The columns being filled, held by the frame: atomic columns, and list
  // columns in their `vector`.
  std::vector<AtomicTarget> targets;
  std::vector<std::uint32_t> member_columns;  // the column of every member, in order
  // The values of each data frame column, row by row of the rows filled
  // (null where a record lacks the key), from which the column's own frame
  // is made.
  std::vector<const JsonValue *> frame_cells;
  std::vector<std::size_t> frame_slot;  // where a column's rows start there
  ColumnIndex index;
  // The names of the last frame made from this set and its keys: the many
  // small frames of a list column mostly repeat one set of keys, and share
  // one names vector, which R copies before any change as it does every
  // attribute value. It stays reachable through that frame, in the result.
  SEXP last_names = nullptr;
  std::vector<std::string_view> last_keys;

  long find(std::string_view name, std::size_t position) const {
    if (position < names.size() && same_text(names[position], name)) return static_cast<long>(position);
    return index.find(name, names);
  }
};

}  // namespace quillet
