/*
 * Turns the R list of writing options into a plain WriterOptions, throwing std::invalid_argument
 * at the first entry that is missing or of the wrong kind. Required entries pass through
 * find_option and then a reader that checks type and length; optional ones are probed by name
 * first, and their default stands when they are absent. Most words and flags are converted to
 * enums and bools here, so later code need not look them up again.
 */
#include "write/options.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "host/r_args.h"

namespace quillet {

namespace {

std::invalid_argument invalid_option(const char *name) {
  return std::invalid_argument(std::string("invalid JSON option: ") + name);
}

SEXP find_option(SEXP options, const char *name) {
  // Only a null pointer counts as missing; whatever else is found goes back unchecked, and the
  // caller tests its type.
  if (SEXP x = named_element(options, name)) return x;
  throw std::invalid_argument(std::string("missing JSON option: ") + name);
}

// The option's one string, compared as R stores its bytes.
const char *string_option(SEXP options, const char *name) {
  SEXP x = find_option(options, name);
  if (TYPEOF(x) != STRSXP || XLENGTH(x) != 1 || STRING_ELT(x, 0) == NA_STRING) throw invalid_option(name);
  // Borrowed from the R string, not copied: valid only while the options list keeps that string
  // alive.
  return R_CHAR(STRING_ELT(x, 0));
}

// NA passes through as the smallest int, so callers that can't take it must test for it. A double
// such as 2 is refused; 2L is accepted.
std::int32_t integer_option(SEXP options, const char *name) {
  SEXP x = find_option(options, name);
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != 1) throw invalid_option(name);
  return INTEGER_ELT(x, 0);
}

bool logical_option(SEXP options, const char *name) {
  SEXP x = find_option(options, name);
  // NA_LOGICAL is a nonzero int, so without this test NA would come out as true.
  if (TYPEOF(x) != LGLSXP || XLENGTH(x) != 1 || LOGICAL_ELT(x, 0) == NA_LOGICAL)
    throw std::invalid_argument(std::string(name) + " must be TRUE or FALSE");
  return LOGICAL_ELT(x, 0) != 0;
}

// An option of the package's own: `absent` when the list lacks it.
bool optional_logical_option(SEXP options, const char *name, bool absent) {
  // Presence alone decides: an entry that is there but malformed still throws instead of falling
  // back to `absent`.
  return named_element(options, name) != nullptr ? logical_option(options, name) : absent;
}

bool is(const char *value, const char *word) { return std::strcmp(value, word) == 0; }

}  // namespace

WriterOptions read_writer_options(SEXP options) {
  if (TYPEOF(options) != VECSXP) throw std::invalid_argument("invalid JSON options");
  WriterOptions o;

  const char *dataframe = string_option(options, "dataframe");
  // The last branch takes every other word, so "rows" and an unknown word both give rows, without
  // an error.
  o.dataframe = is(dataframe, "columns") ? DataFrameLayout::columns
                : is(dataframe, "values") ? DataFrameLayout::values
                                          : DataFrameLayout::rows;
  o.date = is(string_option(options, "Date"), "epoch") ? DateStyle::epoch : DateStyle::text;
  const char *posixt = string_option(options, "POSIXt");
  o.posixt = is(posixt, "ISO8601") ? TimeStyle::iso8601
             : is(posixt, "epoch") ? TimeStyle::epoch
             : is(posixt, "mongo") ? TimeStyle::mongo
                                   : TimeStyle::string;
  o.factor = is(string_option(options, "factor"), "integer") ? FactorStyle::integer : FactorStyle::string;
  o.null_as_list = is(string_option(options, "null"), "list");
  o.na_as_string = is(string_option(options, "na"), "string");
  o.auto_unbox = logical_option(options, "auto_unbox");
  // Rounding to a negative number of decimals has no meaning here; NA (no
  // rounding) is the one negative value that does.
  o.digits = integer_option(options, "digits");
  if (o.digits < 0 && o.digits != r_integer_na) throw invalid_option("digits");
  o.digits_signif = logical_option(options, "digits_signif");
  o.indent = integer_option(options, "indent");
  o.always_decimal = logical_option(options, "always_decimal");

  SEXP rownames = find_option(options, "rownames");
  // Not read with logical_option, which refuses NA: here NA is a third valid state.
  if (TYPEOF(rownames) != LGLSXP || XLENGTH(rownames) != 1) throw invalid_option("rownames");
  const int flag = LOGICAL_ELT(rownames, 0);
  // NA is tested first, since as a nonzero int it would otherwise become 1.
  o.rownames = flag == NA_LOGICAL ? r_integer_na : flag != 0 ? 1 : 0;

  SEXP time_format = find_option(options, "time_format");
  if (!Rf_isFunction(time_format)) throw invalid_option("time_format");
  o.time_format = time_format;

  // Optional, unlike the rest: absent, every class must be known.
  if (named_element(options, "classes") != nullptr)
    o.lenient_classes = is(string_option(options, "classes"), "lenient");
  o.json_verbatim = optional_logical_option(options, "json_verbatim", false);
  o.escape_slash = optional_logical_option(options, "escape_slash", false);
  o.unnamed_as_values = optional_logical_option(options, "unnamed_as_values", false);
  o.null_cells = optional_logical_option(options, "null_cells", false);
  o.mongo_follows_na = optional_logical_option(options, "mongo_follows_na", false);
  return o;
}

}  // namespace quillet
