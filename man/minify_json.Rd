\name{minify_json}
\alias{minify_json}
\title{Remove the Whitespace from JSON Text}
\description{
  Validates a JSON text and returns it with every whitespace character that
  stands between tokens removed. Nothing else changes: strings, numbers and
  the literals \code{true}, \code{false} and \code{null} are kept exactly as
  written, escapes included, and objects keep all their members in their
  order, repeated keys included. The text is not converted to R values.
}
\usage{
minify_json(txt)
}
\arguments{
  \item{txt}{the JSON text: one string, or a character vector of lines (as
    \code{\link{readLines}} returns them), which are joined with line feeds.
    Missing strings are not allowed.}
}
\details{
  Whitespace is exactly space, tab, line feed and carriage return. The text
  must be one valid JSON value (strict JSON, at most 256 levels of nested
  arrays and objects); anything else is an error with the message
  \code{"invalid JSON input"}. A \code{txt} that is not one non-missing
  string fails with \code{"txt must be one JSON string"}.
}
\value{
  A character vector of length one, in UTF-8, holding the minified text.
}
\seealso{
  \code{\link{prettify_json}} for the opposite direction.
}
\examples{
minify_json(' { "a" : [ 1 , 2.50 ] , "b" : "x y" } ')

# Numbers keep their spelling and repeated keys stay.
minify_json('{ "n": 1E+2, "n": 2.0 }')

# Lines, as read from a file, are one text.
minify_json(c("[", "  true,", "  null", "]"))
}
