// Date-times written as {"$date": ...}, as MongoDB's extended JSON and the
// "mongo" date-time style of the common JSON writers (ours included) write
// them: the object of exactly that one member, holding the milliseconds
// since 1970-01-01 UTC as a number, or an ISO 8601 date-time with its
// offset from UTC, "2013-06-17T12:03:44Z" or "2013-06-17T14:03:44.5+02:00"
// (the seconds and their fraction may be left out; the offset may not, as a
// time without one names no instant). Anything else, "$date" beside another
// key or holding another value, is a plain object. R-free.
#pragma once

#include <string_view>

#include "read/parse/document.h"

namespace quillet {

// Whether the one member of an object is "$date" holding a date-time.
bool is_date_member(const JsonMember &member);
// Whether `value` is such a date-time; asked of every object a
// simplification meets, so the common answer, no, is given inline.
inline bool is_mongo_date(const JsonValue &value) {
  return value.kind == JsonKind::object && value.size == 1 && value.members[0].key.size == 5 &&
         is_date_member(value.members[0]);
}
// Whether the date-time `value` (is_mongo_date) is written as text.
inline bool mongo_date_is_text(const JsonValue &value) { return value.members[0].value.kind == JsonKind::string; }
// The seconds since 1970-01-01 UTC of the date-time `value` (is_mongo_date).
double mongo_date_seconds(const JsonValue &value);

// The seconds since 1970-01-01 UTC of an ISO 8601 date-time as above into
// `seconds`; false, `seconds` untouched, when `text` is not one.
bool iso_date_time_seconds(std::string_view text, double &seconds);

}  // namespace quillet
