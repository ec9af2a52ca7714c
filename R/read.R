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
                        bigint_as_char = FALSE, handler = NULL,
                        batch_size = 10000, n_max = Inf, skip = 0,
                        columns = NULL) {
  if (!inherits(path, "connection")) path <- expand_path(path)
  options <- c(read_options(simplifyVector, simplifyDataFrame, simplifyMatrix,
                            flatten, bigint_as_char),
               column_options(columns))
  if (!(is.null(handler) || is.function(handler))) {
    stop("`handler` must be NULL or a function", call. = FALSE)
  }
  check_count(batch_size, "batch_size", least = 1)
  check_count(n_max, "n_max", infinite = TRUE)
  check_count(skip, "skip")
  opening <- function(expr) tryCatch(expr, error = function(e) explain_open_failure(e, path))
  connection <- inherits(path, "connection")
  if (is.null(handler) && n_max == Inf && skip == 0 && !connection) {
    return(opening(.Call(quillet_read, path, "records", options)))
  }
  # A connection given closed is opened here and closed again; one given
  # open is left open, where the records taken end.
  opened <- connection && !isOpen(path)
  if (opened) {
    open(path, "rb")
    on.exit(close(path))
  }
  # Records taken as they are wanted: the rest of the file is not read, and
  # a batch's parsed records are freed once it is converted.
  records <- if (connection) .Call(quillet_records_open, path) else opening(.Call(quillet_records_open, path))
  on.exit(.Call(quillet_records_close, records), add = TRUE, after = FALSE)
  if (is.null(handler)) {
    return(.Call(quillet_records_take, records, skip, n_max, options))
  }
  left <- n_max
  repeat {
    n <- min(batch_size, left)
    if (n == 0) break
    batch <- .Call(quillet_records_take, records, skip, n, options)
    if (is.null(batch)) break
    skip <- 0
    left <- left - n
    handler(batch)
  }
  invisible(NULL)
}

# `columns` as the record routines take it: the keys, and their declared
# types when `columns` is named (types by key) or NULL.
column_options <- function(columns) {
  if (is.null(columns)) return(list())
  types <- c("logical", "integer", "double", "character", "list")
  named <- !is.null(names(columns))
  keys <- if (named) names(columns) else columns
  if (!is.character(columns) || !length(columns) || anyNA(columns) || anyNA(keys) ||
      any(keys == "") || anyDuplicated(keys)) {
    stop("`columns` must be NULL or distinct keys, named by key with their types", call. = FALSE)
  }
  if (named && !all(columns %in% types)) {
    stop(sprintf("the types of `columns` must be %s", paste0('"', types, '"', collapse = ", ")),
         call. = FALSE)
  }
  list(columns = unname(keys), column_types = if (named) unname(columns))
}
