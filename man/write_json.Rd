\name{write_json}
\alias{write_json}
\title{Write an R Value to a JSON File}
\description{
  Writes an R value as one JSON text into a file or a connection, as
  \code{\link{to_json}} would make it, without holding the text in memory:
  files beyond R's string limit of 2^31 - 1 bytes can be written.
}
\usage{
write_json(x, path, ...)
}
\arguments{
  \item{x}{the value to write.}
  \item{path}{the file name, one string; \code{~} is expanded, and a name
    ending in \code{.gz} (in any case) is written gzip-compressed. Or an R
    connection (\code{\link{file}}, \code{\link{gzfile}},
    \code{\link{gzcon}}, \code{\link{pipe}}, \code{\link{stdout}}, a
    socket, a \code{\link{textConnection}}, ...), which takes the text in
    blocks of 64 KiB as it is made.}
  \item{...}{the writing arguments of \code{\link{to_json}}
    (\code{dataframe}, \code{auto_unbox}, \code{digits}, \code{pretty},
    \code{json_verbatim}, \code{escape_slash}, ...).}
}
\details{
  The file holds the JSON text in UTF-8 with line feeds only; indented
  text (\code{pretty} not \code{FALSE}) ends with one line feed, compact text
  with the value's last character.

  An existing file is replaced only once the whole text has been written:
  the text goes to a temporary file in the same directory (created
  exclusively, never through a link), which is given the old file's owner,
  group and mode and then renamed over it. Where no such file can be made
  (a directory the user may not add to, a file system out of inodes, an
  owner the user cannot give), the whole text is first built in memory and
  then written over the old content in place: the space it needs is
  reserved first, where the file system can say, and the old bytes it
  overwrites are copied and written back should the overwrite still fail
  (a file the user may write but not read is overwritten without that
  copy). If writing fails (an unsupported value, an interrupt, a full disk,
  a failed write), the old file keeps its content and a new path is not
  created. A symbolic link keeps pointing at the new content.

  Special files such as pipes, devices or \code{/dev/stdout} are written to
  directly, opened write-only and without waiting: a named pipe is written
  only while a process reads it (otherwise \code{"cannot open output
  file"}), a write waits while the reader is slow and can be interrupted
  meanwhile, and a reader that stops early fails the write with
  \code{"error writing JSON file"}.

  A connection given closed is opened in binary mode (\code{"wb"}) for the
  write and closed after it, as \code{writeLines()} does; one given open is
  written where it stands, flushed, and left open. A binary connection
  takes the UTF-8 bytes as they are (\code{writeBin()}); a text-mode one
  takes text (\code{writeLines()}), which R converts to the connection's
  encoding, and is never handed part of a character (each block is then
  one R string, left to R's collector). A connection cannot
  be undone: when the write fails half-way, it keeps the blocks it was
  given.

  Errors: those of \code{\link{to_json}}, with the place in \code{x};
  \code{"`path` must be one file name or a connection"},
  \code{"`path` is a connection not open for writing"},
  \code{"cannot open output file "<path>": "} followed by the system's
  reason (\code{"No such file or directory"}, \code{"Permission denied"},
  \code{"Is a directory"}, ...), \code{"error writing JSON file"} and
  \code{"error finishing JSON file"}; a connection's own failures as R
  reports them. All come from the user's call.
}
\value{
  \code{NULL}, invisibly.
}
\seealso{
  \code{\link{read_json}} to read the file back.
}
\examples{
path <- tempfile(fileext = ".json")
write_json(list(a = 1:3, b = "x"), path, auto_unbox = TRUE, pretty = TRUE)
cat(readLines(path), sep = "\n")
str(read_json(path, simplifyVector = TRUE))
write_json(mtcars, sub("json$", "json.gz", path))   # gzip by name
write_json(list(a = 1), stdout())                    # any connection
unlink(c(path, sub("json$", "json.gz", path)))
}
