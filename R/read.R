from_json <- function(txt, simplifyVector = TRUE,
                      simplifyDataFrame = simplifyVector,
                      simplifyMatrix = simplifyVector) {
  .Call(quillet_from_json, json_text(txt), simplifyVector,
        simplifyDataFrame, simplifyMatrix)
}

read_json <- function(path, simplifyVector = FALSE,
                      simplifyDataFrame = simplifyVector,
                      simplifyMatrix = simplifyVector) {
  if (is.character(path) && length(path) == 1L && !is.na(path)) {
    path <- path.expand(path)
  }
  tryCatch(
    .Call(quillet_read_json, path, simplifyVector, simplifyDataFrame,
          simplifyMatrix),
    error = function(e) {
      read_json_again(e, path, simplifyVector, simplifyDataFrame, simplifyMatrix)
    })
}

# After the file routine failed with `e`: the messages of a file that cannot
# be opened or is empty say why, and a file the window refused is read whole
# through the text parser, since a single token (a long string, say) may
# exceed the window. A file that is invalid after all fails as it did.
read_json_again <- function(e, path, simplifyVector, simplifyDataFrame,
                            simplifyMatrix) {
  fail <- function(message) stop(simpleError(message, conditionCall(e)))
  switch(conditionMessage(e),
    "cannot open JSON file" = {
      if (!file.exists(path)) fail("cannot open JSON file: no such file")
      if (file.access(path, 4L) != 0L) fail("cannot open JSON file: permission denied")
      stop(e)
    },
    "invalid JSON file or token exceeds the input window" = {
      if (dir.exists(path)) fail("cannot open JSON file: is a directory")
      size <- file.size(path)
      if (identical(size, 0)) fail("invalid JSON file: the file is empty")
      # Beyond R's string limit the text cannot be held whole; a zero byte
      # has no place in JSON text.
      if (is.na(size) || size > .Machine$integer.max) stop(e)
      bytes <- readBin(path, "raw", size)
      if (length(bytes) != size || any(bytes == as.raw(0L))) stop(e)
      text <- rawToChar(bytes)
      rm(bytes)
      Encoding(text) <- "UTF-8"
      tryCatch(
        .Call(quillet_from_json, text, simplifyVector, simplifyDataFrame,
              simplifyMatrix),
        error = function(text_error) {
          if (identical(conditionMessage(text_error), "invalid JSON input")) stop(e)
          fail(conditionMessage(text_error))
        })
    },
    stop(e))
}

from_ndjson <- function(lines, simplifyVector = TRUE,
                        simplifyDataFrame = simplifyVector,
                        simplifyMatrix = simplifyVector) {
  .Call(quillet_from_ndjson, lines, simplifyVector, simplifyDataFrame,
        simplifyMatrix)
}

read_ndjson <- function(path, simplifyVector = TRUE,
                        simplifyDataFrame = simplifyVector,
                        simplifyMatrix = simplifyVector) {
  lines <- read_lines(path)
  from_ndjson(lines, simplifyVector, simplifyDataFrame, simplifyMatrix)
}

# The lines of a plain or gzip-compressed file, marked UTF-8. Reading the
# file whole and splitting it once is several times faster than readLines on
# a connection; texts beyond R's string limit are read line by line instead.
read_lines <- function(path) {
  if (!(is.character(path) && length(path) == 1L && !is.na(path))) {
    stop("path must be one string", call. = FALSE)
  }
  path <- path.expand(path)
  if (!file.exists(path)) stop("cannot open file '", path, "'", call. = FALSE)
  bytes <- readBin(path, "raw", file.size(path))
  if (length(bytes) >= 2L && bytes[1L] == as.raw(0x1f) && bytes[2L] == as.raw(0x8b)) {
    bytes <- gunzip_file(path)
  }
  if (length(bytes) > .Machine$integer.max) {
    con <- gzfile(path, open = "rb")
    on.exit(close(con))
    return(readLines(con, warn = FALSE, encoding = "UTF-8"))
  }
  text <- rawToChar(bytes)
  if (validUTF8(text)) {
    Encoding(text) <- "UTF-8"
    return(strsplit(text, "\n", fixed = TRUE)[[1L]])
  }
  # Split as bytes: malformed UTF-8 must reach the parser, which names its
  # record, rather than make strsplit give up on the whole text. Marking
  # every line costs a second pass, so only such files pay it.
  lines <- strsplit(text, "\n", fixed = TRUE, useBytes = TRUE)[[1L]]
  Encoding(lines) <- "UTF-8"
  lines
}

# The decompressed bytes of a gzip file, every member of it: appended
# batches leave one member each, and memDecompress() stops after the first.
gunzip_file <- function(path) {
  con <- gzfile(path, open = "rb")
  on.exit(close(con))
  chunks <- list()
  repeat {
    chunk <- readBin(con, "raw", 16777216L)
    if (length(chunk) == 0L) break
    chunks[[length(chunks) + 1L]] <- chunk
  }
  if (length(chunks) == 0L) raw(0) else unlist(chunks, use.names = FALSE)
}
