// Single elements: numbers under the "digits" rules, 64-bit integers,
// strings, factors, dates and date-times, each written straight into the
// sink.
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "host/interrupt.h"
#include "host/r_args.h"
#include "read/parse/parse.h"
#include "write/escape.h"
#include "common/number_format.h"
#include "write/writer.h"

namespace quillet {

namespace {

// Keeps the cast to a 64-bit integer in range, and the year to seven digits at most, which
// date_text_capacity relies on.
constexpr double max_date_days = 1000000000.0;

// "YYYY-MM-DD" between quotes for a count of days since 1970-01-01 in the
// proleptic Gregorian calendar (|days| <= 1e9, so no step can overflow).
// The year has at least four characters, a minus sign counting as one.
std::size_t format_date(std::int64_t days, char *out) {
  // Counts days from 0000-03-01, so that a leap day comes last in its year. Day 0 gives z =
  // 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10: 1 January of the March-based year 1969,
  // hence 1970-01-01.
  const std::int64_t z = days + 719468;
  // Division truncates toward zero, so negative values are shifted first to round down: z = -1
  // gives era -1 and doe 146096, never a negative doe.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters only on the era's final
  // day: doe 146096 gives 145999 / 365 = 399, where 146000 would give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t year = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0; any five in a row from there span 153 days, so no table of month
  // lengths is needed.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year that began the calendar year before.
  if (month <= 2) ++year;

  char *p = out;
  *p++ = '"';
  if (year < 0) *p++ = '-';
  char digits[24];
  const int n = static_cast<int>(std::to_chars(digits, digits + sizeof digits, year < 0 ? -year : year).ptr - digits);
  // Year 33 becomes 0033 and year -5 becomes -005.
  for (int pad = (year < 0 ? 3 : 4) - n; pad > 0; --pad) *p++ = '0';
  std::memcpy(p, digits, static_cast<std::size_t>(n));
  p += n;
  *p++ = '-';
  *p++ = static_cast<char>('0' + month / 10);
  *p++ = static_cast<char>('0' + month % 10);
  *p++ = '-';
  *p++ = static_cast<char>('0' + day / 10);
  *p++ = static_cast<char>('0' + day % 10);
  *p++ = '"';
  return static_cast<std::size_t>(p - out);
}

// The longest text takes 16 bytes: two quotes, a sign, seven year digits and six for month and
// day.
constexpr std::size_t date_text_capacity = 32;

// The elements of a vector, read in place; ALTREP vectors without storage
// of their own (compact sequences, for one) are read element by element
// rather than expanded into memory.
template <typename T, const T *(*Data)(SEXP), T (*Element)(SEXP, R_xlen_t)>
class Elements {
 public:
  // Every ALTREP vector takes the element path, even one that has been expanded already. Nothing
  // is protected here, so x must stay reachable from the caller while this object is used.
  explicit Elements(SEXP x) : x_(x), data_(ALTREP(x) ? nullptr : Data(x)) {}
  T operator[](std::int64_t i) const { return data_ != nullptr ? data_[i] : Element(x_, i); }

 private:
  SEXP x_;
  const T *data_;
};

using Logicals = Elements<int, LOGICAL_RO, LOGICAL_ELT>;
using Integers = Elements<int, INTEGER_RO, INTEGER_ELT>;
using Reals = Elements<double, REAL_RO, REAL_ELT>;

}  // namespace

// The label goes out unescaped, so it must be plain text that needs no escape. With na_as_string
// off, all labels give the same null.
void JsonWriter::write_missing(const char *label) {
  if (!options_.na_as_string) {
    sink_.append("null", 4);
    return;
  }
  sink_.put('"');
  sink_.append(label, std::strlen(label));
  sink_.put('"');
}

void JsonWriter::write_string(SEXP s) {
  // Compared by pointer: NA_STRING is a single object whose text is also "NA", so an ordinary
  // string "NA" does not match it.
  if (s == NA_STRING) {
    write_missing("NA");
    return;
  }
  escape_json_string(sink_, utf8_view(s, native_utf8_), raise_if_interrupted, escaper_);
}

// Checked, at the speed of a copy, so that a class set on text that is not
// JSON cannot make the output invalid far from where it was made.
void JsonWriter::write_json_text(SEXP s) {
  if (s == NA_STRING) {
    write_missing("NA");
    return;
  }
  const std::string_view text = utf8_view(s, native_utf8_);
  // Checked before anything is appended, so a rejected element leaves none of its own text in the
  // sink.
  if (!is_valid_text(text)) throw std::invalid_argument("invalid JSON in a value written verbatim");
  append_json_text(sink_, text, options_.escape_slash, raise_if_interrupted);
}

// Writes elements first to last - 1 of a sequence laid out at offset + h * stride, without
// brackets. Row 1 of a 3 by 2 column-major matrix has offset 1 and stride 3, so it reads positions
// 1 and 4.
void JsonWriter::write_run(const ClassifiedValue &cv, std::int64_t offset, std::int64_t stride,
                           std::int64_t first, std::int64_t last) {
  SEXP x = cv.value;
  // Calls put(position) for each element of the run, separators between.
  auto each = [&](auto put) {
    std::int64_t position = offset + first * stride;
    for (std::int64_t h = first; h < last; ++h, position += stride) {
      // Tests h against 0, not against first, so a run that resumes at a later element starts with
      // the separator it owes.
      if (h != 0) item_separator();
      put(position);
    }
  };
  auto put_integer = [&](int value) {
    char *p = sink_.room(number_text_capacity);
    sink_.commit(format_integer(value, p));
  };
  auto put_shortest = [&](double value) {
    char *p = sink_.room(number_text_capacity);
    sink_.commit(format_shortest(value, p));
  };

  switch (cv.kind) {
    case ValueKind::logical: {
      const Logicals v(x);
      each([&](std::int64_t i) {
        if (v[i] == NA_LOGICAL)
          write_missing("NA");
        else if (v[i] != 0)
          sink_.append("true", 4);
        else
          sink_.append("false", 5);
      });
      break;
    }
    case ValueKind::integer: {
      const Integers v(x);
      each([&](std::int64_t i) {
        if (v[i] == NA_INTEGER)
          write_missing("NA");
        else
          put_integer(v[i]);
      });
      break;
    }
    case ValueKind::real: {
      const Reals v(x);
      const int digits = options_.digits;
      const bool significant = options_.digits_signif;
      const bool always_decimal = options_.always_decimal;
      each([&](std::int64_t i) {
        const double d = v[i];
        if (!std::isfinite(d)) {
          // R's NA is itself a NaN with a particular payload, so R_IsNA has to tell the two apart
          // once isnan holds.
          write_missing(std::isnan(d) ? (R_IsNA(d) ? "NA" : "NaN") : d > 0 ? "Inf" : "-Inf");
          return;
        }
        // The two extra bytes are for the ".0" that may be added below.
        char *p = sink_.room(number_text_capacity + 2);
        std::size_t n = format_double(d, digits, significant, p);
        if (always_decimal && lacks_decimal_mark(p, n)) {
          p[n++] = '.';
          p[n++] = '0';
        }
        sink_.commit(n);
      });
      break;
    }
    case ValueKind::string: {
      const SEXP *v = STRING_PTR_RO(x);
      each([&](std::int64_t i) { write_string(v[i]); });
      break;
    }
    case ValueKind::json_text: {
      const SEXP *v = STRING_PTR_RO(x);
      each([&](std::int64_t i) { write_json_text(v[i]); });
      break;
    }
    case ValueKind::factor: {
      const Integers codes(x);
      const R_xlen_t levels = XLENGTH(cv.levels);
      const bool as_codes = options_.factor == FactorStyle::integer;
      each([&](std::int64_t i) {
        const int code = codes[i];
        if (code == NA_INTEGER) {
          write_missing("NA");
          return;
        }
        // Codes count from 1, so with two levels a code of 0 or 3 throws before STRING_ELT could
        // read outside the levels. Codes written as integers are held to the same range.
        if (code < 1 || code > levels) throw std::invalid_argument("invalid factor level");
        if (as_codes)
          put_integer(code);
        else
          write_string(STRING_ELT(cv.levels, code - 1));
      });
      break;
    }
    case ValueKind::date_text: {
      auto put_date = [&](double days) {
        if (!(std::fabs(days) <= max_date_days)) {  // NaN fails the test too
          write_missing("NA");
          return;
        }
        char *p = sink_.room(date_text_capacity);
        // Rounds down rather than toward zero: -0.5 is still 1969-12-31, where a bare cast would
        // give 1970-01-01.
        sink_.commit(format_date(static_cast<std::int64_t>(std::floor(days)), p));
      };
      if (TYPEOF(x) == INTSXP) {
        const Integers v(x);
        each([&](std::int64_t i) {
          if (v[i] == NA_INTEGER)
            write_missing("NA");
          else
            put_date(v[i]);
        });
      } else {
        const Reals v(x);
        each([&](std::int64_t i) { put_date(v[i]); });
      }
      break;
    }
    case ValueKind::integer64: {
      const Reals v(x);
      each([&](std::int64_t i) {
        // The double is only a carrier for the 64-bit integer, so the missing test is made on the
        // converted value.
        const std::int64_t value = integer64_value(v[i]);
        if (value == integer64_na) {
          write_missing("NA");
          return;
        }
        char *p = sink_.room(number_text_capacity);
        sink_.commit(format_integer64(value, p));
      });
      break;
    }
    case ValueKind::mongo_date: {
      const Reals v(x);
      each([&](std::int64_t i) {
        // NaN and both infinities are treated alike here, with no label of their own. Unless
        // mongo_follows_na is set they become null whatever na_as_string says.
        if (!std::isfinite(v[i])) {
          if (options_.mongo_follows_na)
            write_missing("NA");
          else
            sink_.append("null", 4);
          return;
        }
        sink_.append("{\"$date\":", 9);
        // Uses the shortest form, so the digits option does not round the date.
        put_shortest(v[i]);
        sink_.put('}');
      });
      break;
    }
  }
}

}  // namespace quillet
