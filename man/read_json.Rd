\name{read_json}
\alias{read_json}
\title{Read a JSON File}
\description{
  Reads one JSON document from a file and converts it to R as
  \code{\link{from_json}} does. The file is read through a fixed window of
  one mebibyte, so its raw text is not held in memory whole, however large
  the file, unless a single token does not fit the window (see Details).
}
\usage{
read_json(path, simplifyVector = FALSE,
          simplifyDataFrame = simplifyVector,
          simplifyMatrix = simplifyVector,
          flatten = FALSE, bigint_as_char = FALSE, integer64 = FALSE,
          query = NULL)
}
\arguments{
  \item{path}{the file name, one string; \code{~} is expanded. A gzip
    file is inflated as it is read. Or an R connection (\code{\link{file}},
    \code{\link{gzfile}}, \code{\link{bzfile}}, \code{\link{xzfile}},
    \code{\link{url}}, \code{\link{pipe}}, ...), read in blocks through R:
    its whole text is read and parsed as \code{\link{from_json}} parses
    text, or, with a \code{query}, streamed through the same window as a
    file. One given closed is opened (in \code{"rb"} mode) and closed
    again, one given open is read from where it stands and left open; one
    open in text mode (\code{file(path, "r")}, \code{\link{textConnection}})
    is read through its lines (\code{\link{readLines}}), each ended by a
    line feed. Or a URL, one string starting with \code{http://},
    \code{https://}, \code{ftp://} or \code{file://}, as jsonlite's
    \code{fromJSON()} takes: read through \code{\link{url}()} as a
    connection, gzip data recognised by its bytes and inflated
    (\code{\link{gzcon}}); one that cannot be opened fails with R's reason
    (\code{"cannot open URL '...': HTTP status was '404 Not Found'"}).}
  \item{simplifyVector, simplifyDataFrame, simplifyMatrix}{\code{TRUE} or
    \code{FALSE}, as for \code{\link{from_json}}. By default a file is read
    as lists, without simplification.}
  \item{flatten, bigint_as_char, integer64}{\code{TRUE} or \code{FALSE}, as for
    \code{\link{from_json}}.}
  \item{query}{\code{NULL}, or JSON pointers, as for
    \code{\link{from_json}}: only the values they name are parsed and
    converted (one pointer gives its value, several an unnamed list of
    their values), all in one pass. The rest of the file is checked as it
    streams through the window but not kept, so that memory holds the
    window and those values, however large the file (a file, gzip or not,
    or a connection). The
    answer is the one \code{from_json(text, query = )} gives for the
    file's text: a key repeated in an object on the way is followed to its
    last value, and the file must still be valid to its end.}
}
\details{
  The file must hold exactly one JSON document (see
  \code{\link{validate_json}}), with only whitespace around it. A single
  string, number or literal, or an object member's name together with a
  scalar value, fits the window when it takes at most half of it (512 KiB);
  a file with a longer token, which the window refuses, is read again whole
  and parsed as \code{\link{from_json}} parses text, which needs memory for
  the whole text, and works for files of up to 2 GiB (R's string limit).
  A syntax error is told apart from such a token, and placed (line,
  column, byte) by a second pass over the file in bounded memory, however
  large the file, gzip or not.

  With \code{simplifyDataFrame}, a regular file (gzip or not) whose
  document is an array of records that makes a data frame (of atomic,
  list and data frame columns) is read in two passes through the window, 16384 records at
  a time: the first finds the frame's columns and the kinds of their
  values, the second reads the same open file again (inflating a gzip file
  again) and stores each record straight into the final columns. Memory
  then holds the window, one batch of parsed records and the result, never
  the whole document (a 300 MB array of 1.5 million records of twelve
  columns: 4.5 s, the peak 389 MB above the start for a result of 337 MB,
  where reading it whole took 5.8 s and 1.15 GB; the same array as 86 MB
  of gzip, 5.7 s and 390 MB, where reading it whole took 6.4 s and
  1.15 GB); the result is identical to converting the whole document. Any
  other document (elements that are no records, a data frame column
  holding a value in fewer than one of 64 of its cells) is read whole as
  described above, the file read again where its elements turned out not
  to be records.

  A regular file whose size or modification time changes while it is read
  (another program writing it in place, cutting or extending it) fails
  with \code{"JSON file changed while it was read"} rather than giving a
  mix of its old and new content; read it again once it is complete.
  A file replaced by renaming another over it is read as it was.

  A pipe, a device or a file under \file{/proc} (whose size is given as 0)
  is read once, as it comes (gzip data too), and never again whole: one
  with a token too long for the window fails, and its syntax errors are
  placed only when its whole text fit the window. So is a connection read
  with a \code{query} (\code{"invalid JSON input at ..."}). A file that begins with the magic bytes of gzip data is
  inflated into the window as it is read (a damaged one fails with
  \code{"gzip data is truncated"} or \code{"gzip data is corrupt (...)"});
  one of bzip2 or xz data fails saying so: read it through a connection
  (\code{read_json(bzfile(path))}), or decompress it first.

  The path is taken in the native encoding; one that it cannot hold (a
  name with accented letters in the C locale) fails, as R's own file
  functions fail, with \code{"unable to translate '...' to native
  encoding"}.

  Errors: \code{"path must be one string"}, the switch errors of
  \code{\link{from_json}}, \code{"cannot open JSON file: no such file"},
  \code{"cannot open JSON file: is a directory"},
  \code{"cannot open JSON file: permission denied"},
  \code{"cannot open JSON file"} (any other reason),
  \code{"unable to translate '...' to native encoding"},
  \code{"invalid JSON file: the file is empty"} (no byte came),
  \code{"invalid JSON file: the file is bzip2-compressed (...)"} (or
  xz),
  \code{"invalid JSON file at line 1, column 7 (byte 6): expected the end of
  the file after the JSON value, found 'x'"} (any syntax error, a file cut
  short, trailing content or only whitespace, with the place and the reason
  as for \code{\link{from_json}}, found by a second pass that streams the
  file in bounded memory),
  \code{"cannot read JSON file: a token (a string or number) exceeds the
  input window of 1048576 bytes"} (a valid file too large to read whole),
  \code{"JSON file changed while it was read"},
  the pointer errors of \code{\link{from_json}},
  \code{"JSON strings containing \\u0000 cannot be represented in R"} and
  \code{"out of memory while reading JSON"}.

  Long character vectors of the result are made lazily under
  \code{options(quillet.lazy_strings = TRUE)}, as described in
  \code{\link{from_json}} (section \dQuote{Lazy character vectors}); they
  hold copies of the parsed strings, never the file's text.
}
\value{
  The R value of the document; \code{NULL} for a file holding \code{null}.
}
\seealso{
  \code{\link{read_ndjson}} for newline-delimited files.
  \code{vignette("big-files")} for queries of large documents.
}
\examples{
path <- tempfile(fileext = ".json")
writeLines('[{"a": 1, "b": "x"}, {"a": 2, "b": "y"}]', path)
str(read_json(path))
read_json(path, simplifyVector = TRUE)
read_json(path, query = "/1/b")             # "y", the rest only checked
read_json(file(path), query = "/0")         # a connection, in blocks
unlink(path)
}
