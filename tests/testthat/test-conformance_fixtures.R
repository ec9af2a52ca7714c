# Small accept/refuse cases kept as files beside the tests, so that they ship
# with the package and run wherever the tests run, without the shared test
# suites: y_*.json must parse, n_*.json must not. Each goes through the
# validator, the text reader and the file reader, which must agree.

# The value `expr` gives, in a list, or the message of the error it raises.
outcome <- function(expr) {
  tryCatch(list(expr), error = conditionMessage)
}

test_that("every conformance fixture gets the verdict its name gives", {
  dir <- test_path("fixtures", "conformance")
  files <- list.files(dir)
  expect_true(all(grepl("^[yn]_.+[.]json$", files)), info = paste(files, collapse = " "))
  expect_true(any(startsWith(files, "y_")) && any(startsWith(files, "n_")))
  for (file in files) {
    path <- file.path(dir, file)
    valid <- startsWith(file, "y_")
    text <- rawToChar(file_bytes(path))
    Encoding(text) <- "UTF-8"
    expect_identical(validate_json(text), valid, info = file)
    in_memory <- outcome(from_json(text, simplifyVector = FALSE))
    from_file <- outcome(read_json(path))
    if (valid) {
      # A valid text may still hold what R cannot (an escaped zero byte);
      # both readers then fail alike, just not as a syntax error.
      expect_false(identical(without_place(in_memory), "invalid JSON input"), info = file)
      expect_identical(from_file, in_memory, info = file)
    } else {
      # Every refusal says where and why.
      expect_true(has_place(in_memory) && startsWith(in_memory, "invalid JSON input at"),
                  info = paste(file, "read as", deparse(in_memory)))
      expect_true(identical(from_file, "invalid JSON file: the file is empty") ||
                    (has_place(from_file) && startsWith(from_file, "invalid JSON file at")),
                  info = paste(file, "read as", deparse(from_file)))
    }
  }
})
