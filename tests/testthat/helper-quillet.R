# Helpers shared by several test files.

# The message of the error `expr` raises, or NA when it raises none.
error_text <- function(expr) {
  tryCatch({
    expr
    NA_character_
  }, error = conditionMessage)
}

# `n` arrays nested in one another around `inner`, "[[...inner...]]".
nested_arrays <- function(n, inner = "") {
  paste0(strrep("[", n), inner, strrep("]", n))
}

# Expects `run()` to give the same value when R collects garbage at every
# allocation as it gives normally: every object made is protected. Returns
# that value, invisibly.
expect_same_under_gctorture <- function(run) {
  expected <- run()
  gctorture(TRUE)
  tortured <- tryCatch(run(), finally = gctorture(FALSE))
  expect_identical(tortured, expected)
  invisible(expected)
}

# The message of a syntax error as the reading functions report it: what
# failed ("invalid JSON input", "invalid JSON file", "invalid JSON in record
# 2"), then where (lines and columns from 1, the byte offset from 0) and why.
syntax_error <- function(what, line, column, byte, reason) {
  sprintf("%s at line %.0f, column %.0f (byte %.0f): %s", what, line, column, byte, reason)
}

# Whether `message` is a syntax error told with its place and reason.
has_place <- function(message) {
  is.character(message) &&
    grepl("^invalid JSON (input|file|in record [0-9]+) at line [0-9]+, column [0-9]+ \\(byte [0-9]+\\): .",
          message)
}

# `message` without the place and reason that follow a syntax error.
without_place <- function(message) {
  sub(" at line [0-9]+, column [0-9]+ \\(byte [0-9]+\\): .*$", "", message)
}
