# Helpers for the tests of files changed while they are read.

# The reader of read_while_changing(): reads the file named by its third
# argument with the quillet function named by its fourth and prints what
# came of it, an error's message or the number of strings read and their
# first letters.
changing_read_script <- '
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
writeLines(as.character(Sys.getpid()), paste0(args[2], ".tmp"))
file.rename(paste0(args[2], ".tmp"), args[2])
outcome <- tryCatch({
  read <- get(args[4], envir = asNamespace("quillet"))
  strings <- unlist(read(args[3]))
  paste("read", length(strings), "strings of", paste(unique(substr(strings, 1, 1)), collapse = ""))
}, error = function(e) conditionMessage(e))
cat("outcome", outcome, "\\n")
'

# The kernel's read position in the file descriptor `fd` of the process
# `pid`, NA once it is closed (as it may be since it was found: a reader
# that reads a file twice holds it under a second descriptor for that).
read_position <- function(pid, fd) {
  info <- tryCatch(suppressWarnings(readLines(sprintf("/proc/%d/fdinfo/%s", pid, fd), warn = FALSE)),
                   error = function(e) "")
  as.numeric(sub("^pos:\\s*", "", grep("^pos:", info, value = TRUE)[1]))
}

# The descriptor under which the process `pid` holds `path` open, or NULL.
open_descriptor <- function(pid, path) {
  links <- list.files(sprintf("/proc/%d/fd", pid), full.names = TRUE)
  fd <- basename(links[Sys.readlink(links) == path])
  if (length(fd) == 1L) fd
}

# Reads `path` with the quillet function named `reader` in a child process.
# Once the child has read more than 1 MiB of the file, it is stopped; if it
# has not yet read all of it, `change(path)` is called before it goes on.
# Returns what the child printed, or NULL when it could not be stopped in the
# middle of the file.
read_while_changing <- function(path, change, reader = "read_json") {
  path <- normalizePath(path)
  output <- tempfile()
  on.exit(unlink(output))
  pid <- start_child_script(changing_read_script, c(path, reader), output)
  outcome <- function() child_value(readLines(output, warn = FALSE), "outcome")
  caught <- FALSE
  deadline <- Sys.time() + 60
  while (is.na(outcome()) && Sys.time() < deadline) {
    fd <- open_descriptor(pid, path)
    if (is.null(fd) || !isTRUE(read_position(pid, fd) >= 1048576)) next
    tools::pskill(pid, tools::SIGSTOP)
    state <- function() sub("^.*\\) (.).*$", "\\1", readLines(sprintf("/proc/%d/stat", pid)))
    while (!state() %in% c("T", "t")) Sys.sleep(0.001)
    if (isTRUE(read_position(pid, fd) < file.size(path))) {
      change(path)
      caught <- TRUE
    }
    tools::pskill(pid, tools::SIGCONT)
    break
  }
  while (is.na(outcome()) && Sys.time() < deadline) Sys.sleep(0.01)
  if (is.na(outcome())) {
    tools::pskill(pid, tools::SIGKILL)
    stop("the reading child did not finish")
  }
  if (caught) outcome()
}

# The files of the tests of changes, and how each is changed while it is read:
# `n` strings of 1000 letters in the form that the quillet function named
# `reader` reads (an array for read_json, one record a line for read_ndjson),
# and what the reader prints then.
changing_cases <- function(n, reader) {
  ndjson <- reader == "read_ndjson"
  # The text of `count` strings of `letter`: a whole file, the start of one
  # still being written (`end` FALSE) or the rest of that (`start` FALSE).
  text_of <- function(letter, count = n, start = TRUE, end = TRUE) {
    string <- strrep(letter, 1000)
    if (ndjson) return(charToRaw(strrep(paste0('{"s":"', string, '"}\n'), count)))
    charToRaw(paste0(if (start) "[", paste(rep(paste0('"', string, '"'), count), collapse = ",\n"),
                     if (end) "]\n" else ",\n"))
  }
  whole <- text_of("a")
  changed <- "JSON file changed while it was read"
  in_place <- function(bytes, at = 0) {
    function(path) {
      con <- file(path, "r+b")
      on.exit(close(con))
      seek(con, at, rw = "write")
      writeBin(bytes, con)
    }
  }
  list(
    list(name = "unchanged", content = whole, change = function(path) NULL,
         outcome = sprintf("read %d strings of a", n)),
    list(name = "cut", content = whole, change = function(path) {
      con <- file(path, "r+b")
      on.exit(close(con))
      seek(con, length(whole) %/% 2, rw = "write")
      truncate(con)
    }, outcome = changed),
    # Replaced in place, as most programs write a file: cut to nothing, then
    # written anew, here with content of the same length.
    list(name = "rewritten", content = whole, change = function(path) writeBin(text_of("b"), path),
         outcome = changed),
    list(name = "rewritten in place", content = whole, change = in_place(text_of("c")), outcome = changed),
    # Four bytes, the first letters of the last string: the size stays.
    list(name = "four bytes rewritten", content = whole,
         change = in_place(charToRaw("ffff"), length(whole) - 1003), outcome = changed),
    # A file renamed over it replaces it only for later readers.
    list(name = "replaced", content = whole, change = function(path) {
      other <- paste0(path, ".new")
      writeBin(text_of("e"), other)
      file.rename(other, path)
    }, outcome = sprintf("read %d strings of a", n)),
    # Still being written when the read began; it ends during the read.
    list(name = "extended", content = text_of("a", end = FALSE), change = function(path) {
      con <- file(path, "ab")
      on.exit(close(con))
      writeBin(text_of("d", 1000, start = FALSE), con)
    }, outcome = changed)
  )
}

# Expects the quillet function named `reader` to fail for every file that
# changed while it read it, and to read those that did not.
expect_changes_seen <- function(reader) {
  skip_if_not(file.exists("/proc/self/fdinfo"), "needs /proc/<pid>/fdinfo")
  skip_on_os("windows")
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  for (i in seq_along(changing_cases(1, reader))) {
    # A machine that reads the file before it can be stopped gets it again,
    # twice as long: 40, 80, then 160 MB.
    outcome <- NULL
    for (n in 40000 * c(1, 2, 4)) {
      case <- changing_cases(n, reader)[[i]]
      writeBin(case$content, path)
      outcome <- read_while_changing(path, case$change, reader)
      if (!is.null(outcome)) break
    }
    if (is.null(outcome)) skip("the reader could not be stopped in the middle of the file")
    expect_identical(outcome, case$outcome, info = paste(reader, case$name))
  }
}
