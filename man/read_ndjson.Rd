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
            simplifyMatrix = simplifyVector,
            flatten = FALSE, bigint_as_char = FALSE)
}
\arguments{
  \item{path}{the file name, one string; \code{~} is expanded.
    Compression is recognised from the file's contents.}
  \item{simplifyVector, simplifyDataFrame, simplifyMatrix}{\code{TRUE} or
    \code{FALSE}, as for \code{\link{from_json}}.}
  \item{flatten, bigint_as_char}{\code{TRUE} or \code{FALSE}, as for
    \code{\link{from_json}}.}
}
\details{
  Each line is one record: lines end in line feeds (a carriage return
  before one is whitespace, so CRLF line ends are read as well), the last
  line need not end in one, and blank lines (nothing but whitespace) are
  skipped. The file is read as UTF-8. The result is identical to
  \code{from_ndjson(readLines(path))}, but the lines are never made into R
  strings: the file is read in chunks of whole lines of 256 KiB (a chunk
  grows to hold a longer line), the chunks are parsed on parser threads,
  and only the parsed records are kept until they are converted together,
  in R's own thread.

  A file that begins with the gzip magic bytes is inflated, whatever its
  name. All of its members are read, as appending compressed batches
  (\code{\link{write_ndjson}(x, path, append = TRUE)} with a \code{.gz}
  path) leaves one member per batch. The gzip data is checked as it is
  read: data that ends inside a member (a file cut short, a missing trailer)
  fails with \dQuote{gzip data is truncated}, and damaged data (a wrong
  CRC-32 or length, an invalid deflate stream, anything other than a member
  after a member) with \dQuote{gzip data is corrupt (...)}, naming what
  zlib found. Damage is reported in preference to the invalid record it
  may inflate to.

  \code{options(quillet.threads = n)} sets how many threads parse at
  most: a whole number from 1 (the calling thread alone). Unset, it is the
  number of processors, up to 4 (2 when \env{_R_CHECK_LIMIT_CORES_} is
  set, as \command{R CMD check} sets it); beyond that, R's own work on the
  records dominates. A file of a single chunk is always parsed in the calling
  thread. The result and the errors are the same for any number.

  Long character vectors of the result are made lazily under
  \code{options(quillet.lazy_strings = TRUE)}, as described in
  \code{\link{from_json}} (section \dQuote{Lazy character vectors}).
}
\value{
  \code{NULL} for a file without records; otherwise the converted records.
}
\section{Errors}{
  The arguments are checked in order: \code{path} (\dQuote{path must be
  one string}), then the switches (\dQuote{... must be TRUE or FALSE},
  naming the first in the order of the arguments), then the
  option \code{quillet.threads} (\dQuote{option quillet.threads must be a
  whole number of at least 1}), then the file (\dQuote{cannot open JSON
  file: no such file}, \dQuote{... is a directory}, \dQuote{... permission
  denied}, or without a reason). A record that is not exactly one JSON
  value fails with \dQuote{invalid JSON in record \emph{n} at line
  \emph{l}, column \emph{c} (byte \emph{b}): \emph{reason}}, counting the
  non-blank lines from 1, as \code{\link{from_ndjson}} counts them, with
  the place in the file (of its inflated text, for gzip): the line of
  the file, the column in characters from 1, the byte offset from 0. A file whose records
  do not fit in memory fails with \dQuote{out of memory while reading
  JSON}.
}
\seealso{
  \code{\link{from_ndjson}}, \code{\link{read_json}},
  \code{\link{write_ndjson}}.
}
\examples{
path <- tempfile(fileext = ".ndjson")
writeLines(c('{"id": 1, "ok": true}', '{"id": 2, "ok": false}'), path)
read_ndjson(path)
unlink(path)

packed <- tempfile(fileext = ".ndjson.gz")
write_ndjson(data.frame(id = 1:2), packed)
write_ndjson(data.frame(id = 3L), packed, append = TRUE)
read_ndjson(packed)
unlink(packed)
}
