\name{flatten}
\alias{flatten}
\title{Splice the Data Frame Columns of a Data Frame into It}
\description{
  Replaces every data frame column of a data frame by its own columns,
  named \code{parent.child}, as the readers' \code{flatten = TRUE} does
  while reading.
}
\usage{
flatten(x, recursive = TRUE)
}
\arguments{
  \item{x}{a data frame.}
  \item{recursive}{\code{TRUE} or \code{FALSE}: the data frame columns of
    data frame columns are spliced too, at every level
    (\code{parent.child.grandchild}); \code{FALSE} splices one level only.}
}
\details{
  The spliced columns take the place of their parent, so that
  \code{flatten(from_json(txt))} is \code{from_json(txt, flatten = TRUE)}
  for records whose list columns hold no data frames (those inside list
  columns stay as they are here, where the readers flatten them too).
  \code{jsonlite::flatten()} gives the same columns with the same names,
  but puts the spliced ones after the others.

  Names stay unique: where a column's name contains a dot, a spliced name
  can repeat another (\code{"a.b"} beside \code{a} holding \code{b}), and
  the names are then made unique as \code{make.unique(names, sep = ".")}
  makes them, in the order of the columns (jsonlite keeps both).

  A data frame without data frame columns is returned as it is; otherwise
  the result is a plain \code{data.frame} with the row names of \code{x}.
  Errors: \code{"`x` must be a data frame"} and \code{"`recursive` must be
  TRUE or FALSE"}.
}
\value{
  A data frame without data frame columns (with \code{recursive = TRUE}).
}
\seealso{
  The \code{flatten} argument of \code{\link{from_json}},
  \code{\link{read_json}}, \code{\link{from_ndjson}} and
  \code{\link{read_ndjson}}.
}
\examples{
x <- from_json('[{"id": 1, "user": {"login": "ann", "site": {"lang": "en"}}}]')
names(flatten(x))                     # "id" "user.login" "user.site.lang"
names(flatten(x, recursive = FALSE))  # "id" "user.login" "user.site"
}
