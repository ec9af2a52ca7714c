# Helpers for the writing tests.

# The options list the writing routines take, as to_json() builds it from
# its arguments; `...` overrides single entries with raw values.
raw_options <- function(...) {
  options <- quillet:::writer_options()
  overrides <- list(...)
  options[names(overrides)] <- overrides
  options
}

# The routine itself, without the R function's checks and class.
to_json_raw <- function(x, options = raw_options()) {
  .Call(getNativeSymbolInfo("quillet_to_json", "quillet"), x, options)
}

# to_json() as a plain string.
json <- function(x, ...) as.character(to_json(x, ...))

# `x` with a dim attribute of the given extents whatever its length. R keeps
# the two consistent, but unserialize() takes a value as it was written, so
# the dim is edited in x's text serialisation (the last integer vector of
# one element, equal to the length, is the placeholder dim).
forge_dim <- function(x, dim) {
  text <- rawToChar(serialize(structure(x, dim = length(x)), NULL, ascii = TRUE))
  old <- sprintf("13\n1\n%d\n", length(x))
  new <- paste0("13\n", length(dim), "\n", paste(ifelse(is.na(dim), "NA", dim), collapse = "\n"), "\n")
  at <- utils::tail(gregexpr(old, text, fixed = TRUE)[[1]], 1)
  text <- paste0(substr(text, 1, at - 1), new, substr(text, at + nchar(old), nchar(text)))
  unserialize(charToRaw(text))
}
