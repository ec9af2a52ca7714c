\name{unbox}
\alias{unbox}
\title{Mark a Value to Be Written as a JSON Scalar}
\description{
  Marks a vector of length one, or a data frame of one row, so that
  \code{\link{to_json}}, \code{\link{write_json}} and
  \code{\link{write_ndjson}} write it as a scalar (an object, for the data
  frame) rather than as an array of one element, whatever
  \code{auto_unbox} says.
}
\usage{
unbox(x)
}
\arguments{
  \item{x}{an atomic vector of length one (a factor, date or date-time
    too), a data frame of one row, or \code{NULL}, which is returned as it
    is.}
}
\details{
  The mark is the class \code{"scalar"} put in front of the classes of
  \code{x}, the one \code{jsonlite::unbox()} gives, so values marked by
  either package are written as scalars by both. A value marked already is
  returned as it is.

  Errors: \code{"`x` must be of length one to be unboxed, not 2"},
  \code{"`x` must be a data frame of one row to be unboxed, not of 2
  rows"} and \code{"`x` must be an atomic vector of length one or a data
  frame of one row to be unboxed"} (lists, matrices and other values).
}
\value{
  \code{x} with the class \code{"scalar"} added.
}
\seealso{
  \code{\link{to_json}} and its \code{auto_unbox} argument.
}
\examples{
to_json(list(id = unbox(1L), tags = "a"))  # {"id":1,"tags":["a"]}
to_json(list(user = unbox(data.frame(name = "ann", n = 2))))
}
