# Checks of the R functions' own arguments, made before any routine is
# called so that an error names the argument the user gave.

# One whole number of `least` or more (Inf too when `infinite`).
check_count <- function(x, name, least = 0, infinite = FALSE) {
  ok <- is.numeric(x) && length(x) == 1L && !is.na(x) && x >= least &&
    ((is.finite(x) && x == trunc(x)) || (infinite && x == Inf))
  if (!ok) {
    stop(sprintf("`%s` must be a whole number of %d or more%s", name, least,
                 if (infinite) ", or Inf" else ""), call. = FALSE)
  }
  invisible(x)
}

# A flag argument: TRUE or FALSE.
check_flag <- function(value, name) {
  if (!(isTRUE(value) || isFALSE(value))) {
    stop(sprintf("`%s` must be TRUE or FALSE", name), call. = FALSE)
  }
}
