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
            flatten = FALSE, bigint_as_char = FALSE, integer64 = FALSE,
            handler = NULL,
            batch_size = 10000, n_max = Inf, skip = 0, columns = NULL,
            progress = interactive())
}
\arguments{
  \item{path}{the file name, one string; \code{~} is expanded.
    Compression is recognised from the file's contents. Or an R connection
    (\code{file()}, \code{gzfile()}, \code{bzfile()}, \code{xzfile()},
    \code{url()}, \code{pipe()}, ...); one open in text mode
    (\code{file(path, "r")}, \code{textConnection()}) is read through its
    lines, a block of lines at a time. Or a URL (\code{http://},
    \code{https://}, \code{ftp://}, \code{file://}), read through
    \code{url()} in blocks, gzip data recognised by its bytes, as for
    \code{\link{read_json}}.}
  \item{simplifyVector, simplifyDataFrame, simplifyMatrix}{\code{TRUE} or
    \code{FALSE}, as for \code{\link{from_json}}.}
  \item{flatten, bigint_as_char, integer64}{\code{TRUE} or \code{FALSE}, as for
    \code{\link{from_json}}.}
  \item{handler}{\code{NULL}, or a function called with each batch of up
    to \code{batch_size} records, converted as a whole read converts them,
    in file order; the records are then not returned.}
  \item{batch_size}{the records of each batch given to \code{handler}, a
    whole number of 1 or more.}
  \item{n_max}{the most records to read, a whole number of 0 or more or
    \code{Inf}; reading stops there, the rest of the file unread.}
  \item{skip}{records to pass over first, without converting them.}
  \item{columns}{\code{NULL} for every key, or a character vector of
    top-level keys: only those become columns, in this order, a key that no
    record holds a column of \code{NA}. Named, the names are the keys and
    the values their types, \code{"logical"}, \code{"integer"},
    \code{"double"}, \code{"character"} or \code{"list"}, so that every
    batch has the same columns of the same types: a declared type wins over
    \code{bigint_as_char} and \code{integer64} (a \code{"double"} column
    holds the nearest doubles). Keys must be valid UTF-8
    (\dQuote{invalid UTF-8 in key 2 of columns}).}
  \item{progress}{\code{TRUE} or \code{FALSE}: whether a read without a
    handler shows a text progress bar (\code{\link[utils]{txtProgressBar}},
    style 3) of the bytes of the file read, for files read in more than
    one internal batch of records (see Details; a file read in two passes
    counts each pass as half the bar). A connection, whose size is
    unknown, shows none.}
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
  may inflate to. A file that begins with the magic bytes of bzip2 or xz
  data fails saying so; read its lines through \code{\link{bzfile}} or
  \code{\link{xzfile}} (\code{from_ndjson(readLines(bzfile(path)))}), or
  decompress it first.

  Pipes, devices and files under \file{/proc} are read as they come. A
  line that holds a zero byte, which JSON text never does, is an invalid
  record as soon as it is seen, so that a device such as \file{/dev/zero}
  fails at once rather than filling memory with one endless line. A regular
  file whose size or modification time changes while it is read fails with
  \dQuote{JSON file changed while it was read}, as in
  \code{\link{read_json}}.

  \code{options(quillet.threads = n)} sets how many threads parse at
  most: a whole number from 1 (the calling thread alone). Unset, it is the
  number of processors the process may run on (its CPU affinity, so
  \command{taskset} and container limits count), up to 4 (2 when \env{_R_CHECK_LIMIT_CORES_} is
  set, as \command{R CMD check} sets it); beyond that, R's own work on the
  records dominates. A file of a single chunk is always parsed in the calling
  thread. The result and the errors are the same for any number.

  Without a handler, a file's records (all of them, or \code{skip} and
  \code{n_max} of them) are read in two passes over the file, 16384
  records at a time as the parser threads parse them: the first pass finds
  the frame's columns and the kinds of their values, allocating nothing in
  R; the second reads the same open file again and stores each record
  straight into the frame's final columns, allocated once at their final
  length and type. No parsed record is held beyond its batch and nothing
  is joined, so memory holds the result and little more: on a 1.06 GB file
  of 5 million records of twelve columns, 17.5 s with the peak 1.35 GB
  above the start (the result takes 1.13 GB), against 24 s and 1.75 GB
  before; on a 2 GB file, 34 s and 2.5 GB (the result 2.1 GB) against 55 s
  and 3.2 GB. A plain file of up to 32 MiB is read once: its parsed
  records are held from the first pass and fill the columns. A read of
  chosen \code{columns} from a larger file or a gzip file is read once
  instead, its batches converted as the threads parse them and their
  small frames joined at the end, since a second parse would cost more
  than the join: two of the twelve columns of the 1.06 GB file in 0.9 s,
  with the peak 0.2 GB above the start.
  The result is identical to converting all the records at once (column
  types from all the records' values, \code{"_row"} row names only when
  unique over the whole file, and so on). A gzip file is inflated twice. A
  file renamed over the path while it is read is not read (the second pass
  reads the file the first one opened), and one written to meanwhile
  fails with "JSON file changed while it was read".

  Data frame columns (from a key whose values are objects), nested to any
  depth, are built in place the same way, each column's frame gathered and
  filled batch by batch beside the records' own.

  Records that make no such frame (records that are no frame at all, or a
  data frame column holding a value in fewer than one of 64 of its
  cells), and files that cannot be read twice (a pipe, a device, a file
  under /proc), are read as before: for a file larger than 256 MiB
  (a gzip file counting eight times its size, or a file of unknown size;
  \code{options(quillet.batched_read_from = bytes)} sets the size), they
  are converted in batches of 65536 as the parser threads go on parsing,
  and the batches' frames are then joined column by column; a smaller file
  is parsed whole first, then converted at once. The result is the same
  either way. In the rare files whose batches cannot be joined exactly (a
  column of objects that later holds arrays, say) the file is read again
  and converted at once, which takes the time and memory of a second read.

  \code{n_max}, \code{skip} and \code{handler} read the file as its
  records are wanted: the file is read only as far as the records taken,
  and with a handler memory holds one batch (its parsed records and its R
  value) and the read buffers, whatever the file's size. Records count as
  in the errors below, blank lines not counted; skipped records are parsed,
  so an invalid one fails the read. Each batch is converted alone, so its
  columns' types follow its own values (a column of integers in one batch
  may be of doubles in the next, and an empty array of a list column is
  typed by the cells of its own batch: \code{list()} in a batch whose
  other cells are all empty or missing, as described in
  \code{\link{from_json}}). An error in the handler, or an
  interrupt, ends the read with that error, the file closed and the parser
  threads stopped; the batches before it have been handled.

  A connection is read through R, in blocks of 256 KiB, on R's own
  thread (its records are still parsed on the parser threads), in bounded
  memory as a file is; its bytes are taken as UTF-8, and it decompresses
  what its kind decompresses (\code{file()} recognises gzip, bzip2 and xz
  data). One given closed is opened and closed again (and so destroyed, as
  \code{readLines()} does); one given open is left open, positioned after
  the blocks read, which may lie beyond the last record taken.

  With \code{columns}, every record must be an object (or \code{null}, a
  row of \code{NA}); the other keys are passed over without becoming R
  values. A declared type takes only values it holds as they are:
  \code{true}/\code{false} for \code{"logical"}, integers within R's
  range for \code{"integer"}, numbers for \code{"double"}, strings for
  \code{"character"}, anything for \code{"list"} (each value converted on
  its own), and \code{null} in all; any other value fails, naming the
  record and the column (\dQuote{record 7, column "ts": a string where the
  type is double}), never coerced.

  Long character vectors of the result are made lazily under
  \code{options(quillet.lazy_strings = TRUE)}, as described in
  \code{\link{from_json}} (section \dQuote{Lazy character vectors}).
}
\value{
  \code{NULL} for a file without records; otherwise the converted records.
}
\section{Errors}{
  \code{handler}, \code{batch_size}, \code{n_max}, \code{skip},
  \code{progress} and \code{columns} are checked first (\dQuote{`handler` must be NULL or a
  function}, \dQuote{`n_max` must be a whole number of 0 or more, or
  Inf}, ...). The other arguments are checked in order: \code{path}
  (\dQuote{path must be one string}), then the switches (\dQuote{... must
  be TRUE or FALSE}, naming the first in the order of the arguments), then
  the option \code{quillet.threads} (\dQuote{option quillet.threads must be
  a whole number of at least 1}), then the file: a path that the native
  encoding cannot hold (\dQuote{unable to translate '...' to native
  encoding}), or a file that cannot be opened (\dQuote{cannot open JSON
  file: no such file}, \dQuote{...: is a directory}, \dQuote{...:
  permission denied}, or \dQuote{cannot open JSON file} for any other
  reason). A record that is not exactly one JSON value fails with
  \dQuote{invalid JSON in record \emph{n} at line \emph{l}, column
  \emph{c} (byte \emph{b}): \emph{reason}}, counting the non-blank lines
  from 1, as \code{\link{from_ndjson}} counts them, with the place in the
  file (of its inflated text, for gzip): the line of the file, the column
  in characters from 1, the byte offset from 0. A bzip2 or xz file fails
  with \dQuote{invalid JSON file: the file is bzip2-compressed (...)} (or
  xz), and a file changed during the read with \dQuote{JSON file changed
  while it was read}. A file whose records
  do not fit in memory fails with \dQuote{out of memory while reading
  JSON}.
}
\seealso{
  \code{\link{from_ndjson}}, \code{\link{read_json}},
  \code{\link{write_ndjson}}.
  \code{vignette("big-files")} for handlers that load a database, and
  directories of files read in parallel.
}
\examples{
path <- tempfile(fileext = ".ndjson")
writeLines(c('{"id": 1, "ok": true}', '{"id": 2, "ok": false}'), path)
read_ndjson(path)

# A large file in batches, or its first records only.
big <- tempfile(fileext = ".ndjson")
write_ndjson(data.frame(id = 1:25000, x = runif(25000)), big)
total <- 0
read_ndjson(big, handler = function(batch) total <<- total + sum(batch$x),
            batch_size = 10000)
read_ndjson(big, n_max = 3, skip = 10)
read_ndjson(big, columns = c(x = "double"), n_max = 3)
unlink(c(path, big))

packed <- tempfile(fileext = ".ndjson.gz")
write_ndjson(data.frame(id = 1:2), packed)
write_ndjson(data.frame(id = 3L), packed, append = TRUE)
read_ndjson(packed)
unlink(packed)
}
