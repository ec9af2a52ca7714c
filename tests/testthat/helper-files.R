# Helpers for the reading tests: shared data sets and temporary files.

# A path inside the shared data folder (`data/` of $QUILLET_SHARED, or of the
# `shared` folder beside the repository when the tests run from
# tests/testthat); skips the test when it is not there.
shared_data <- function(...) {
  roots <- c(Sys.getenv("QUILLET_SHARED"), file.path("..", "..", "..", "shared"))
  for (root in roots[nzchar(roots)]) {
    path <- file.path(root, "data", ...)
    if (file.exists(path)) return(normalizePath(path))
  }
  skip(paste("shared data not available:", file.path(...)))
}

# Writes `content` to a temporary file as bytes (a raw vector as it is, a
# character vector as its UTF-8 bytes, pasted together), returns `fun(path)`
# and deletes the file.
with_file <- function(content, fun, fileext = ".json") {
  path <- tempfile("quillet-", fileext = fileext)
  on.exit(unlink(path))
  if (is.character(content)) content <- charToRaw(enc2utf8(paste(content, collapse = "")))
  writeBin(content, path)
  fun(path)
}

# The bytes of a file.
file_bytes <- function(path) readBin(path, "raw", file.size(path))

# A string made of the given bytes, marked UTF-8 whether or not they are.
utf8_bytes <- function(...) {
  x <- rawToChar(as.raw(c(...)))
  Encoding(x) <- "UTF-8"
  x
}

# The gzip data of `content` (a raw vector, or strings pasted as UTF-8), as
# R's gzip connection writes it: one member, compressed at `level` (0 stores
# the bytes as they are).
gzip_member <- function(content, level = 6) {
  if (is.character(content)) content <- charToRaw(enc2utf8(paste(content, collapse = "")))
  path <- tempfile(fileext = ".gz")
  on.exit(unlink(path))
  con <- gzfile(path, "wb", compression = level)
  writeBin(content, con)
  close(con)
  file_bytes(path)
}
