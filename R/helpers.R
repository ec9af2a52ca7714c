# Helpers known from jsonlite: unbox() marks a value to be written as a
# scalar, flatten() splices a data frame's data frame columns into it.

unbox <- function(x) {
  if (is.null(x) || inherits(x, "scalar")) return(x)
  if (is.data.frame(x)) {
    if (nrow(x) != 1L) {
      stop(sprintf("`x` must be a data frame of one row to be unboxed, not of %d rows", nrow(x)), call. = FALSE)
    }
  } else if (!((is.atomic(x) || inherits(x, "POSIXlt")) && length(dim(x)) < 2L)) {
    stop("`x` must be an atomic vector of length one or a data frame of one row to be unboxed", call. = FALSE)
  } else if (length(x) != 1L) {
    stop(sprintf("`x` must be of length one to be unboxed, not %d", length(x)), call. = FALSE)
  }
  # The class jsonlite's unbox() gives, which both packages' writers honour.
  class(x) <- c("scalar", class(x))
  x
}

flatten <- function(x, recursive = TRUE) {
  if (!is.data.frame(x)) stop("`x` must be a data frame", call. = FALSE)
  check_flag(recursive, "recursive")
  if (!any(vapply(x, is.data.frame, NA))) return(x)
  columns <- spliced_columns(x, recursive)
  # As the readers' flatten = TRUE does: a key holding a dot can make a
  # name twice ("a.b" beside "a" of "b").
  names(columns) <- make.unique(names(columns), sep = ".")
  structure(columns, row.names = attr(x, "row.names"), class = "data.frame")
}

# The columns of the data frame `x` as a list, each data frame column
# replaced by its own columns (recursively, when asked) named
# "parent.child", in the place of their parent.
spliced_columns <- function(x, recursive) {
  parts <- lapply(seq_along(x), function(j) {
    column <- x[[j]]
    if (!is.data.frame(column)) return(structure(list(column), names = names(x)[j]))
    inner <- if (recursive) spliced_columns(column, TRUE) else as.list(column)
    # A frame of no columns leaves nothing, not a column named "parent.".
    names(inner) <- paste(names(x)[j], names(inner), sep = ".", recycle0 = TRUE)
    inner
  })
  do.call(c, c(list(list()), parts))  # a list, also of no columns
}
