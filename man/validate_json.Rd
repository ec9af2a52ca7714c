\name{validate_json}
\alias{validate_json}
\title{Is a Text One Valid JSON Document?}
\description{
  Tests whether a text is exactly one JSON value under strict JSON
  (RFC 8259), with nothing but whitespace around it.
}
\usage{
validate_json(txt)
}
\arguments{
  \item{txt}{the JSON text: one string, or a character vector of lines (as
    \code{\link{readLines}} returns them), which are joined with line feeds.}
}
\details{
  The accepted dialect is strict: whitespace is only space, tab, line feed
  and carriage return (no byte-order mark); no comments, trailing commas,
  single quotes, \code{NaN} or \code{Infinity}; strings must be well-formed
  UTF-8 with valid escapes (surrogate escapes in pairs); numbers must follow
  the JSON grammar and stay within the range of doubles (\code{1e400} and
  \code{1e-400} are invalid, subnormals such as \code{5e-324} are valid); at
  most 256 arrays and objects may be open at once.

  On processors with AVX2 (and AVX-512, where present) the text is checked
  64 bytes at a time, without building anything; elsewhere by the same
  grammar the parser uses. The verdict is the same either way, and always
  the one \code{\link{from_json}} comes to.

  A \code{txt} that is not one non-missing string is an error,
  \code{"txt must be one JSON string"}; an empty string is simply invalid.
}
\value{
  \code{TRUE} or \code{FALSE}, never \code{NA}.
}
\seealso{
  \code{\link{from_json}} to convert a valid text.
}
\examples{
validate_json('{"a": [1, 2]}')
validate_json('[1, 2,]')
validate_json('{"a": 1} trailing')
}
