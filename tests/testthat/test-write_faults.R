# Every way of writing a file, with each of its file calls made to fail in
# turn: a shim preloaded into a child process fails the nth call of a kind
# (write, pwrite, open, rename, ...) on the test's files, for every n up to
# the count a clean run makes. After each, the file must hold exactly its
# old bytes (the call having failed) or exactly the new ones (the call
# having succeeded, as it may after a failure it can go around, such as a
# temporary file that cannot be made), with no temporary file left.

fault_script <- '
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
dir <- args[3]
dyn.load(args[2])
arm <- function(call = "", nth = 0L, error = "EIO", no_temp = FALSE) {
  invisible(.C("fault_shim_arm", dir, call, as.integer(nth), error, as.integer(no_temp)))
}
disarm <- function() .C("fault_shim_disarm", fired = 0L)$fired == 1L
count <- function(call) .C("fault_shim_count", call, n = 0L)$n

# The calls the writers make on a file, each with the failures it can meet.
# "SHORT" is no failure: the call takes only part of the bytes, as it may;
# "FULL" takes part and fails the next call with ENOSPC, as a disk that
# fills does.
errors <- list(open = c("EIO", "EINTR"), mkostemp = "EIO",
               write = c("EIO", "ENOSPC", "EINTR", "SHORT", "FULL"),
               pwrite = c("EIO", "ENOSPC", "EINTR", "SHORT", "FULL"),
               pread = c("EIO", "EINTR", "SHORT"), fsync = "EIO", fdatasync = "EIO",
               ftruncate = c("EIO", "EINTR"), fallocate = c("ENOSPC", "EIO", "EINTR", "EOPNOTSUPP"),
               rename = c("EIO", "ENOSPC"), fchown = c("EPERM", "EIO"), fchmod = c("EPERM", "EIO"),
               flock = c("EINTR", "ENOLCK"), close = "EIO")
# Failures no write can go around, which the call must report; an
# interrupted or short call is made again, and must succeed.
retried <- c("EINTR", "SHORT")
must_fail <- function(call, error) {
  !error %in% retried && (call %in% c("write", "pwrite", "pread", "ftruncate", "rename") ||
                            (call == "fallocate" && error != "EOPNOTSUPP"))
}

gzip_bytes <- function(lines) {
  path <- tempfile(fileext = ".gz")
  con <- gzfile(path, "wb")
  writeLines(lines, con)
  close(con)
  readBin(path, "raw", file.size(path))
}
records <- lapply(1:3000, function(i) list(id = i, text = strrep("x", 60)))
ndjson <- function(path, append = FALSE) {
  write_ndjson(records, path, append = append, batch_size = 1000, auto_unbox = TRUE)
}
scenarios <- list(
  list(id = "write_json", file = "a.json", old = charToRaw("[\\"old\\"]\\n"),
       write = function(path) write_json(records, path)),
  list(id = "write_json_new", file = "b.json", old = NULL,
       write = function(path) write_json(records, path)),
  list(id = "ndjson_replace", file = "c.ndjson", old = charToRaw("{\\"id\\":0}\\n"), write = ndjson),
  list(id = "ndjson_replace_gzip", file = "d.ndjson.gz", old = gzip_bytes("{\\"id\\":0}"), write = ndjson),
  # The last line lacks its line feed, so that the append reads it.
  list(id = "ndjson_append", file = "e.ndjson", old = charToRaw("{\\"id\\":0}"),
       write = function(path) ndjson(path, append = TRUE)),
  list(id = "ndjson_append_gzip", file = "f.ndjson.gz", old = gzip_bytes("{\\"id\\":0}"),
       write = function(path) ndjson(path, append = TRUE)),
  list(id = "ndjson_append_new", file = "g.ndjson", old = NULL,
       write = function(path) ndjson(path, append = TRUE)),
  # In place, as where the directory takes no new file: a text longer than
  # the old one, and one shorter.
  list(id = "write_json_in_place", file = "h.json", old = charToRaw("[\\"old\\"]"), no_temp = TRUE,
       write = function(path) write_json(records, path)),
  list(id = "ndjson_in_place", file = "i.ndjson", old = charToRaw(strrep("z", 5e5)), no_temp = TRUE,
       write = ndjson))

file_bytes <- function(path) if (file.exists(path)) readBin(path, "raw", file.size(path))
survived <- 0
for (s in scenarios) {
  path <- file.path(dir, s$file)
  no_temp <- isTRUE(s$no_temp)
  reset <- function() {
    unlink(path)
    if (!is.null(s$old)) writeBin(s$old, path)
  }
  reset()
  arm(no_temp = no_temp)
  s$write(path)
  disarm()
  new <- file_bytes(path)
  counts <- vapply(names(errors), count, 0L)
  cat("calls", s$id, sum(counts), "\\n")
  for (call in names(errors)) for (error in errors[[call]]) for (nth in seq_len(counts[[call]])) {
    reset()
    arm(call, nth, error, no_temp)
    failure <- tryCatch({ s$write(path); NA_character_ }, error = conditionMessage)
    fired <- disarm()
    now <- file_bytes(path)
    left <- list.files(dir, pattern = "^[.]quillet-", all.files = TRUE)
    problem <- if (!fired) "the fault was not reached"
      else if (length(left)) "a temporary file was left"
      else if (is.na(failure) && !identical(now, new)) "succeeded, without the new bytes"
      else if (!is.na(failure) && !identical(now, s$old)) paste("failed, without the old bytes:", failure)
      else if (is.na(failure) && must_fail(call, error)) "succeeded, though the failure cannot be gone around"
      else if (!is.na(failure) && error %in% retried) paste("failed on a call to make again:", failure)
    if (is.null(problem)) survived <- survived + 1
    else cat("bad", s$id, call, error, nth, problem, "\\n")
    unlink(file.path(dir, left))
  }
}
cat("survived", survived, "\\n")
'

test_that("every write path leaves the old bytes or the new ones when any of its file calls fails", {
  skip_on_cran()
  skip_if_not(Sys.info()[["sysname"]] == "Linux", "needs Linux's LD_PRELOAD and /proc/self/fd")
  skip_if(nzchar(Sys.getenv("QUILLET_SANITIZED")), "the sanitizers' runtimes stand in front of the same calls")
  skip_if(any(Sys.which(c("bash", "env", "cc")) == ""), "needs bash, env and a C compiler")
  work <- tempfile("quillet-faults-")
  dir.create(file.path(work, "files"), recursive = TRUE)
  on.exit(unlink(work, recursive = TRUE))
  shim <- file.path(work, "shim.so")
  built <- system2("cc", c("-shared", "-fPIC", "-O1", "-o", shQuote(shim),
                           shQuote(test_path("fault_shim", "shim.c")), "-ldl"),
                   stdout = FALSE, stderr = FALSE) == 0L
  skip_if_not(built, "cannot build the fault shim")
  script <- file.path(work, "faults.R")
  writeLines(fault_script, script)
  dir <- normalizePath(file.path(work, "files"))
  lines <- run_child(script, c(dirname(find.package("quillet")), shim, dir),
                     env = paste0("LD_PRELOAD=", shim))
  info <- paste(lines, collapse = "\n")
  expect_identical(grep("^bad ", lines, value = TRUE), character(0), info = info)
  # The shim saw every path's calls: a shim that counted nothing would let
  # every path through untested.
  for (id in c("write_json", "write_json_new", "ndjson_replace", "ndjson_replace_gzip", "ndjson_append",
               "ndjson_append_gzip", "ndjson_append_new", "write_json_in_place", "ndjson_in_place")) {
    expect_gt(as.numeric(child_value(lines, paste("calls", id))), 0, label = id)
  }
  expect_false(is.na(child_value(lines, "survived")), info = info)
})
