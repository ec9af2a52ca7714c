\name{from_ndjson}
\alias{from_ndjson}
\title{Convert Newline-Delimited JSON Records to R}
\description{
  Parses a character vector of JSON records, one per element, and converts
  them together as the elements of one JSON array: records that are all
  objects become a data frame, as \code{from_json} makes of an array of
  objects.
}
\usage{
from_ndjson(lines, simplifyVector = TRUE,
            simplifyDataFrame = simplifyVector,
            simplifyMatrix = simplifyVector,
            flatten = FALSE, bigint_as_char = FALSE, integer64 = FALSE)
}
\arguments{
  \item{lines}{a character vector, one JSON record per element. Missing
    elements and elements of only whitespace are skipped. A single string
    holding line feeds (a file's whole text) is taken as its lines.}
  \item{simplifyVector, simplifyDataFrame, simplifyMatrix}{\code{TRUE} or
    \code{FALSE}, as for \code{\link{from_json}}.}
  \item{flatten, bigint_as_char, integer64}{\code{TRUE} or \code{FALSE}, as for
    \code{\link{from_json}}.}
}
\details{
  Every record is parsed before any is converted, so a syntax error is
  reported first, as \code{"invalid JSON in record N at line 1, column 6
  (byte 5): expected ':' after an object key, found '3'"}, where \code{N}
  counts records only (skipped elements are not counted) and the place,
  as for \code{\link{from_json}}, is inside the record. A \code{lines}
  that is not a character vector fails with
  \code{"lines must be a character vector"}; records whose documents do not
  fit in memory with \code{"out of memory while reading JSON"}.

  Long character vectors of the result are made lazily under
  \code{options(quillet.lazy_strings = TRUE)}, as described in
  \code{\link{from_json}} (section \dQuote{Lazy character vectors}).
}
\value{
  \code{NULL} when there is no record; otherwise the converted records.
}
\seealso{
  \code{\link{read_ndjson}} to read such records from a file.
}
\examples{
from_ndjson(c('{"a": 1, "b": "x"}', '', '{"a": 2}'))
from_ndjson(c("1", "2", "3"))
}
