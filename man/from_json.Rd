\name{from_json}
\alias{from_json}
\title{Convert JSON Text to R Values}
\description{
  Parses one JSON text and converts it to R: \code{null} becomes
  \code{NULL}, numbers, strings and booleans become vectors of length one,
  objects become named lists, and arrays become atomic vectors, data frames,
  matrices, arrays or lists according to the simplification switches.
}
\usage{
from_json(txt, simplifyVector = TRUE,
          simplifyDataFrame = simplifyVector,
          simplifyMatrix = simplifyVector,
          flatten = FALSE, bigint_as_char = FALSE, integer64 = FALSE,
          query = NULL)
}
\arguments{
  \item{txt}{the JSON text: one string, or a character vector of lines (as
    \code{\link{readLines}} returns them), which are joined with line feeds.
    Strings in any declared encoding are translated to UTF-8 first;
    unmarked strings are taken in the native encoding, except in the C
    (POSIX) locale, whose ASCII holds no other byte: there they are taken as
    UTF-8, as text read from a UTF-8 file with \code{\link{readLines}} is.
    Also a raw vector of UTF-8 bytes, or an R connection, whose whole text
    is read into memory (one given closed is opened and closed again, one
    given open is left open; \code{\link{read_json}} reads a connection in
    blocks instead).}
  \item{simplifyVector}{\code{TRUE} or \code{FALSE}: arrays of scalars of
    compatible kinds become atomic vectors. When \code{FALSE}, no
    simplification of any kind is made.}
  \item{simplifyDataFrame}{\code{TRUE} or \code{FALSE}: arrays of objects
    become data frames (only together with \code{simplifyVector}).}
  \item{simplifyMatrix}{\code{TRUE} or \code{FALSE}: arrays of equal-length
    arrays become matrices, and deeper rectangular nests become arrays (only
    together with \code{simplifyVector}).}
  \item{flatten}{\code{TRUE} or \code{FALSE}: every data frame column is
    spliced into the frame that holds it, its columns named
    \code{parent.child}, at every level; list columns stay. Names stay
    unique: keys holding a dot can make a name twice (a key \code{"a.b"}
    beside an object \code{"a"} holding \code{"b"}), and the names are then
    made unique as \code{make.unique(names, sep = ".")} makes them, the
    first of a name kept and the later ones given \code{".1"}, \code{".2"},
    \dots, in the order of the columns. \code{\link{flatten}} does the same
    to a data frame already read.}
  \item{bigint_as_char}{\code{TRUE} or \code{FALSE}: integers beyond
    \eqn{2^{53}}{2^53} in magnitude, which no double holds exactly, are read
    as their exact digits into character values, however they are spelled
    (\code{1e23} and \code{1.0e23} read as
    \code{"100000000000000000000000"}, not as the digits of the nearest
    double), and a vector, matrix or column holding one becomes character
    (its other numbers as their shortest text); \code{FALSE} reads them as
    the nearest doubles. Numbers beyond the range of doubles (an integer
    of more than 309 digits, \code{1e400}) are refused as invalid either
    way, so the digits of a number are at most 309.}
  \item{integer64}{\code{TRUE} or \code{FALSE}: a vector, matrix or column
    holding an integer beyond R's integers (-2147483647 to 2147483647) that
    64 bits hold becomes a \pkg{bit64} \code{integer64} vector, exact
    where a double is not beyond \eqn{2^{53}}{2^53}; one holding also a
    number with a fraction or exponent that is no integer of 64 bits, an
    integer beyond 64 bits or -9223372036854775808 (\pkg{bit64}'s
    \code{NA}) stays double (or character under \code{bigint_as_char}),
    and one within R's integers stays integer. Such a number alone is an
    \code{integer64} of length one. Needs the \pkg{bit64} package
    (\dQuote{`integer64 = TRUE` needs the bit64 package}).}
  \item{query}{\code{NULL}, or JSON pointers (RFC 6901), strings such
    as \code{"/statuses/0/user"} (\code{"~1"} stands for \code{"/"} and
    \code{"~0"} for \code{"~"} in a key, \code{""} for the whole text):
    only the values they name are converted (\code{\link{read_json}} parses
    only those values of a file or connection, in one pass and bounded
    memory, with the same answer). One pointer gives its value; several, as
    in \code{query = c("/a", "/b/1")}, give an unnamed list of their values
    in their order. A pointer may be given twice, or name a value inside
    another's: each gets its value. A pointer that names nothing fails
    saying where (\dQuote{JSON pointer "/a/2" does not resolve: the array at
    "/a" of 2 elements has no element "2"}); of several, the first in their
    order that does. Also a text connection, or one open in text mode,
    is read through its lines.}
}
\details{
  Numbers without a fraction or negative exponent that fit R's integers
  (-2147483647 to 2147483647) become integers; all others become doubles.
  Strings and names are marked as UTF-8.

  The first element of an array that is not \code{null} decides which
  simplification is tried:
  \itemize{
    \item a scalar: an atomic vector when every element is a scalar,
      nulls become \code{NA}; logicals do not mix with numbers or strings,
      numbers do not mix with strings, integers and doubles give doubles; an
      array of nulls stays a list.
    \item an object: a data frame when every element is an object or
      \code{null} (a row of missing values), with one column per distinct
      key in order of first appearance. Each column is made from the values
      of its key, a missing key or \code{null} counting as missing:
      \itemize{
        \item scalars of compatible kinds only: an atomic column, missing
          values \code{NA}; integers and doubles give doubles, but no other
          kinds mix;
        \item objects only: a data frame column with a row per record, made
          by these same rules at any depth (a missing value is a row of
          \code{NA});
        \item anything else (arrays, scalars of kinds that do not mix,
          objects beside scalars): a list column, each cell converted as a
          value of its own with the same switches (an array of numbers a
          vector, of records a data frame); a missing cell is \code{NULL}.
          An empty array, which alone gives \code{list()}, takes the kind
          of the other cells (see below).
      }
      No value changes its kind to fit a column: \code{[{"a":1},{"a":"x"}]}
      gives the list column \code{list(1L, "x")}. A frame of more than
      \eqn{2^{24}}{2^24} cells (rows times columns) in which fewer than one
      cell in 64 would hold a value is not made, and the sparse frames of
      one conversion share that allowance: records that share so few keys
      stay a list (a data frame column a list column), as the frame would
      need memory out of all proportion to the text.
    \item an array, as the first element: a matrix (rows are the inner
      arrays) or array when
      the nest is rectangular, at most 64 levels deep, with compatible
      scalars at the bottom; cells are stored in R's column-major order.
  }
  A simplification that does not apply silently leaves a list.

  An empty array has no element to tell what it would hold, and alone
  becomes \code{list()}. Among the cells of a list column, or the elements
  of an array that stays a list, it takes the kind of the others when,
  \code{NULL}s (missing cells) and other empty arrays aside, they are all
  of one kind:
  \itemize{
    \item plain vectors all logical, all character, or all numbers: an
      empty vector of that type (\code{integer(0)} when every number cell
      is integer, else \code{numeric(0)}), so that
      \code{from_json('[{"a":["x","y"]},{"a":[]}]')$a} is
      \code{list(c("x", "y"), character(0))};
    \item data frames (from arrays of records): a data frame of no rows
      with the columns of those frames, each name once in order of first
      appearance, each an empty column of the type and class of the first
      of that name, so that \code{sapply(x$items, nrow)} gives \code{0}
      for it and \code{do.call(rbind, x$items)} binds it.
  }
  Kinds do not mix here either: beside cells of logicals and numbers, or
  of numbers and strings, beside matrices, lists, date-times or named
  lists, or among nothing but empty arrays and \code{NULL}s, an empty
  array stays \code{list()}. jsonlite gives an empty vector of the first
  cell's type whatever the others are, a data frame of no columns for
  records, and keeps \code{list()} in a column with a missing cell.

  An object of the one member \code{"$date"} holding a number (the
  milliseconds since 1970-01-01 UTC) or an ISO 8601 date-time with its
  offset from UTC (\code{"2013-06-17T12:03:44Z"},
  \code{"2013-06-17T14:03:44.25+02:00"}; seconds and their fraction
  optional), as MongoDB's extended JSON and \code{\link{to_json}(x, POSIXt
  = "mongo")} write date-times, is a date-time: a \code{POSIXct} of length
  one alone, and an array of such objects and nulls, or a column of them
  (missing values \code{NA}), is a \code{POSIXct} vector. When any was
  written as text, the vector has the time zone \code{"UTC"}; of numbers
  only, it has none and shows in the session's time zone, as from jsonlite.
  Date-times do not mix with other values: beside numbers, strings or
  other objects they make a list (each a \code{POSIXct} of its own), and a
  \code{"$date"} that holds anything else, or shares its object with
  another key, stays a plain object.

  Both the typed empty arrays and the date-times come with
  \code{simplifyDataFrame}: with \code{simplifyDataFrame = FALSE} (or
  \code{simplifyVector = FALSE}) every empty array is \code{list()} and
  every \code{"$date"} object a named list, as they were before these
  rules (jsonlite applies both whenever it simplifies vectors).

  Values that repeat within one document (scalars inside lists, the names
  of objects with the same keys, and objects of up to eight members whose
  values are all scalars or empty arrays) are made once and shared between
  the places they occur, as R shares its own constants. They are marked so
  that R copies them before any change, so the result behaves exactly as one
  made of separate copies, and takes less memory.

  Errors, reported from the call as written: \code{"txt must be one JSON string"},
  \code{"simplifyVector must be TRUE or FALSE"} (and likewise for the other
  switches, naming the first in the order of the arguments that is not
  \code{TRUE} or \code{FALSE}, so a derived default such as
  \code{simplifyMatrix = simplifyVector} blames \code{simplifyVector}),
  \code{"invalid JSON input at line 3, column 14 (byte 52): expected a value
  after ',', found ']'"} (see \code{\link{validate_json}} for the accepted
  dialect; lines and columns count from 1, columns in characters, the byte
  offset from 0; the place is found by a second pass over the text once the
  parser has refused it, so valid text pays nothing for it; a \code{txt}
  that names an existing file or a URL gets a hint to use
  \code{\link{read_json}}), \code{"JSON strings containing \\u0000 cannot be
  represented in R"} and \code{"out of memory while reading JSON"} (the
  parsed document did not fit in memory; R's own allocations fail with R's
  messages). A long conversion can be interrupted.
}
\section{Lazy character vectors}{
  With \code{options(quillet.lazy_strings = TRUE)}, every character vector
  of 1024 or more elements in a result (a simplified array of strings, a
  data frame column, a matrix or array of strings) is made lazily, by
  \code{from_json}, \code{\link{read_json}}, \code{\link{from_ndjson}} and
  \code{\link{read_ndjson}} alike. Such a vector keeps a packed copy of its
  own decoded strings (their bytes plus 12 bytes per element, in a raw
  vector of R's heap that \code{gc()} counts, so that discarded lazy
  vectors bring on collections as plain ones do) and makes an element's R
  string when R first asks for it, keeping it for later requests. Nothing
  else stays alive with it: not the JSON text or the file, nor the rest of
  the parsed document. The packed copy is dropped as soon as every element
  is made, one by one or at once by anything that needs the whole vector
  (\code{order()}, \code{match()}, code that takes the vector's data
  pointer) or changes an element; otherwise it goes with the vector, and
  never before it, so finalizers may use the vector in any order.

  Once made, the vector stays lazy to R: code that asks for its elements one
  by one pays a method call for each, for as long as the vector lives. On
  \eqn{10^6} strings whose every element was made, \code{nchar()} took
  about 1.5 times as long as on a plain vector, as did \code{x == "a"}
  (\code{paste0()} 1.4 times, \code{is.na()}, which does little else, 4
  times), while
  \code{match()}, which takes the data pointer, took as long.
  \code{x <- x[]} replaces a lazy vector \code{x} by a plain copy.

  A lazy vector is \code{identical()} to the plain one and behaves as one
  in R: it is copied and modified like one, and saved (\code{saveRDS()},
  \code{serialize()}) as a plain character vector. Every string is checked
  while the text is read, with the errors above, so making an element can
  fail only for lack of memory.

  Laziness is off by default (the option unset, or \code{FALSE}); any
  other value than \code{TRUE}, \code{FALSE} or \code{NULL} fails with
  \code{"option quillet.lazy_strings must be TRUE or FALSE"}. It makes the
  read of string-heavy JSON several times faster (on 10^6 distinct strings
  3.5 to 7 times) and its memory smaller until the strings are used; reading
  and then using every string takes about as long as a plain read.
  Native code that reads a character vector's elements from threads other
  than R's own cannot be given a lazy vector.
}
\value{
  The R value of the document.
}
\seealso{
  \code{\link{read_json}} for files, \code{\link{from_ndjson}} for
  newline-delimited records.
  \code{vignette("quillet")} for a tour and the differences from
  jsonlite, \code{vignette("nested-records")} for records with nested
  objects and arrays.
}
\examples{
from_json('[1, 2, null]')
from_json('[{"a": 1, "b": "x"}, {"a": 2}]')
events <- '[{"id": 1, "user": {"login": "ann", "site": {"lang": "en"}},
             "tags": ["a", "b"]},
            {"id": 2, "user": {"login": "bob"}, "tags": []}]'
str(from_json(events))                  # user: a data frame column
names(from_json(events, flatten = TRUE)) # "user.login", "user.site.lang"
from_json(events)$tags                 # list(c("a", "b"), character(0))
from_json('[{"t": {"$date": 1371474224000}}, {"t": {"$date": "2013-06-17T12:03:44Z"}}]')
from_json('[9007199254740993, 1e23]', bigint_as_char = TRUE)
if (requireNamespace("bit64", quietly = TRUE))
  from_json('[9007199254740993, 3000000000, null]', integer64 = TRUE)
from_json('[[1, 2, 3], [4, 5, 6]]')
from_json('{"a": [1, 2], "b": null}')
str(from_json('[1, 2]', simplifyVector = FALSE))
}
