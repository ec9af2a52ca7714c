# Helpers for the writing tests.

# The options list the writing routines take, as to_json() builds it from
# its arguments, but with only the thirteen options every writing routine
# takes (the package's own left out, as other callers of the routines leave
# them); `...` overrides single entries with raw values, or adds them.
raw_options <- function(...) {
  options <- quillet:::writer_options()
  options <- options[setdiff(names(options), quillet:::own_writer_options)]
  overrides <- list(...)
  options[names(overrides)] <- overrides
  options
}

# The routine itself, without the R function's checks and class.
to_json_raw <- function(x, options = raw_options()) {
  .Call(getNativeSymbolInfo("quillet_to_json", "quillet"), x, options)
}

# The record batch routine itself.
stream_batch <- function(x, path = NULL, range = NULL, options = raw_options()) {
  .Call(getNativeSymbolInfo("quillet_stream_batch", "quillet"), x, path, options, range)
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

# A device that takes no bytes, failing every write as a full disk does:
# when running as root, a node of Linux's /dev/full made in `dir`, so that a
# writer that wrongly replaced the device by a file would harm nothing else;
# otherwise /dev/full itself. Skips where there is none.
full_device <- function(dir) {
  skip_if_not(Sys.info()[["sysname"]] == "Linux", "needs Linux's /dev/full")
  skip_if_not(is_device("/dev/full"), "needs /dev/full")
  if (Sys.info()[["effective_user"]] != "root") return("/dev/full")
  node <- file.path(dir, "full")
  made <- system2("mknod", c("-m", "666", shQuote(node), "c", "1", "7"), stdout = FALSE, stderr = FALSE) == 0L
  # A file system mounted without devices refuses to open it.
  usable <- made && !is.null(tryCatch(close(file(node, "wb", raw = TRUE)), error = function(e) NULL,
                                      warning = function(w) NULL))
  skip_if_not(usable, "cannot make a device node")
  node
}

# Whether `path` is a character device.
is_device <- function(path) system2("test", c("-c", shQuote(path))) == 0L

# The writers' temporary files left in `dir`, which a write must not leave.
temporary_files <- function(dir) list.files(dir, pattern = "^[.]quillet-", all.files = TRUE)

# Calls `fun(dir)` with a directory that holds a file system of 64 KiB of
# its own (or of the tmpfs `options` given), mounted for the call. Skips
# where it cannot be mounted: not on Linux, not as root, or not permitted.
with_small_filesystem <- function(fun, options = "size=64k") {
  skip_on_cran()
  skip_if_not(Sys.info()[["sysname"]] == "Linux", "needs Linux's tmpfs")
  skip_if(Sys.info()[["effective_user"]] != "root", "needs root to mount a file system")
  dir <- tempfile("quillet-small-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  mounted <- system2("mount", c("-t", "tmpfs", "-o", options, "tmpfs", shQuote(dir)),
                     stdout = FALSE, stderr = FALSE) == 0L
  skip_if_not(mounted, "cannot mount a file system")
  on.exit(system2("umount", shQuote(dir)), add = TRUE, after = FALSE)
  fun(dir)
}
