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
