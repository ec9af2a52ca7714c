// The formatting options of one write, read once before anything is written
// and consulted, read-only, by every later stage: the thirteen every writing
// routine takes, and the package's own, which the R functions add and whose
// absence keeps the behaviour of a list without them.
#pragma once

#include <cstdint>

#define R_NO_REMAP
#include <Rinternals.h>

namespace quillet {

enum class DataFrameLayout : std::int32_t { rows = 0, columns = 1, values = 2 };
enum class DateStyle : std::uint8_t { text = 0, epoch = 1 };
enum class TimeStyle : std::int32_t { string = 0, iso8601 = 1, epoch = 2, mongo = 3 };
enum class FactorStyle : std::uint8_t { string = 0, integer = 1 };

// R's NA_integer_, which "digits" uses for "no rounding" and "rownames" for NA.
constexpr std::int32_t r_integer_na = -2147483647 - 1;

struct WriterOptions {
  DataFrameLayout dataframe = DataFrameLayout::rows;
  DateStyle date = DateStyle::text;
  TimeStyle posixt = TimeStyle::string;
  FactorStyle factor = FactorStyle::string;
  bool null_as_list = false;
  bool na_as_string = false;
  bool auto_unbox = false;
  std::int32_t digits = r_integer_na;
  bool digits_signif = false;
  std::int32_t indent = -1;  // negative: compact
  bool always_decimal = false;
  std::int32_t rownames = r_integer_na;  // 1 TRUE, 0 FALSE, NA
  SEXP time_format = nullptr;  // borrowed: the options list keeps it alive
  // Classes the writer does not know are ignored beside one it does, and
  // bit64's integer64 is written as integers. Only the package's R
  // functions ask for it; the list the routines are documented to take has
  // no such entry, and then every class must be known.
  bool lenient_classes = false;
  // The package's own, each FALSE when the list lacks it.
  bool json_verbatim = false;     // "json" and "quillet_json" values as the JSON they hold
  bool escape_slash = false;      // "</" and "<!" as "<\/" and "<\u0021", for HTML script elements
  bool unnamed_as_values = false; // data frames without column names as arrays of row arrays
  bool null_cells = false;        // rows layout: missing cells written as null, not left out
  bool mongo_follows_na = false;  // a missing mongo date written as "NA" under na = "string", not always null
};

// Reads the options list, checking every option in a fixed order so that
// the first bad one names the error. Nothing is opened or written before.
WriterOptions read_writer_options(SEXP options);

}  // namespace quillet
