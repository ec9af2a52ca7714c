\name{read_json}
\alias{read_json}
\title{Read a JSON File}
\description{
  Reads one JSON document from a file and converts it to R as
  \code{\link{from_json}} does. The file is read through a fixed window of
  one mebibyte, so its raw text is never held in memory whole, however large
  the file.
}
\usage{
read_json(path, simplifyVector = FALSE,
          simplifyDataFrame = simplifyVector,
          simplifyMatrix = simplifyVector)
}
\arguments{
  \item{path}{the file name, one string; \code{~} is expanded.}
  \item{simplifyVector, simplifyDataFrame, simplifyMatrix}{\code{TRUE} or
    \code{FALSE}, as for \code{\link{from_json}}. By default a file is read
    as lists, without simplification.}
}
\details{
  The file must hold exactly one JSON document (see
  \code{\link{validate_json}}), with only whitespace around it. A single
  string, number or literal, or an object member's name together with a
  scalar value, must fit in half the window (512 KiB) to be read in every
  position; tokens longer than the window are refused.

  Errors: \code{"path must be one string"}, the switch errors of
  \code{\link{from_json}}, \code{"cannot open JSON file"},
  \code{"invalid JSON file or token exceeds the input window"} (an empty
  file, a syntax error, a file cut short, or a token that does not fit),
  \code{"invalid JSON file: unexpected content after the document"} and
  \code{"invalid JSON file: no document found"} (only whitespace).
}
\value{
  The R value of the document; \code{NULL} for a file holding \code{null}.
}
\seealso{
  \code{\link{read_ndjson}} for newline-delimited files.
}
\examples{
path <- tempfile(fileext = ".json")
writeLines('[{"a": 1, "b": "x"}, {"a": 2, "b": "y"}]', path)
str(read_json(path))
read_json(path, simplifyVector = TRUE)
unlink(path)
}
