\name{write_ndjson}
\alias{write_ndjson}
\title{Write Records as Newline-Delimited JSON}
\description{
  Writes the rows of a data frame, or the elements of an unnamed list, as
  newline-delimited JSON: one JSON text per record, each followed by a line
  feed. The text is returned, or written to a file in batches.
}
\usage{
write_ndjson(x, path = NULL, append = FALSE, ..., batch_size = 10000,
             progress = interactive())
}
\arguments{
  \item{x}{a data frame (one record per row) or a list without names (one
    record per element).}
  \item{path}{\code{NULL} to return the text, or a file name; \code{~} is
    expanded. A file replaced, new or empty is written gzip-compressed when
    its name ends in \code{.gz}; one appended to that has content keeps its
    own format (see Details).
    Or an R connection, as \code{jsonlite::stream_out()} takes
    (\code{\link{stdout}()}, \code{\link{file}}, \code{\link{gzcon}},
    \code{\link{pipe}}, a socket, ...): given closed, it is opened in
    binary mode (\code{"wb"}, or \code{"ab"} with \code{append = TRUE})
    and closed after the write; given open, it is written where it stands,
    flushed and left open. It takes the records in blocks of 64 KiB as
    each batch is written, and keeps what it was given when a later batch
    fails.}
  \item{append}{\code{FALSE} replaces the file, \code{TRUE} adds the records
    after its content (a new gzip member for gzip files).}
  \item{...}{the writing arguments of \code{\link{to_json}}
    (\code{dataframe}, \code{rownames}, \code{na}, \code{auto_unbox},
    \code{digits}, \code{json_verbatim}, \code{escape_slash}, ...). With
    \code{dataframe = "values"} each row is an array (so is each row of a
    data frame without column names); otherwise an object, without its
    missing cells.}
  \item{batch_size}{records written per batch to a file.}
  \item{progress}{\code{TRUE} shows a text progress bar that advances with
    each batch, when the records take more than one batch.}
}
\details{
  Records are written at the top level under the same options as any value,
  so with \code{pretty} a record spans several lines before its line feed.
  A file is written batch by batch, never holding the whole text; an
  interrupt ends the write between or inside batches.

  A failed write, interrupted ones included, leaves the file as it was. A
  replaced file, empty or not, is written as \code{\link{write_json}}
  writes one: under a temporary name beside it, keeping its owner, group
  and mode, or in place once the whole text is built where no temporary
  file can be made. Pipes and devices are written to directly, as
  \code{\link{write_json}} writes them: a named pipe only while a process
  reads it (otherwise \code{"cannot open output file "<path>": no process is
  reading the pipe"}), appended to or not.

  An append to a file with content goes by that content, not by the name,
  as the readers do: the records go into gzip data as a new gzip member and
  into plain text as plain text, whatever the name says, so that the file
  stays readable. A bzip2 or xz file is refused, unchanged (\code{"cannot
  open output file: the file is bzip2-compressed, and only gzip files take
  appended records"}). A file the user may write but not read is appended
  to as its name says. Appending through a symbolic link to no file makes
  the file the link names.

  Appending holds an exclusive advisory lock (\code{flock}) on the file
  for the whole call, which every quillet writer in any process takes: their
  records never interleave, and a failed append cuts the file back to its
  length before the call, removing only its own records. Writers that take
  no lock (other programs) are not kept out. A call waiting for another's
  lock can be interrupted. When the file's last line lacks its line feed,
  one is written before the first new record. For a gzip file the text's
  last byte is found by inflating only its last member holding text (found
  from the end of the file, so an append costs about as much as the
  member before it); a file in which no member can be found that way is
  taken to end its line.

  Errors: those of \code{\link{to_json}}, with the record's place in
  \code{x} (\code{"unsupported R type: builtin (a function) at x$b[[3]]"}),
  \code{"`x` must be a data frame or an unnamed list of records"},
  \code{"`path` must be one file name or a connection"},
  \code{"`path` is a connection not open for writing"},
  \code{"cannot open output file "<path>": "} and the system's reason,
  \code{"error writing JSON file"} (a failed write, a full disk say,
  gzip output included) and \code{"error finishing JSON file"} (the
  finished file could not be renamed into place), all from the user's
  call. Given explicitly, \code{na = "null"} writes missing cells as
  \code{null} in every record, as \code{stream_out(na = "null")} does;
  left at its default, their keys are left out.
}
\value{
  With \code{path = NULL}, one string holding the records, each ending in a
  line feed (\code{""} when there are none); otherwise \code{NULL},
  invisibly.
}
\seealso{
  \code{\link{read_ndjson}} and \code{\link{from_ndjson}} to read records.
}
\examples{
df <- data.frame(id = 1:3, name = c("a", NA, "c"))
cat(write_ndjson(df))
cat(write_ndjson(df, dataframe = "values"))
path <- tempfile(fileext = ".ndjson.gz")
write_ndjson(df, path)
write_ndjson(df, path, append = TRUE)
read_ndjson(path)
unlink(path)
}
