// The attribute values the readers give many objects: the classes of data
// frames, date-times and integer64 vectors, and the time zone "UTC". Each
// is made once for the process and kept from the collector for good: R
// shares attribute values between objects as it does its own constants,
// copying them before any change, and the many small frames of a large
// text, or the many lone date-times of a list, would otherwise each make a
// vector and look its strings up. (Row names cannot be shared: R stores
// their compact form in a vector of its own whatever it is given.)
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

namespace quillet {

SEXP data_frame_class();  // "data.frame"
SEXP date_time_class();   // c("POSIXct", "POSIXt")
SEXP integer64_class();   // "integer64"
SEXP utc_time_zone();     // "UTC"

}  // namespace quillet
