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
  .Call(quillet_read_json, path, simplifyVector, simplifyDataFrame,
        simplifyMatrix)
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
