to_json <- function(x, dataframe = c("rows", "columns", "values"),
                    Date = c("ISO8601", "epoch"),
                    POSIXt = c("string", "ISO8601", "epoch", "mongo"),
                    factor = c("string", "integer"),
                    null = c("list", "null"), na = c("null", "string"),
                    auto_unbox = FALSE, digits = 4, pretty = FALSE,
                    always_decimal = FALSE, rownames = NA, UTC = FALSE,
                    time_format = NULL, json_verbatim = FALSE,
                    escape_slash = FALSE) {
  call <- sys.call()
  json <- with_user_call(call, {
    options <- writer_options(dataframe, Date, POSIXt, factor, null, na,
                              auto_unbox, digits, pretty, always_decimal,
                              rownames, UTC, time_format, json_verbatim,
                              escape_slash)
    .Call(quillet_json_text, x, options)
  })
  class(json) <- "quillet_json"
  json
}

write_json <- function(x, path, ...) {
  call <- sys.call()
  with_user_call(call, {
    options <- writer_options(...)
    write_output(path, append = FALSE,
                 function(output) .Call(quillet_output_value, output, x, options))
  })
  invisible(NULL)
}

# Evaluates `expr`, any error it raises raised again from `call`, the user's
# call to the writing function, as the readers' errors are. A calling
# handler, which costs a small call a third of what tryCatch() costs.
with_user_call <- function(call, expr) {
  withCallingHandlers(expr, error = function(e) stop(simpleError(conditionMessage(e), call)))
}

# Writes to `path` through `write(output)`, which gives the output handle
# its text, and makes the write final; returns what closing the output
# returns (the text, for `path = NULL`). A file name is replaced, or
# appended to, only once the whole text is written, gzip-compressed when it
# ends in ".gz"; a failed write leaves the file as it was. A connection
# takes the text in blocks as it is made, and keeps what it took when the
# write fails: one given closed is opened for the write, in binary mode
# ("wb", or "ab" to append), and closed after it; one given open is written
# where it stands, left open and flushed.
write_output <- function(path, append, write) {
  if (inherits(path, "connection")) {
    connection <- connection_output(path, append)
    on.exit(if (connection$opened) close(path) else flush(path))
    output <- connection$handle
  } else if (is.null(path)) {
    output <- .Call(quillet_output_open, NULL, FALSE, FALSE)
  } else {
    if (!(is.character(path) && length(path) == 1L && !is.na(path))) {
      stop("`path` must be one file name or a connection", call. = FALSE)
    }
    path <- expand_path(path)
    gzip <- grepl("[.]gz$", path, ignore.case = TRUE)
    output <- .Call(quillet_output_open, path, append, gzip)
  }
  # Closing without commit undoes an unfinished file write (a no-op once
  # committed); it runs before a connection opened here is closed.
  on.exit(.Call(quillet_output_close, output, FALSE), add = TRUE, after = FALSE)
  write(output)
  .Call(quillet_output_close, output, TRUE)
}

# The output handle of the connection `con`, opened when closed, and
# whether it was.
connection_output <- function(con, append) {
  opened <- !isOpen(con)
  if (opened) {
    open(con, if (append) "ab" else "wb")
  } else if (!isOpen(con, "w")) {
    stop("`path` is a connection not open for writing", call. = FALSE)
  }
  text <- identical(summary(con)$text, "text")
  list(handle = .Call(quillet_output_connection, con, text), opened = opened)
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
# from them. The thirteen options every writing routine takes come first,
# then the package's own (own_writer_options), which a list may lack:
# `classes = "lenient"` lets a class of a package's own through beside one
# the writer knows (c("glue", "character")), as users expect of R's JSON
# writers, and writes bit64's integer64 as integers; a routine given the
# list without it refuses every class it does not know.
writer_options <- function(dataframe, Date, POSIXt, factor, null, na,
                           auto_unbox, digits, pretty, always_decimal,
                           rownames, UTC, time_format, json_verbatim,
                           escape_slash) {
  POSIXt <- choose_one(POSIXt, "POSIXt")
  for (flag in c("json_verbatim", "escape_slash")) {
    value <- get(flag)
    if (!(isTRUE(value) || isFALSE(value))) {
      stop(sprintf("`%s` must be TRUE or FALSE", flag), call. = FALSE)
    }
  }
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
       time_format = date_time_formatter(POSIXt, UTC, time_format),
       classes = "lenient",
       json_verbatim = json_verbatim,
       escape_slash = escape_slash,
       # A data frame without column names is written as arrays of its
       # rows, as jsonlite writes it, rather than refused.
       unnamed_as_values = TRUE,
       # As jsonlite does: `na = "null"` given explicitly writes the missing
       # cells of row objects as nulls, which are otherwise left out (left
       # at its default, `na` is the vector of choices), and a missing mongo
       # date follows `na` as other values do.
       null_cells = identical(na, "null"),
       mongo_follows_na = TRUE)
}

# The names of the options beyond the thirteen of every writing routine.
own_writer_options <- c("classes", "json_verbatim", "escape_slash", "unnamed_as_values",
                        "null_cells", "mongo_follows_na")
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
  call <- sys.call()
  text <- with_user_call(call, {
    options <- writer_options(...)
    if (!(is.data.frame(x) || (is.list(x) && is.null(attr(x, "names"))))) {
      stop("`x` must be a data frame or an unnamed list of records", call. = FALSE)
    }
    check_flag(append, "append")
    check_flag(progress, "progress")
    check_count(batch_size, "batch_size", least = 1)
    # Text in memory is made in one batch: batches would save nothing there.
    if (is.null(path)) batch_size <- Inf
    write_output(path, append, function(output) write_batches(output, x, options, batch_size, progress))
  })
  if (is.null(path)) text else invisible(NULL)
}

# The records of `x` written into `output` in batches of `batch_size`
# (Inf: one batch), with a progress bar when `progress`.
write_batches <- function(output, x, options, batch_size, progress) {
  records <- if (is.data.frame(x)) nrow(x) else length(x)
  starts <- if (records <= batch_size) 1 else seq(1, by = batch_size, length.out = ceiling(records / batch_size))
  if (length(starts) > 1L && is.data.frame(x)) {
    options$time_format <- cached_date_times(options$time_format, x)
  }
  # A bar only for work of more than one batch: a single one is over at once.
  bar <- progress_bar(progress && length(starts) > 1L, records)
  on.exit(if (!is.null(bar)) close(bar))
  for (from in starts) {
    range <- c(from, min(records, from + batch_size - 1))
    .Call(quillet_output_records, output, x, options, range)
    if (!is.null(bar)) utils::setTxtProgressBar(bar, range[2])
  }
}

# A text progress bar from 0 to `max` when `show`, else NULL; the caller
# closes it on exit, an error's included.
progress_bar <- function(show, max) {
  if (show) utils::txtProgressBar(min = 0, max = max, style = 3)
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
