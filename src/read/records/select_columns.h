// Records cut down to the columns asked for: of each record (an object),
// the members of the given keys, in the given order, a key it lacks given
// as null, and each value checked against the type declared for its
// column, so that every batch of a file converts to the same columns of the
// same types. R-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "read/parse/document.h"

namespace quillet {

// A column's declared type: `any` leaves it to the values, as without a
// declaration; the others are R's vector types, `list` a list column.
enum class ColumnType : std::uint8_t { any, logical, integer, double_, character, list };

struct ColumnSelection {
  std::vector<std::string> keys;
  std::vector<ColumnType> types;  // one a key, or none: all `any`
  bool empty() const { return keys.empty(); }
};

// Fails with std::invalid_argument ("invalid UTF-8 in key 2 of columns")
// when a key of `selection` is not well-formed UTF-8: no JSON key could
// match it, as no JSON text holds such bytes.
void require_utf8_keys(const ColumnSelection &selection);

// Cuts every record down to `selection`; the new members and keys come
// from `arena`. Null records stay null (rows of missing values). Fails
// with std::invalid_argument for a record that is no object or a value
// that its column's type cannot hold, naming the record by its number,
// `first` being the number of records[0].
void select_columns(std::vector<JsonValue> &records, const ColumnSelection &selection, Arena &arena,
                    std::size_t first);

}  // namespace quillet
