/*
 * Recognises date-times in parsed JSON and turns them into seconds since 1970-01-01 UTC. The text
 * parser moves one position through small readers that each take a piece and report failure, then
 * combines a day count, the time of day and the offset. Checking a member and converting it are
 * separate steps: the check parses text and drops the result, and the conversion parses it again,
 * relying on the check having passed.
 */
#include "read/convert/mongo_date.h"

#include <cstdint>

namespace quillet {

namespace {

// Reads `count` digits at `at` into `out`, advancing `at`.
bool digits(std::string_view text, std::size_t &at, int count, int &out) {
  // `at` never passes the end, so this unsigned difference cannot wrap. After a failure `at` and
  // `out` may be half changed, so callers give up.
  if (text.size() - at < static_cast<std::size_t>(count)) return false;
  out = 0;
  for (int k = 0; k < count; ++k) {
    const char c = text[at++];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

bool literal(std::string_view text, std::size_t &at, char c) {
  if (at == text.size() || text[at] != c) return false;
  ++at;
  return true;
}

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar
// (the count of days in the eras of 400 years, H. Hinnant's method).
std::int64_t days_from_civil(int y, int m, int d) {
  // January and February count as the end of the year before, which puts the leap day last in its
  // year.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  // Months run from March as 0, so April 1 gives (153 + 2) / 5 = 31.
  const std::int64_t day_of_year = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The offset from UTC in seconds at `at`: "Z", or a sign and hours, then
// minutes with or without a colon, or hours alone.
bool utc_offset(std::string_view text, std::size_t &at, int &offset) {
  if (literal(text, at, 'Z')) {
    offset = 0;
    return true;
  }
  if (at == text.size() || (text[at] != '+' && text[at] != '-')) return false;
  const int sign = text[at++] == '-' ? -1 : 1;
  int hours, minutes = 0;
  if (!digits(text, at, 2, hours) || hours > 23) return false;
  if (at < text.size()) {
    // The colon is optional, so the result is ignored; "+02:" still fails, for want of minutes.
    literal(text, at, ':');
    if (!digits(text, at, 2, minutes) || minutes > 59) return false;
  }
  offset = sign * (hours * 3600 + minutes * 60);
  return true;
}

}  // namespace

bool iso_date_time_seconds(std::string_view text, double &seconds) {
  std::size_t at = 0;
  int year, month, day, hour, minute, second = 0;
  // The month's range is tested before days_in_month uses it as an index.
  if (!digits(text, at, 4, year) || !literal(text, at, '-') || !digits(text, at, 2, month) ||
      month < 1 || month > 12 || !literal(text, at, '-') || !digits(text, at, 2, day) || day < 1 ||
      day > days_in_month(year, month) || !literal(text, at, 'T') || !digits(text, at, 2, hour) || hour > 23 ||
      !literal(text, at, ':') || !digits(text, at, 2, minute) || minute > 59)
    return false;
  double fraction = 0;
  if (literal(text, at, ':')) {
    if (!digits(text, at, 2, second) || second > 59) return false;
    if (literal(text, at, '.')) {
      // Digits beyond nanoseconds are below what a double of today's
      // seconds holds, and are read but not counted.
      std::int64_t units = 0, scale = 1;
      const std::size_t first = at;
      for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Skips the arithmetic but still advances `at`, so that the offset is found after a long
        // fraction.
        if (scale == 1000000000) continue;
        units = units * 10 + (text[at] - '0');
        scale *= 10;
      }
      if (at == first) return false;
      fraction = static_cast<double>(units) / static_cast<double>(scale);
    }
  }
  int offset;
  if (!utc_offset(text, at, offset) || at != text.size()) return false;
  // Local time minus offset gives UTC: 14:03:44 at +02:00 becomes 12:03:44.
  const std::int64_t whole = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  seconds = static_cast<double>(whole) + fraction;
  return true;
}

bool is_date_member(const JsonMember &member) {
  if (member.key.string() != "$date") return false;
  const JsonValue &date = member.value;
  switch (date.kind) {
    case JsonKind::integer:
    case JsonKind::real:
    case JsonKind::big_integer: return true;
    case JsonKind::string: {
      double seconds;
      return iso_date_time_seconds(date.string(), seconds);
    }
    default: return false;
  }
}

double mongo_date_seconds(const JsonValue &value) {
  const JsonValue &date = value.members[0].value;
  double seconds = 0;
  switch (date.kind) {
    // Converted before dividing, so 1500 gives 1.5.
    case JsonKind::integer: return static_cast<double>(date.integer) / 1000;
    case JsonKind::real: return date.real / 1000;
    case JsonKind::big_integer: return big_integer_value(date) / 1000;
    default: iso_date_time_seconds(date.string(), seconds); return seconds;
  }
}

}  // namespace quillet
