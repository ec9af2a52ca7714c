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
  if (is.character(path) && length(path) == 1L && !is.na(path)) {
    path <- path.expand(path)
  }
  options <- read_options(simplifyVector, simplifyDataFrame, simplifyMatrix,
                          flatten, bigint_as_char)
  tryCatch(
    .Call(quillet_read, path, "file", options),
    # The handler runs four frames below read_json(), as try()'s does.
    error = function(e) read_json_again(e, path, options, sys.call(-4L)))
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
  .Call(quillet_read, lines, "lines",
        read_options(simplifyVector, simplifyDataFrame, simplifyMatrix,
                     flatten, bigint_as_char))
}

read_ndjson <- function(path, simplifyVector = TRUE,
                        simplifyDataFrame = simplifyVector,
                        simplifyMatrix = simplifyVector, flatten = FALSE,
                        bigint_as_char = FALSE) {
  if (is.character(path) && length(path) == 1L && !is.na(path)) {
    path <- path.expand(path)
  }
  .Call(quillet_read, path, "records",
        read_options(simplifyVector, simplifyDataFrame, simplifyMatrix,
                     flatten, bigint_as_char))
}
