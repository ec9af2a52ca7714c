# The errors of the reading functions: raised with the call the user wrote,
# naming the argument the user gave, and, for text that is not JSON, saying
# where and why. The native routines only say that the text is invalid, so
# that valid text pays nothing for it; the place is found afterwards, by a
# second pass over the same input (quillet_diagnose).

# Raises an error of class "quillet_error" with `message`, reported as
# coming from `call`.
quillet_stop <- function(message, call) {
  stop(structure(class = c("quillet_error", "error", "condition"),
                 list(message = message, call = call)))
}

# Reads `input` from `source` with the list of switches `options`. A failure
# is reported from `call` (a promise, evaluated only then, in the frame of
# the function that passed it), with the message read_failed() makes.
read_input <- function(input, source, options, call) {
  withCallingHandlers(
    .Call(quillet_read, input, source, options),
    error = function(e) read_failed(e, input, source, options, call))
}

# After the reading routine failed with `e`: the switch the user gave that is
# not TRUE or FALSE, where and why the input is invalid, and why a file
# could not be opened.
read_failed <- function(e, input, source, options, call) {
  if (inherits(e, "quillet_error")) stop(e)
  message <- conditionMessage(e)
  if (endsWith(message, " must be TRUE or FALSE")) check_switches(options, call)
  if (is_syntax_error(message)) {
    message <- diagnosed_message(message, input, source, call)
    if (identical(source, "text")) message <- paste0(message, not_json_hint(input))
  }
  if (identical(message, "cannot open JSON file") && source %in% c("file", "records")) {
    message <- open_failure_message(input)
  }
  quillet_stop(message, call)
}

# Reads the file at `path`; see read_json_again() for what a failure leads
# to. `call` is a promise, as for read_input().
read_json_file <- function(path, options, call) {
  tryCatch(
    .Call(quillet_read, path, "file", options),
    error = function(e) read_json_again(e, path, options, call))
}

# After the file routine failed with `e`: a file that is a directory or
# empty says so, and a file the window refused is read whole through the
# text parser, since a single token (a long string, say) may exceed the
# window. Other failures, and a file that is invalid after all, are
# reported by read_failed(); a valid file too large to read whole is refused
# for its token.
read_json_again <- function(e, path, options, call) {
  fail <- function(message) quillet_stop(message, call)
  if (!identical(conditionMessage(e), "invalid JSON file or token exceeds the input window")) {
    read_failed(e, path, "file", options, call)
  }
  if (dir.exists(path)) fail("cannot open JSON file: is a directory")
  size <- file.size(path)
  if (identical(size, 0)) fail("invalid JSON file: the file is empty")
  # Beyond R's string limit the text cannot be held whole; a zero byte
  # has no place in JSON text.
  if (!is.na(size) && size <= .Machine$integer.max) {
    bytes <- readBin(path, "raw", size)
    if (length(bytes) == size && !any(bytes == as.raw(0L))) {
      text <- rawToChar(bytes)
      rm(bytes)
      Encoding(text) <- "UTF-8"
      return(tryCatch(
        .Call(quillet_read, text, "text", options),
        error = function(text_error) {
          if (!identical(conditionMessage(text_error), "invalid JSON input")) {
            fail(conditionMessage(text_error))
          }
          read_failed(e, path, "file", options, call)
        }))
    }
  }
  message <- diagnosed_message(conditionMessage(e), path, "file", call)
  if (identical(message, conditionMessage(e))) {
    message <- "cannot read JSON file: a token (a string or number) exceeds the input window of 1048576 bytes"
  }
  fail(message)
}

# The logical switches, checked in the order of the arguments, so that the
# first one the user gave wrongly is named (a derived default, such as
# simplifyMatrix = simplifyVector, follows the one it comes from).
check_switches <- function(options, call) {
  for (name in names(options)) {
    x <- options[[name]]
    if (!(is.logical(x) && length(x) == 1L && !is.na(x))) {
      quillet_stop(paste(name, "must be TRUE or FALSE"), call)
    }
  }
}

is_syntax_error <- function(message) {
  message %in% c("invalid JSON input", "invalid JSON file or token exceeds the input window",
                 "invalid JSON file: unexpected content after the document",
                 "invalid JSON file: no document found") ||
    startsWith(message, "invalid JSON in record ")
}

# `message` with the place and the reason of the first error in the input,
# "invalid JSON input at line 3, column 14 (byte 52): expected a value after
# ','": lines and columns from 1, columns in characters, the byte offset
# from 0; records by their number, with the place inside the record for a
# character vector, inside the file for a file. `message` unchanged when the
# second pass finds nothing.
diagnosed_message <- function(message, input, source, call) {
  place <- tryCatch(.Call(quillet_diagnose, input, source), error = function(d) {
    if (identical(conditionMessage(d), "JSON operation interrupted")) quillet_stop(conditionMessage(d), call)
    NULL
  })
  if (is.null(place)) return(message)
  what <- switch(source,
                 text = "invalid JSON input",
                 file = "invalid JSON file",
                 paste("invalid JSON in record", sprintf("%.0f", place$record)))
  sprintf("%s at line %.0f, column %.0f (byte %.0f): %s", what, place$line, place$column,
          place$byte, place$reason)
}

# For a text that is the name of a file or a URL: how to read what it names.
not_json_hint <- function(txt) {
  if (!is.character(txt) || length(txt) != 1L || is.na(txt) || nchar(txt, "bytes") > 4096L ||
      grepl("[\n{}\\[]", txt)) {
    return("")
  }
  if (grepl("^(https?|ftp)://", txt)) {
    return("; to read from a URL, use from_json(readLines(url(...))), or download the file and use read_json()")
  }
  if (file.exists(txt)) return("; the text names a file: read it with read_json()")
  ""
}

# Why the file at `path` could not be opened, where R can tell.
open_failure_message <- function(path) {
  if (!file.exists(path)) return("cannot open JSON file: no such file")
  if (dir.exists(path)) return("cannot open JSON file: is a directory")
  if (file.access(path, 4L) != 0L) return("cannot open JSON file: permission denied")
  "cannot open JSON file"
}
