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
  if (is.character(path) && length(path) == 1L && !is.na(path)) {
    path <- path.expand(path)
  }
  .Call(quillet_read_ndjson, path, simplifyVector, simplifyDataFrame,
        simplifyMatrix)
}
