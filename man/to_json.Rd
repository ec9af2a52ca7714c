\name{to_json}
\alias{to_json}
\alias{print.quillet_json}
\alias{format.quillet_json}
\title{Convert an R Value to JSON Text}
\description{
  Writes an R value as one JSON text: \code{NULL}, logical, integer,
  double and character vectors, factors, dates, date-times, lists, named
  lists, matrices and arrays. The text is streamed as it is produced; no
  intermediate document is built.
}
\usage{
to_json(x, dataframe = c("rows", "columns", "values"),
        Date = c("ISO8601", "epoch"),
        POSIXt = c("string", "ISO8601", "epoch", "mongo"),
        factor = c("string", "integer"), null = c("list", "null"),
        na = c("null", "string"), auto_unbox = FALSE, digits = 4,
        pretty = FALSE, always_decimal = FALSE, rownames = NA,
        UTC = FALSE, time_format = NULL, json_verbatim = FALSE,
        escape_slash = FALSE)

\method{print}{quillet_json}(x, ...)
\method{format}{quillet_json}(x, ...)
}
\arguments{
  \item{x}{the value to write.}
  \item{dataframe}{layout of data frames: an array of row objects
    (\code{"rows"}), one object of column arrays (\code{"columns"}) or an
    array of row arrays (\code{"values"}).}
  \item{Date}{\code{"ISO8601"} writes \code{Date} values as
    \code{"YYYY-MM-DD"} strings; \code{"epoch"} as the number of days since
    1970-01-01.}
  \item{POSIXt}{date-times (\code{POSIXct}, \code{POSIXlt}) as text the way
    R prints them (\code{"string"}), as \code{"YYYY-MM-DDTHH:MM:SS"}
    (\code{"ISO8601"}, with a final \code{Z} when \code{UTC = TRUE}), as
    milliseconds since 1970 (\code{"epoch"}), or as
    \code{{"$date": milliseconds}} objects (\code{"mongo"}).}
  \item{factor}{factors as their labels (\code{"string"}) or their integer
    codes (\code{"integer"}).}
  \item{null}{\code{NULL} as an empty object \code{{}} (\code{"list"}) or
    as \code{null} (\code{"null"}).}
  \item{na}{missing and non-finite values as \code{null} (\code{"null"}) or
    as the strings \code{"NA"}, \code{"NaN"}, \code{"Inf"} and
    \code{"-Inf"} (\code{"string"}). In the \code{"rows"} layout a missing
    cell is left out of its row object unless \code{na} is given: as
    jsonlite does, \code{na = "null"} given explicitly writes it as
    \code{null} (\code{[{"x":1},{"x":null}]}, for APIs that want every
    key), \code{na = "string"} as \code{"NA"}; left at its default (or
    given as the vector of both choices) the key is left out
    (\code{[{"x":1},{}]}). A missing date-time under
    \code{POSIXt = "mongo"} follows \code{na} too.}
  \item{auto_unbox}{\code{TRUE} writes vectors of length one as bare
    scalars instead of one-element arrays; values marked with \code{I()}
    stay arrays. Values of class \code{"scalar"} are always unboxed.}
  \item{digits}{rounding of doubles: the number of decimal places
    (default 4; values up to 1e-5 in magnitude keep \code{digits + 1}
    significant digits rather than becoming 0), \code{I(n)} for \code{n}
    significant digits (at most 15), or \code{NA} for the shortest text that
    reads back as exactly the same double. Where \code{I(n)} would round a
    number beyond the largest double (\code{.Machine$double.xmax} to two
    digits is 1.8e+308, which no reader can hold), that number is written
    as with \code{NA}; decimal places never round out of range.}
  \item{pretty}{\code{FALSE} for compact text on one line, \code{TRUE} to
    indent by 2 spaces per level, or a number of spaces (0 to 64).}
  \item{always_decimal}{\code{TRUE} writes doubles that would print as
    whole numbers with \code{.0}, so they read back as doubles.}
  \item{rownames}{whether data frame row names are written: \code{TRUE},
    \code{FALSE}, or \code{NA} for character row names only.}
  \item{UTC}{\code{TRUE} writes date-time text in UTC rather than in the
    session's time zone.}
  \item{time_format}{\code{NULL}, or a \code{\link{strftime}} format for
    date-time text (with \code{POSIXt = "string"} or \code{"ISO8601"}).}
  \item{json_verbatim}{\code{TRUE} writes a character vector of class
    \code{"json"} (jsonlite's) or \code{"quillet_json"} (what
    \code{to_json()} returns) as the JSON text it holds rather than as a
    string, at any depth: in lists, as data frame columns. A vector of one
    text is that value, a longer one an array of its values (a missing
    element is a missing value), and \code{I()} keeps even one in an
    array. The text is copied as it is, spacing included, but first
    checked (as \code{\link{validate_json}} does, about as fast as the
    copy): text that is not one valid JSON value is an error
    (\code{"invalid JSON in a value written verbatim"}), so the output
    stays valid JSON. \code{FALSE} writes such values as strings.}
  \item{escape_slash}{\code{TRUE} writes \code{</} as \code{<\\/} (and
    \code{<!} as \code{<\\u0021}) in every string, keys and verbatim
    JSON included, which JSON readers take as the same text. Use it for
    JSON that is put inside an HTML \code{<script>} element (data for a
    page's scripts, such as htmlwidgets embed): the browser ends the
    element at the first \code{</script} it meets, even inside a
    JavaScript string, so a string holding that text would cut the script
    short and let the rest be read as HTML, a way to inject markup;
    \code{<!--} would make the element's own end tag be missed. Other
    slashes (in URLs, paths, dates) are left alone, as jsonlite does.}
  \item{...}{unused.}
}
\details{
  Only lists become JSON objects: a named atomic vector is written as an
  array. A data frame without column names (\code{names(df) <- NULL}) is
  written as an array of its rows, each an array, as with
  \code{dataframe = "values"} (with \code{"columns"}, as an array of its
  columns). List members without a name are keyed by their position.
  Matrices and arrays become nested arrays, the first dimension
  outermost, so a matrix is an array of its rows. Strings are written as
  UTF-8 whatever their declared encoding (unmarked strings in the C locale
  are taken as UTF-8, as \code{\link{from_json}} takes them), with control
  characters escaped; a string or name whose bytes are not valid UTF-8
  then is an error (\code{"invalid UTF-8 in string"});
  numbers always use a point as decimal separator, whatever the locale.

  A vector is written by the classes above that it carries; classes of
  other packages beside one of them are ignored, so
  \code{c("glue", "character")} is written as strings and
  \code{c("myclass", "integer")} as integers. Values of class
  \code{"integer64"} (package \pkg{bit64}) are written as exact integers,
  also beyond 2^53, their \code{NA} as \code{na} says. A vector whose
  classes name none of these (\code{"difftime"}, a bare \code{"foo"}) is
  refused; \code{\link{I}()} and \code{"scalar"} change only how a value is
  boxed and do not count. Data frame columns are written the same way.

  Errors name the problem and where in \code{x} it is, as R code that
  extracts the failing value, and come from the user's call: an
  unsupported class or type (\code{"unsupported R class: difftime at
  x$d"}, \code{"unsupported R type: builtin (a function) at x$b"}; a data
  frame's cell as \code{x$column[[row]]}, a name that is not syntactic
  quoted, \code{x[["a b"]]}, one that is missing, empty or not UTF-8 by
  position), \code{"invalid factor"}, \code{"invalid factor level"},
  \code{"invalid Date"}, \code{"invalid integer64"} (not stored as
  doubles), \code{"could not convert date-time values"},
  \code{"JSON nesting is too deep"} (more than 1000 levels),
  \code{"invalid names"}, array errors, and
  \code{"JSON exceeds R's string-size limit; use write_json()"} for texts
  over 2^31 - 1 bytes, which \code{\link{write_json}} can still write. A
  choice argument that is none of its choices fails naming it
  (\code{"`dataframe` must be one of "rows", "columns", "values""}). The
  registered routine \code{quillet_to_json} keeps its plain messages
  (\code{"unsupported R type"}).
}
\value{
  One string of class \code{"quillet_json"}, marked UTF-8; it prints as
  the JSON text, and \code{as.character()} gives the plain string.
  \code{print()} returns \code{x} invisibly and \code{format()} the plain
  string.
}
\seealso{
  \code{\link{write_json}} to write a file, \code{\link{from_json}} to read
  JSON back.
  \code{vignette("quillet")} for what differs from jsonlite's
  \code{toJSON()}.
}
\examples{
to_json(list(a = 1:2, b = list(x = "u")), auto_unbox = TRUE)
to_json(list(a = 1:2, b = list(x = "u")), auto_unbox = TRUE, pretty = TRUE)
to_json(c(pi, NA, Inf))
to_json(c(pi, NA, Inf), digits = NA, na = "string")
to_json(pi, digits = I(3))
to_json(matrix(1:6, 2))
to_json(factor(c("lo", "hi")))
to_json(as.Date("2024-02-29"))
to_json(structure(c("a", "b"), class = c("glue", "character")))
to_json(as.POSIXct("2024-02-29 12:30:00", tz = "UTC"), UTC = TRUE,
        POSIXt = "ISO8601")
as.character(to_json(NULL))
to_json(list(id = 1, data = to_json(1:3)), json_verbatim = TRUE)
to_json("</script><b>", auto_unbox = TRUE, escape_slash = TRUE)
}
