from_json <- function(txt, simplifyVector = TRUE,
                      simplifyDataFrame = simplifyVector,
                      simplifyMatrix = simplifyVector, flatten = FALSE,
                      bigint_as_char = FALSE, query = NULL) {
  .Call(quillet_read, json_text(txt), "text",
        c(read_options(simplifyVector, simplifyDataFrame, simplifyMatrix,
                       flatten, bigint_as_char), list(query = query)))
}

read_json <- function(path, simplifyVector = FALSE,
                      simplifyDataFrame = simplifyVector,
                      simplifyMatrix = simplifyVector, flatten = FALSE,
                      bigint_as_char = FALSE, query = NULL) {
  options <- c(read_options(simplifyVector, simplifyDataFrame, simplifyMatrix,
                            flatten, bigint_as_char), list(query = query))
  if (inherits(path, "connection")) {
    # Read in blocks through the window: memory holds a window's worth and
    # the value read, not the whole text.
    if (open_connection(path)) on.exit(close(path))
    return(.Call(quillet_read, path, "connection", options))
  }
  path <- expand_path(path)
  tryCatch(
    .Call(quillet_read, path, "file", options),
    # The handler runs four frames below read_json(), as try()'s does.
    error = function(e) read_json_again(e, path, options, sys.call(-4L)))
}

# One path with a leading tilde expanded; anything else as it is, for the
# routine to judge. A path that cannot be translated to the native encoding
# is left to the routine too, which refuses it, without path.expand()'s
# warning saying the same.
expand_path <- function(path) {
  if (!(is.character(path) && length(path) == 1L && !is.na(path))) return(path)
  suppressWarnings(path.expand(path))
}

# Opens the connection `con` for reading, in binary mode, unless it is open
# already; TRUE when it did, for the caller to close it again (and so
# destroy it, as readLines() does). One given open is read from where it
# stands and left open.
open_connection <- function(con) {
  if (isOpen(con)) return(FALSE)
  open(con, "rb")
  TRUE
}

# The switches as the reading routine takes them.
read_options <- function(simplifyVector, simplifyDataFrame, simplifyMatrix,
                         flatten, bigint_as_char) {
  list(simplifyVector = simplifyVector, simplifyDataFrame = simplifyDataFrame,
       simplifyMatrix = simplifyMatrix, flatten = flatten,
       bigint_as_char = bigint_as_char)
}

from_ndjson <- function(lines, simplifyVector = TRUE,
                        simplifyDataFrame = simplifyVector,
                        simplifyMatrix = simplifyVector, flatten = FALSE,
                        bigint_as_char = FALSE) {
  # One string of several lines, as a file's whole text, is its lines.
  if (is.character(lines) && length(lines) == 1L && !is.na(lines) && grepl("\n", lines, fixed = TRUE)) {
    lines <- strsplit(lines, "\n", fixed = TRUE)[[1L]]
  }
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
  connection <- inherits(path, "connection")
  if (is.null(handler) && n_max == Inf && skip == 0 && !connection) {
    return(.Call(quillet_read, path, "records", options))
  }
  # A connection given open is left open, where the records taken end.
  if (connection && open_connection(path)) on.exit(close(path))
  # Records taken as they are wanted: the rest of the file is not read, and
  # a batch's parsed records are freed once it is converted.
  records <- .Call(quillet_records_open, path)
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
