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
