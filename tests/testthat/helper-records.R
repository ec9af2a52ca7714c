# Expectations shared by the tests of records read through every reader.

# A data frame of the columns given, with compact row names.
frame <- function(...) {
  columns <- list(...)
  structure(columns, row.names = .set_row_names(NROW(columns[[1]])), class = "data.frame")
}

# Expects the records (one JSON text each) to read as `expected` through
# every reader: as an array by from_json() and read_json(), as lines by
# from_ndjson() and read_ndjson(); with `batches`, also as one handler
# batch and joined from batches (forced for a small file).
expect_records <- function(records, expected, ..., batches = FALSE, info = paste(records, collapse = "\n")) {
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  text <- paste0("[", paste(records, collapse = ","), "]")
  expect_identical(from_json(text, ...), expected, info = info)
  writeLines(text, path)
  expect_identical(read_json(path, simplifyVector = TRUE, ...), expected, info = info)
  expect_identical(from_ndjson(records, ...), expected, info = info)
  writeLines(records, path)
  expect_identical(read_ndjson(path, ...), expected, info = info)
  if (!batches) return(invisible())
  taken <- list()
  read_ndjson(path, ..., handler = function(b) taken[[length(taken) + 1L]] <<- b)
  expect_identical(taken, list(expected), info = info)
  old <- options(quillet.batched_read_from = 0)
  on.exit(options(old), add = TRUE)
  expect_identical(read_ndjson(path, progress = FALSE, ...), expected, info = info)
}
