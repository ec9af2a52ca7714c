from_json <- function(txt, simplifyVector = TRUE,
                      simplifyDataFrame = simplifyVector,
                      simplifyMatrix = simplifyVector, flatten = FALSE,
                      bigint_as_char = FALSE, integer64 = FALSE, query = NULL) {
  .Call(quillet_read, json_text(txt), "text",
        c(read_options(simplifyVector, simplifyDataFrame, simplifyMatrix,
                       flatten, bigint_as_char, integer64), list(query = query)))
}

read_json <- function(path, simplifyVector = FALSE,
                      simplifyDataFrame = simplifyVector,
                      simplifyMatrix = simplifyVector, flatten = FALSE,
                      bigint_as_char = FALSE, integer64 = FALSE, query = NULL) {
  options <- c(read_options(simplifyVector, simplifyDataFrame, simplifyMatrix,
                            flatten, bigint_as_char, integer64), list(query = query))
  url <- url_connection(path, sys.call())
  if (!is.null(url)) {
    on.exit(close(url))
    path <- url
  }
  if (inherits(path, "connection")) {
    # A connection's bytes can be read only once, so its whole text is read
    # and parsed, which takes tokens of any length and places a syntax
    # error; with a query it streams through the window instead, so that
    # memory holds a window's worth and the value named, not the whole text.
    if (is.null(query)) return(.Call(quillet_read, connection_text(path), "text", options))
    if (open_connection(path)) on.exit(close(path))
    return(.Call(quillet_read, path, "connection", options))
  }
  path <- expand_path(path)
  tryCatch({
    # An array of records becomes its frame in two passes through the file
    # window, so that memory holds the window and the result, not the whole
    # document; any other document, or an invalid one, is read whole.
    if (is.null(query) && isTRUE(simplifyVector) && isTRUE(simplifyDataFrame) && names_file(path)) {
      frame <- .Call(quillet_array_frame, path, options)
      if (!is.null(frame)) return(frame[[1L]])
    }
    .Call(quillet_read, path, "file", options)
  },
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

# The switches as the reading routine takes them. integer64 vectors need
# bit64 to be of use (printing, arithmetic), so asking for them without it
# is an error rather than a surprise later.
read_options <- function(simplifyVector, simplifyDataFrame, simplifyMatrix,
                         flatten, bigint_as_char, integer64) {
  if (isTRUE(integer64) && !requireNamespace("bit64", quietly = TRUE)) {
    stop("`integer64 = TRUE` needs the bit64 package: install it with install.packages(\"bit64\")",
         call. = FALSE)
  }
  list(simplifyVector = simplifyVector, simplifyDataFrame = simplifyDataFrame,
       simplifyMatrix = simplifyMatrix, flatten = flatten,
       bigint_as_char = bigint_as_char, integer64 = integer64)
}

from_ndjson <- function(lines, simplifyVector = TRUE,
                        simplifyDataFrame = simplifyVector,
                        simplifyMatrix = simplifyVector, flatten = FALSE,
                        bigint_as_char = FALSE, integer64 = FALSE) {
  # One string of several lines, as a file's whole text, is its lines.
  if (is.character(lines) && length(lines) == 1L && !is.na(lines) && grepl("\n", lines, fixed = TRUE)) {
    lines <- strsplit(lines, "\n", fixed = TRUE)[[1L]]
  }
  .Call(quillet_read, lines, "lines",
        read_options(simplifyVector, simplifyDataFrame, simplifyMatrix,
                     flatten, bigint_as_char, integer64))
}

read_ndjson <- function(path, simplifyVector = TRUE,
                        simplifyDataFrame = simplifyVector,
                        simplifyMatrix = simplifyVector, flatten = FALSE,
                        bigint_as_char = FALSE, integer64 = FALSE, handler = NULL,
                        batch_size = 10000, n_max = Inf, skip = 0,
                        columns = NULL, progress = interactive()) {
  url <- url_connection(path, sys.call())
  if (!is.null(url)) {
    on.exit(close(url))
    path <- url
  }
  if (!inherits(path, "connection")) path <- expand_path(path)
  options <- c(read_options(simplifyVector, simplifyDataFrame, simplifyMatrix,
                            flatten, bigint_as_char, integer64),
               column_options(columns))
  if (!(is.null(handler) || is.function(handler))) {
    stop("`handler` must be NULL or a function", call. = FALSE)
  }
  check_count(batch_size, "batch_size", least = 1)
  check_count(n_max, "n_max", infinite = TRUE)
  check_count(skip, "skip")
  check_flag(progress, "progress")
  connection <- inherits(path, "connection")
  if (is.null(handler) && !connection) {
    # Its routines' errors are the user's call's, as they are when called
    # from here.
    call <- sys.call()
    from <- batched_read_from()
    if (names_file(path)) {
      value <- tryCatch(read_steps(column_read(), path, options, skip, n_max, progress),
                        error = function(e) stop(simpleError(conditionMessage(e), call)))
      if (!is.null(value)) return(value[[1L]])
    }
    # A read of chosen columns holds its batches' small frames, never every
    # parsed record.
    if (is.null(columns) && skip == 0 && n_max == Inf && !reads_in_batches(path, from)) {
      return(.Call(quillet_read, path, "records", options))
    }
    return(tryCatch(read_whole(path, options, skip, n_max, progress),
                    error = function(e) stop(simpleError(conditionMessage(e), call))))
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

# Whether `path` is one path naming a file, not a directory (the routine
# judges whether it is a regular file, which can be read twice).
names_file <- function(path) {
  is.character(path) && length(path) == 1L && !is.na(path) && isTRUE(utils::file_test("-f", path))
}

# Whether the records of the file at `path`, when they make no frame that is
# filled in place (read_steps(column_read(), ...)), are converted batch by
# batch as they are read, which holds memory near the result's size, rather
# than all at once after the whole file is parsed, which is faster but holds
# every parsed record until then: for files of more than
# getOption("quillet.batched_read_from") bytes (256 MiB when unset),
# counting a gzip file's bytes eight times, and for files of unknown length
# (pipes, devices), whose bytes are read only once.
reads_in_batches <- function(path, from) {
  # Anything but one path is the routine's to refuse.
  if (!(is.character(path) && length(path) == 1L && !is.na(path))) return(FALSE)
  size <- suppressWarnings(file.size(path))
  if (is.na(size) || size == 0 || !isTRUE(utils::file_test("-f", path))) return(TRUE)
  if (is_gzip_file(path)) size <- size * 8
  size > from
}

# getOption("quillet.batched_read_from"), checked.
batched_read_from <- function() {
  from <- getOption("quillet.batched_read_from", 2^28)
  if (!(is.numeric(from) && length(from) == 1L && !is.na(from) && from >= 0)) {
    stop("option quillet.batched_read_from must be a number of bytes", call. = FALSE)
  }
  from
}

# The routines of the two whole reads of a file's records taken step by
# step: in two passes straight into the final columns of their frame, and
# converted batch by batch, the batches' frames joined at the end.
column_read <- function() {
  list(open = function(path, skip, n_max, options) .Call(quillet_columns_open, path, skip, n_max, options),
       step = function(handle) .Call(quillet_columns_step, handle),
       finish = function(handle) .Call(quillet_columns_finish, handle),
       close = function(handle) .Call(quillet_columns_close, handle))
}
batch_read <- function() {
  list(open = function(path, skip, n_max, options) .Call(quillet_whole_open, path, skip, n_max, options),
       step = function(handle) .Call(quillet_whole_step, handle),
       finish = function(handle) .Call(quillet_whole_finish, handle),
       close = function(handle) .Call(quillet_whole_close, handle))
}

# The records of the file at `path` read by the routines `read` step by
# step, a bar showing the bytes read for reads of more than one step: a
# list of the result, or NULL when they are to be read another way.
read_steps <- function(read, path, options, skip, n_max, progress) {
  handle <- read$open(path, skip, n_max, options)
  on.exit(read$close(handle))
  total <- if (progress) file.size(path) else NA
  bar <- NULL
  on.exit(if (!is.null(bar)) close(bar), add = TRUE)
  steps <- 0L
  while (!is.null(done <- read$step(handle))) {
    steps <- steps + 1L
    if (steps == 2L) bar <- progress_bar(progress && isTRUE(total > 0), total)
    if (!is.null(bar)) utils::setTxtProgressBar(bar, min(done, total))
  }
  if (!is.null(bar)) utils::setTxtProgressBar(bar, total)
  read$finish(handle)
}

# The records of a file without a handler, converted batch by batch as they
# are parsed and joined at the end, so that memory holds little more than
# the result. When the batches cannot be joined into exactly what converting
# all records at once gives (a column whose kinds differ in ways a copy
# cannot mend), the file is read again that way.
read_whole <- function(path, options, skip, n_max, progress) {
  value <- read_steps(batch_read(), path, options, skip, n_max, progress)
  if (!is.null(value)) return(value[[1L]])
  if (n_max == Inf && skip == 0) return(.Call(quillet_read, path, "records", options))
  records <- .Call(quillet_records_open, path)
  on.exit(.Call(quillet_records_close, records))
  .Call(quillet_records_take, records, skip, n_max, options)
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
