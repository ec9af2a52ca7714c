from_json <- function(txt, simplifyVector = TRUE,
                      simplifyDataFrame = simplifyVector,
                      simplifyMatrix = simplifyVector, flatten = FALSE,
                      bigint_as_char = FALSE) {
  .Call(quillet_read, json_text(txt), "text",
        read_options(simplifyVector, simplifyDataFrame, simplifyMatrix,
                     flatten, bigint_as_char))
}

read_json <- function(path, simplifyVector = FALSE,
                      simplifyDataFrame = simplifyVector,
                      simplifyMatrix = simplifyVector, flatten = FALSE,
                      bigint_as_char = FALSE) {
  path <- expand_path(path)
  options <- read_options(simplifyVector, simplifyDataFrame, simplifyMatrix,
                          flatten, bigint_as_char)
  tryCatch(
    .Call(quillet_read, path, "file", options),
    error = function(e) read_json_again(e, path, options))
}

# One path with a leading tilde expanded; anything else as it is, for the
# routine to judge. A path that cannot be translated to the native encoding
# is left to the routine too, which refuses it, without path.expand()'s
# warning saying the same.
expand_path <- function(path) {
  if (!(is.character(path) && length(path) == 1L && !is.na(path))) return(path)
  suppressWarnings(path.expand(path))
}

# Stops with the error `e` of a file routine, saying why the file at `path`
# cannot be opened when that is what it reports.
explain_open_failure <- function(e, path) {
  if (identical(conditionMessage(e), "cannot open JSON file")) {
    reason <- if (!file.exists(path)) "no such file"
      else if (dir.exists(path)) "is a directory"
      else if (file.access(path, 4L) != 0L) "permission denied"
    if (!is.null(reason)) {
      stop(simpleError(paste0("cannot open JSON file: ", reason), conditionCall(e)))
    }
  }
  stop(e)
}

# The switches as the reading routine takes them.
read_options <- function(simplifyVector, simplifyDataFrame, simplifyMatrix,
                         flatten, bigint_as_char) {
  list(simplifyVector = simplifyVector, simplifyDataFrame = simplifyDataFrame,
       simplifyMatrix = simplifyMatrix, flatten = flatten,
       bigint_as_char = bigint_as_char)
}

# After the file routine failed with `e`: the message of a file that cannot
# be opened says why, and a file the window refused is read whole through
# the text parser, since a single token (a long string, say) may exceed the
# window. A file that is invalid after all fails as it did.
read_json_again <- function(e, path, options) {
  fail <- function(message) stop(simpleError(message, conditionCall(e)))
  switch(conditionMessage(e),
    "invalid JSON file or token exceeds the input window" = {
      if (dir.exists(path)) fail("cannot open JSON file: is a directory")
      size <- file.size(path)
      # A file of no stated size that gave bytes is a pipe, a device or a
      # file under /proc: what it gave is gone, or would differ. Beyond R's
      # string limit the text cannot be held whole; a zero byte has no place
      # in JSON text.
      if (is.na(size) || size == 0 || size > .Machine$integer.max) stop(e)
      bytes <- readBin(path, "raw", size)
      if (length(bytes) != size || any(bytes == as.raw(0L))) stop(e)
      text <- rawToChar(bytes)
      rm(bytes)
      Encoding(text) <- "UTF-8"
      tryCatch(
        .Call(quillet_read, text, "text", options),
        error = function(text_error) {
          if (identical(conditionMessage(text_error), "invalid JSON input")) stop(e)
          fail(conditionMessage(text_error))
        })
    },
    explain_open_failure(e, path))
}

from_ndjson <- function(lines, simplifyVector = TRUE,
                        simplifyDataFrame = simplifyVector,
                        simplifyMatrix = simplifyVector, flatten = FALSE,
                        bigint_as_char = FALSE) {
  .Call(quillet_read, lines, "lines",
        read_options(simplifyVector, simplifyDataFrame, simplifyMatrix,
                     flatten, bigint_as_char))
}

read_ndjson <- function(path, simplifyVector = TRUE,
                        simplifyDataFrame = simplifyVector,
                        simplifyMatrix = simplifyVector, flatten = FALSE,
                        bigint_as_char = FALSE) {
  path <- expand_path(path)
  tryCatch(
    .Call(quillet_read, path, "records",
          read_options(simplifyVector, simplifyDataFrame, simplifyMatrix,
                       flatten, bigint_as_char)),
    error = function(e) explain_open_failure(e, path))
}
