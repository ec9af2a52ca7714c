\name{read_ndjson}
\alias{read_ndjson}
\title{Read a Newline-Delimited JSON File}
\description{
  Reads a file of newline-delimited JSON records, plain or
  gzip-compressed, and converts the records as \code{\link{from_ndjson}}
  does.
}
\usage{
read_ndjson(path, simplifyVector = TRUE,
            simplifyDataFrame = simplifyVector,
            simplifyMatrix = simplifyVector)
}
\arguments{
  \item{path}{the file name, one string; \code{~} is expanded.
    Compression is recognised from the file's contents.}
  \item{simplifyVector, simplifyDataFrame, simplifyMatrix}{\code{TRUE} or
    \code{FALSE}, as for \code{\link{from_json}}.}
}
\details{
  Lines may end in line feeds or carriage return and line feed; blank lines
  are skipped. The file is read as UTF-8.
}
\value{
  \code{NULL} for a file without records; otherwise the converted records.
}
\seealso{
  \code{\link{from_ndjson}}, \code{\link{read_json}}.
}
\examples{
path <- tempfile(fileext = ".ndjson")
writeLines(c('{"id": 1, "ok": true}', '{"id": 2, "ok": false}'), path)
read_ndjson(path)
unlink(path)
}
