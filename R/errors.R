# The failures of read_json(), whose file the R code may read again.
# (The other readers' errors come from their routine, which says where and
# why a text or a record is invalid, and from their call.)

# After read_json()'s routine failed with `e`, reported from `call`, the
# user's: a file that is a directory or empty says so, and a file whose
# token (a long string, say) the window refused as longer than it holds is
# read whole through the text parser. (A syntax error the routine places
# itself, in bounded memory.) A file that is not JSON is told with the place
# and the reason of its first error, found by a second pass over the file; a
# valid file too large to be read whole is refused for its token.
read_json_again <- function(e, path, options, call) {
  fail <- function(message) stop(simpleError(message, call))
  message <- conditionMessage(e)
  if (message %in% c("invalid JSON file: unexpected content after the document",
                     "invalid JSON file: no document found")) {
    fail(if (isTRUE(file.size(path) > 0)) diagnosed_file_message(path, message) else message)
  }
  if (!identical(message, "invalid JSON file or token exceeds the input window")) fail(message)
  if (dir.exists(path)) fail("cannot open JSON file: is a directory")
  size <- file.size(path)
  # A file of no stated size that gave bytes is a pipe, a device or a file
  # under /proc: what it gave is gone, or would differ, so it is not read
  # again (nor diagnosed). Beyond R's string limit the text cannot be held
  # whole; a zero byte has no place in JSON text.
  if (is.na(size) || size == 0) fail(message)
  # The file read again is the one the routine judged only if it has not
  # changed since: a file still being written may be complete by now, its
  # first read having seen only its start.
  stamp <- file.mtime(path)
  unchanged <- function() {
    if (!identical(file.size(path), size) || !identical(file.mtime(path), stamp)) {
      fail("JSON file changed while it was read")
    }
  }
  # A gzip file is read whole through R's gzip connection.
  if (is_gzip_file(path)) {
    text <- tryCatch(connection_text(gzfile(path)), error = function(g) fail(message))
    unchanged()
    return(read_text_again(text, path, message, options, fail))
  }
  if (size <= .Machine$integer.max) {
    bytes <- readBin(path, "raw", size)
    unchanged()
    if (length(bytes) == size && !any(bytes == as.raw(0L))) {
      text <- rawToChar(bytes)
      rm(bytes)
      Encoding(text) <- "UTF-8"
      return(read_text_again(text, path, message, options, fail))
    }
  }
  fail(diagnosed_file_message(
    path, "cannot read JSON file: a token (a string or number) exceeds the input window of 1048576 bytes"))
}

# The value read from `text`, the whole text of the file at `path` that the
# window refused with `message`: a syntax error is placed in the file.
read_text_again <- function(text, path, message, options, fail) {
  tryCatch(
    .Call(quillet_read, text, "text", options),
    error = function(text_error) {
      if (!startsWith(conditionMessage(text_error), "invalid JSON input")) {
        fail(conditionMessage(text_error))
      }
      fail(diagnosed_file_message(path, message))
    })
}

# Whether the file at `path` begins with gzip's magic bytes.
is_gzip_file <- function(path) {
  magic <- tryCatch(readBin(path, "raw", 2L), error = function(e) raw(0))
  identical(magic, as.raw(c(0x1f, 0x8b)))
}

# "invalid JSON file at line 1, column 7 (byte 6): expected ...", or
# `otherwise` when the file's syntax is valid.
diagnosed_file_message <- function(path, otherwise) {
  message <- .Call(quillet_diagnose, path, "file")
  if (is.null(message)) otherwise else message
}
