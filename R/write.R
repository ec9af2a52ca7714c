to_json <- function(x, dataframe = c("rows", "columns", "values"),
                    Date = c("ISO8601", "epoch"),
                    POSIXt = c("string", "ISO8601", "epoch", "mongo"),
                    factor = c("string", "integer"),
                    null = c("list", "null"), na = c("null", "string"),
                    auto_unbox = FALSE, digits = 4, pretty = FALSE,
                    always_decimal = FALSE, rownames = NA, UTC = FALSE,
                    time_format = NULL) {
  options <- writer_options(dataframe, Date, POSIXt, factor, null, na,
                            auto_unbox, digits, pretty, always_decimal,
                            rownames, UTC, time_format)
  json <- .Call(quillet_to_json, x, options)
  class(json) <- "quillet_json"
  json
}

write_json <- function(x, path, ...) {
  options <- writer_options(...)
  if (is.character(path) && length(path) == 1L && !is.na(path)) {
    path <- path.expand(path)
  }
  .Call(quillet_write_json, x, path, options)
  invisible(NULL)
}

print.quillet_json <- function(x, ...) {
  cat(x, "\n", sep = "")
  invisible(x)
}

format.quillet_json <- function(x, ...) as.character(x)

# The options list of the writing routines, built from the arguments of
# to_json() in one place; every argument is checked here or, with the same
# naming of the argument, by the routine. Its defaults are to_json()'s own
# (set below), so that write_json(...) and write_ndjson(...) cannot drift
# from them.
writer_options <- function(dataframe, Date, POSIXt, factor, null, na,
                           auto_unbox, digits, pretty, always_decimal,
                           rownames, UTC, time_format) {
  POSIXt <- choose_one(POSIXt, "POSIXt")
  list(dataframe = choose_one(dataframe, "dataframe"),
       Date = choose_one(Date, "Date"),
       POSIXt = POSIXt,
       factor = choose_one(factor, "factor"),
       null = choose_one(null, "null"),
       na = choose_one(na, "na"),
       auto_unbox = auto_unbox,
       digits = digits_option(digits),
       digits_signif = inherits(digits, "AsIs"),
       indent = indent_option(pretty),
       always_decimal = always_decimal,
       rownames = rownames,
       time_format = date_time_formatter(POSIXt, UTC, time_format))
}
formals(writer_options) <- formals(to_json)[-1]

# The first choice when the argument was left at its default vector, else
# the one value given, which must be among the choices.
choose_one <- function(value, name) {
  choices <- eval(formals(writer_options)[[name]])
  if (identical(value, choices)) return(choices[1L])
  if (!(is.character(value) && length(value) == 1L && value %in% choices)) {
    stop(sprintf("`%s` must be one of %s", name,
                 paste0('"', choices, '"', collapse = ", ")), call. = FALSE)
  }
  value
}

# Decimal places as an integer, NA for the shortest exact text; I(n) asks
# for n significant digits instead.
digits_option <- function(digits) {
  value <- unclass(digits)
  if (is.atomic(value) && length(value) == 1L && is.na(value)) return(NA_integer_)
  if (!(is.numeric(value) && length(value) == 1L && !is.na(value) &&
        value >= 0 && value == trunc(value) && value <= 1e6)) {
    stop("`digits` must be NA, a whole number of 0 or more, or I(n) for n significant digits",
         call. = FALSE)
  }
  as.integer(value)
}

# Spaces per level: TRUE is 2, FALSE compact, a number that many spaces.
indent_option <- function(pretty) {
  if (isTRUE(pretty)) return(2L)
  if (isFALSE(pretty)) return(-1L)
  if (!(is.numeric(pretty) && length(pretty) == 1L && !is.na(pretty) &&
        pretty >= 0 && pretty <= 64 && pretty == trunc(pretty))) {
    stop("`pretty` must be TRUE, FALSE or a number of spaces from 0 to 64",
         call. = FALSE)
  }
  as.integer(pretty)
}

# The function the writer calls once per date-time vector: text for
# "string" and "ISO8601" in the vector's own time zone, as R prints it (or in
# UTC), milliseconds since 1970 for "epoch" and "mongo". `format` is a
# strftime format that replaces the default text layout.
date_time_formatter <- function(POSIXt, UTC, format) {
  if (!(isTRUE(UTC) || isFALSE(UTC))) {
    stop("`UTC` must be TRUE or FALSE", call. = FALSE)
  }
  if (!is.null(format) && !(is.character(format) && length(format) == 1L && !is.na(format))) {
    stop("`time_format` must be NULL or one strftime format string", call. = FALSE)
  }
  if (POSIXt %in% c("epoch", "mongo")) {
    return(function(x) as.numeric(as.POSIXct(x)) * 1000)
  }
  if (is.null(format) && POSIXt == "ISO8601") {
    format <- if (UTC) "%Y-%m-%dT%H:%M:%SZ" else "%Y-%m-%dT%H:%M:%S"
  }
  # Without a format, R's own choice of layout (seconds shown only when
  # some are not zero, and so on).
  layout <- if (is.null(format)) list() else list(format = format)
  zone <- if (UTC) list(tz = "UTC") else list()
  function(x) do.call(base::format, c(list(as.POSIXct(x)), layout, zone))
}

write_ndjson <- function(x, path = NULL, append = FALSE, ..., batch_size = 10000,
                         progress = interactive()) {
  options <- writer_options(...)
  if (!(is.data.frame(x) || (is.list(x) && is.null(attr(x, "names"))))) {
    stop("stream batch must be a data frame or unnamed list of records", call. = FALSE)
  }
  for (flag in c("append", "progress")) {
    value <- get(flag)
    if (!(isTRUE(value) || isFALSE(value))) {
      stop(sprintf("`%s` must be TRUE or FALSE", flag), call. = FALSE)
    }
  }
  if (!(is.numeric(batch_size) && length(batch_size) == 1L && !is.na(batch_size) &&
        batch_size >= 1 && batch_size == trunc(batch_size))) {
    stop("`batch_size` must be a whole number of 1 or more", call. = FALSE)
  }
  if (is.null(path)) {
    return(.Call(quillet_stream_batch, x, NULL, options, NULL))
  }
  if (!(is.character(path) && length(path) == 1L && !is.na(path))) {
    stop("path must be one string", call. = FALSE)
  }
  path <- path.expand(path)
  records <- if (is.data.frame(x)) nrow(x) else length(x)
  starts <- seq(1, by = batch_size, length.out = max(1, ceiling(records / batch_size)))
  if (length(starts) > 1L && is.data.frame(x)) {
    options$time_format <- cached_date_times(options$time_format, x)
  }
  target <- output_target(path, append)
  gzip <- grepl("[.]gz$", path, ignore.case = TRUE)
  bar <- if (progress) utils::txtProgressBar(min = 0, max = records, style = 3)
  member <- NULL
  done <- FALSE
  on.exit({
    if (!is.null(bar)) close(bar)
    if (!is.null(member)) member$discard()
    if (!done) target$abandon()
  })
  # One gzip member per call, which read_ndjson() reads with the others.
  if (gzip) member <- gzip_member(target$file)
  for (from in starts) {
    range <- c(from, min(records, from + batch_size - 1))
    if (gzip) {
      member$add(.Call(quillet_stream_batch, x, NULL, options, range))
    } else {
      .Call(quillet_stream_batch, x, target$file, options, range)
    }
    if (!is.null(bar)) utils::setTxtProgressBar(bar, range[2])
  }
  if (gzip) member$finish()
  target$finish()
  done <- TRUE
  invisible(NULL)
}

# Where the batches of one write go, and how the write is made final or
# undone. A replaced file is written under a temporary name beside it and
# renamed over it at the end; an appended one is cut back to its old length
# (or removed, if it is new) when the write fails. Pipes, terminals and
# devices report a size of 0, as an empty file does, and R cannot tell them
# apart: all of them are written in place, which keeps a device a device
# and loses nothing of an empty file, cut back to empty on failure.
output_target <- function(path, append) {
  info <- file.info(path, extra_cols = FALSE)
  exists <- !is.na(info$isdir)
  # The routine refuses a directory.
  if (exists && info$isdir) {
    return(list(file = path, finish = function() NULL, abandon = function() NULL))
  }
  if (append || (exists && info$size == 0)) {
    size <- if (exists) info$size else NA
    return(list(file = path, finish = function() NULL, abandon = function() cut_back(path, size)))
  }
  # Renaming over a file needs no right to write it; a read-only file stays.
  if (exists && file.access(path, 2L) != 0L) stop("cannot open output file", call. = FALSE)
  # A symbolic link keeps pointing at the new content.
  final <- if (exists) normalizePath(path) else path
  temp <- tempfile(paste0(".", basename(final), "."), tmpdir = dirname(final))
  list(file = temp, abandon = function() unlink(temp), finish = function() {
    if (!file.exists(temp)) file.create(temp)
    if (exists) Sys.chmod(temp, file.mode(final), use_umask = FALSE)
    if (!file.rename(temp, final)) stop("error finishing JSON file", call. = FALSE)
  })
}

# Undoes what a failed write added to the file at `path`, which had `size`
# bytes before (NA: it did not exist). A file that did not grow, such as a
# pipe or a device, is left alone.
cut_back <- function(path, size) {
  if (is.na(size)) return(invisible(unlink(path)))
  if (!isTRUE(file.size(path) > size)) return(invisible(NULL))
  con <- file(path, "r+b")
  on.exit(close(con))
  seek(con, size, rw = "write")
  truncate(con)
}

# One gzip member appended to the file `target`, which is opened at once:
# the texts given to `add` are compressed into a temporary file, which
# `finish` checks and appends to the target. R's gzip file connections
# report no failed write, but one leaves the member without its closing
# length field (gzcon(), which warns, never frees the connection it wraps);
# the copy goes through a plain file connection, which reports a failed
# write or final flush as a warning. Either fails the write with "error
# writing JSON file".
gzip_member <- function(target) {
  output <- tryCatch(file(target, "ab", raw = TRUE), warning = function(w) NULL,
                     error = function(e) NULL)
  if (is.null(output)) stop("cannot open output file", call. = FALSE)
  path <- tempfile(fileext = ".gz")
  member <- gzfile(path, "wb")
  text_bytes <- 0
  # Each connection is forgotten before it is closed, so that a close that
  # fails is not tried again.
  close_member <- function() {
    con <- member
    member <<- NULL
    checked_write(close(con))
  }
  close_output <- function() {
    con <- output
    output <<- NULL
    checked_write(close(con))
  }
  list(
    add = function(text) {
      bytes <- charToRaw(text)
      text_bytes <<- text_bytes + length(bytes)
      writeBin(bytes, member)
    },
    finish = function() {
      close_member()
      # The member ends with its text's length (modulo 2^32): one whose last
      # bytes were not written ends otherwise.
      if (!isTRUE(gzip_member_length(path) == text_bytes %% 2^32)) {
        stop("error writing JSON file", call. = FALSE)
      }
      input <- file(path, "rb")
      on.exit(close(input))
      repeat {
        block <- readBin(input, "raw", 1048576)
        if (!length(block)) break
        checked_write(writeBin(block, output))
      }
      close_output()
    },
    discard = function() {
      if (!is.null(member)) try(close_member(), silent = TRUE)
      if (!is.null(output)) try(close_output(), silent = TRUE)
      unlink(path)
    })
}

# The text length a gzip member states in its last four bytes (little
# endian), or NA when the file is too short to hold a member.
gzip_member_length <- function(path) {
  size <- file.size(path)
  if (!isTRUE(size >= 18)) return(NA)
  con <- file(path, "rb")
  on.exit(close(con))
  seek(con, size - 4)
  sum(as.integer(readBin(con, "raw", 4)) * 256^(0:3))
}

# Runs `expr`, which writes through a connection, turning any warning or
# error of it (a failed write or flush) into the writer's error. Warnings
# are noted and let pass, since close() warns before it frees the
# connection.
checked_write <- function(expr) {
  failed <- FALSE
  note <- function(condition) failed <<- TRUE
  tryCatch(withCallingHandlers(expr, warning = function(w) {
    note(w)
    invokeRestart("muffleWarning")
  }), error = note)
  if (failed) stop("error writing JSON file", call. = FALSE)
}

# Every batch checks the whole data frame, date-time columns included, and
# would convert those each time; their text is made once here instead.
cached_date_times <- function(formatter, x) {
  columns <- Filter(function(column) inherits(column, "POSIXt"), unclass(x))
  if (!length(columns)) return(formatter)
  converted <- lapply(columns, formatter)
  function(value) {
    for (k in seq_along(columns)) {
      if (identical(value, columns[[k]])) return(converted[[k]])
    }
    formatter(value)
  }
}
