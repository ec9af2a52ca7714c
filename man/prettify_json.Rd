\name{prettify_json}
\alias{prettify_json}
\title{Lay Out JSON Text with One Element per Line}
\description{
  Validates a JSON text and lays it out again: every array element and
  object member on its own line, indented by \code{indent} spaces per level
  of nesting. Strings, numbers and the literals \code{true}, \code{false}
  and \code{null} are kept exactly as written, escapes included, and objects
  keep all their members in their order, repeated keys included. The text is
  not converted to R values.
}
\usage{
prettify_json(txt, indent = 4L)
}
\arguments{
  \item{txt}{the JSON text: one string, or a character vector of lines (as
    \code{\link{readLines}} returns them), which are joined with line feeds.
    Missing strings are not allowed.}
  \item{indent}{the number of spaces per level of nesting, a whole number
    from 0 to 64. A double holding a whole number, such as \code{2}, is
    converted to an integer.}
}
\details{
  A member is written as its key, a colon, one space and its value; a comma
  ends the line of the element or member before it. A closing bracket stands
  on its own line, indented like the line that opened the array or object.
  An empty array or object stays on one line (\code{[]}, \code{{}}) when its
  closing bracket follows the opening one directly in \code{txt}; when
  whitespace stands between them, the brackets go on separate lines with a
  line holding only indentation between them. Lines end with a single line
  feed, whatever line ends \code{txt} used, and there is no line feed after
  the last line. A single scalar value comes out as itself, without
  surrounding whitespace. With \code{indent = 0} the lines are the same but
  not indented.

  The arguments are checked in order: a \code{txt} that is not one
  non-missing string fails with \code{"txt must be one JSON string"}, then
  an \code{indent} out of range with
  \code{"indent must be a number between 0 and 64"}, and a text that is not
  one valid JSON value (strict JSON, at most 256 levels of nesting) with
  \code{"invalid JSON input"}. A layout longer than R's string limit
  (\eqn{2^{31} - 1}{2^31 - 1} bytes) fails with
  \code{"JSON exceeds R's string-size limit"}, found before the layout is
  made, and one that does not fit in memory with
  \code{"out of memory while reading JSON"}.
}
\value{
  A character vector of length one, in UTF-8, holding the laid-out text.
}
\seealso{
  \code{\link{minify_json}} for the opposite direction.
}
\examples{
cat(prettify_json('{"a":[1,2],"b":{}}', indent = 2), "\n")

# Re-laying a laid-out text only changes its indentation.
wide <- prettify_json('[{"id":1,"tags":["x","y"]}]', indent = 8)
cat(prettify_json(wide, indent = 2), "\n")

# Without indentation.
cat(prettify_json("[true,null]", indent = 0), "\n")
}
