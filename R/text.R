# Joins a character vector of lines (as readLines returns them) into one JSON
# text; anything else is passed on unchanged, for the native check to judge.
json_text <- function(txt) {
  if (inherits(txt, "connection")) return(connection_text(txt))
  if (is.raw(txt)) return(bytes_text(txt))
  if (is.character(txt) && length(txt) > 1L && !anyNA(txt)) {
    paste(txt, collapse = "\n")
  } else {
    txt
  }
}

# JSON bytes as one UTF-8 string; a zero byte, which no JSON text holds and
# no R string can, is refused.
bytes_text <- function(bytes) {
  if (any(bytes == as.raw(0L))) stop("invalid JSON input: the bytes hold a zero byte", call. = FALSE)
  text <- rawToChar(bytes)
  Encoding(text) <- "UTF-8"
  text
}

# The whole text of the connection `con`, read in blocks (opened and
# closed as open_connection() tells); one open in text mode
# (file(path, "r"), textConnection()), which readBin() cannot read, gives
# its lines.
connection_text <- function(con) {
  if (isOpen(con) && identical(summary(con)[["text"]], "text")) {
    return(paste(readLines(con, warn = FALSE), collapse = "\n"))
  }
  if (open_connection(con)) on.exit(close(con))
  blocks <- list()
  repeat {
    block <- readBin(con, "raw", 1048576L)
    if (!length(block)) break
    blocks[[length(blocks) + 1L]] <- block
  }
  bytes_text(if (length(blocks)) unlist(blocks, use.names = FALSE) else raw(0))
}


validate_json <- function(txt) {
  .Call(quillet_validate, json_text(txt))
}

minify_json <- function(txt) {
  .Call(quillet_minify, json_text(txt))
}

prettify_json <- function(txt, indent = 4L) {
  if (is.numeric(indent) && length(indent) == 1L && !is.na(indent) &&
      indent == trunc(indent) && abs(indent) <= .Machine$integer.max) {
    indent <- as.integer(indent)
  }
  .Call(quillet_prettify, json_text(txt), indent)
}
