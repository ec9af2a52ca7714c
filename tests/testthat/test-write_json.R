# Writing JSON files.

# Tries every writer on a read-only file and in a read-only directory,
# printing each message, and whether the file and directory kept their
# content; run as a user without root's rights.
locked_paths_script <- '
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
said <- function(key, expr) {
  cat(key, tryCatch({ expr; "no error" }, error = conditionMessage), "\\n")
}
dir <- tempfile("quillet-dir-")
dir.create(dir)
locked <- file.path(dir, "locked.json")
locked_gzip <- file.path(dir, "locked.ndjson.gz")
writeLines("old", locked)
write_ndjson(list(1), locked_gzip)
before <- lapply(c(locked, locked_gzip), readBin, "raw", 1000)
Sys.chmod(c(locked, locked_gzip), "0444")
said("json_locked", write_json(1, locked))
said("ndjson_locked", write_ndjson(list(1), locked))
said("ndjson_locked_append", write_ndjson(list(1), locked, append = TRUE))
said("gzip_locked", write_ndjson(list(1), locked_gzip))
said("gzip_locked_append", write_ndjson(list(1), locked_gzip, append = TRUE))
Sys.chmod(dir, "0555")
said("json_in_dir", write_json(1, file.path(dir, "x.json")))
said("ndjson_in_dir", write_ndjson(list(1), file.path(dir, "x.ndjson")))
said("gzip_in_dir", write_ndjson(list(1), file.path(dir, "x.ndjson.gz")))
said("gzip_in_dir_append", write_ndjson(list(1), file.path(dir, "x.ndjson.gz"), append = TRUE))
kept <- identical(lapply(c(locked, locked_gzip), readBin, "raw", 1000), before) &&
  identical(sort(list.files(dir)), c("locked.json", "locked.ndjson.gz"))
cat("kept", kept, "\\n")
Sys.chmod(dir, "0755")
unlink(dir, recursive = TRUE)
'

test_that("the file holds the text, with a final line feed only when indented", {
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  value <- list(a = 1:2, b = "\u00e9")
  for (pretty in list(FALSE, TRUE, 0)) {
    write_json(value, path, pretty = pretty)
    expected <- as.character(to_json(value, pretty = pretty))
    if (!isFALSE(pretty)) expected <- paste0(expected, "\n")
    expect_identical(file_bytes(path), charToRaw(enc2utf8(expected)), info = pretty)
  }
  expect_null(write_json(1, path))
  expect_invisible(write_json(1, path))
  expect_identical(read_json(path), list(1L))
})

test_that("an existing file is replaced only by a complete text", {
  dir <- tempfile("quillet-dir-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  path <- file.path(dir, "out.json")
  writeLines("old content", path)
  Sys.chmod(path, "0640")
  old <- file_bytes(path)
  # Well over the 64 KiB the writer hands to the file at a time, then a
  # value it cannot write.
  failing <- list(strrep("x", 200000), 1:100000, complex(1))
  expect_identical(error_text(write_json(failing, path)), "unsupported R type: complex at x[[3]]")
  expect_identical(file_bytes(path), old)
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "out.json")
  expect_identical(error_text(write_json(1, path, digits = "x")),
                   "`digits` must be NA, a whole number of 0 or more, or I(n) for n significant digits")
  expect_identical(error_text(.Call(getNativeSymbolInfo("quillet_write_json", "quillet"), 1, path,
                                    raw_options(null = 1))), "invalid JSON option: null")
  expect_identical(file_bytes(path), old)

  write_json(list(1, "a"), path)
  expect_identical(readLines(path, warn = FALSE), "[[1],[\"a\"]]")
  expect_identical(as.character(file.info(path)$mode), "640")
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "out.json")

  # A failure on a new path creates nothing.
  fresh <- file.path(dir, "new.json")
  expect_identical(error_text(write_json(list(1, sum), fresh)), "unsupported R type: builtin (a function) at x[[2]]")
  expect_false(file.exists(fresh))
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "out.json")
})

test_that("a symbolic link is followed, and special files are written in place", {
  skip_on_os("windows")
  dir <- tempfile("quillet-dir-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  target <- file.path(dir, "target.json")
  link <- file.path(dir, "link.json")
  writeLines("old", target)
  file.symlink(target, link)
  write_json(1:3, link)
  expect_identical(Sys.readlink(link), target)
  expect_identical(readLines(target, warn = FALSE), "[1,2,3]")

  skip_if(Sys.which("mkfifo") == "", "needs mkfifo")
  fifo <- file.path(dir, "pipe")
  system2("mkfifo", fifo)
  # Opened before the write, without waiting for a writer: a pipe is
  # written only while a process reads it.
  reader <- fifo(fifo, "rb", blocking = FALSE)
  on.exit(close(reader), add = TRUE, after = FALSE)
  write_json(list(a = "b"), fifo, auto_unbox = TRUE)
  expect_identical(readChar(reader, 100, useBytes = TRUE), "{\"a\":\"b\"}")
})

test_that("paths that cannot be written are refused before anything is written", {
  # The R functions name the path and the system's reason; the routines
  # of the fixed set say only what failed.
  missing_dir <- file.path(tempfile(), "no", "dir.json")
  expect_identical(error_text(write_json(1, missing_dir)),
                   sprintf('cannot open output file "%s": No such file or directory', missing_dir))
  expect_identical(error_text(.Call(getNativeSymbolInfo("quillet_write_json", "quillet"), 1, missing_dir,
                                    raw_options())), "cannot open output file")
  for (path in list(NA_character_, c("a", "b"), 1)) {
    expect_identical(error_text(write_json(1, path)), "`path` must be one file name or a connection")
  }
  # Run as a user that cannot write everywhere, as root can.
  lines <- run_unprivileged_script(locked_paths_script)
  info <- paste(lines, collapse = "\n")
  for (key in c("json_locked", "ndjson_locked", "ndjson_locked_append", "gzip_locked",
                "gzip_locked_append", "json_in_dir", "ndjson_in_dir", "gzip_in_dir", "gzip_in_dir_append")) {
    expect_match(child_value(lines, key), '^cannot open output file ".*": Permission denied$', info = paste(key, info))
  }
  expect_identical(child_value(lines, "kept"), "TRUE", info = info)
})

test_that("a device that takes no bytes fails the write, and stays a device", {
  dir <- tempfile("quillet-dir-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  full <- full_device(dir)
  # Text that waits in the buffer until the end, and text far longer.
  for (value in list(1, list(strrep("x", 200000)))) {
    for (pretty in c(FALSE, TRUE)) {
      expect_identical(error_text(write_json(value, full, pretty = pretty)), "error writing JSON file")
    }
  }
  expect_true(is_device(full))
  expect_identical(temporary_files(dirname(full)), character(0))
})

test_that("a file system that fills up during the write keeps the old file", {
  with_small_filesystem(function(dir) {
    path <- file.path(dir, "out.json")
    write_json(list(strrep("a", 40000)), path)
    old <- file_bytes(path)
    # The new text is written beside the old one: 30 KB that reach the file
    # only at the end, and 200 KB that fill it on the way.
    for (size in c(30000, 200000)) {
      expect_identical(error_text(write_json(list(strrep("x", size)), path)), "error writing JSON file",
                       info = size)
      expect_identical(file_bytes(path), old, info = size)
      expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "out.json", info = size)
    }
    fresh <- file.path(dir, "new.json")
    expect_identical(error_text(write_json(list(strrep("x", 200000)), fresh)), "error writing JSON file")
    expect_false(file.exists(fresh))
    # What fits is written.
    write_json(list("small"), path)
    expect_identical(read_json(path), list(list("small")))
  })
})
