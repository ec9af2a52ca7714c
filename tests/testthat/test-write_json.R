# Writing JSON files.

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
  expect_identical(error_text(write_json(failing, path)), "unsupported R type")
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
  expect_identical(error_text(write_json(list(1, sum), fresh)), "unsupported R type")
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
  reader <- pipe(paste("cat", shQuote(fifo)), "rb")
  on.exit(close(reader), add = TRUE, after = FALSE)
  write_json(list(a = "b"), fifo, auto_unbox = TRUE)
  expect_identical(readChar(reader, 100, useBytes = TRUE), "{\"a\":\"b\"}")
})

test_that("paths that cannot be written are refused before anything is written", {
  expect_identical(error_text(write_json(1, file.path(tempfile(), "no", "dir.json"))), "cannot open output file")
  expect_identical(error_text(write_json(1, NA_character_)), "path must be one string")
  expect_identical(error_text(write_json(1, c("a", "b"))), "path must be one string")
  expect_identical(error_text(write_json(1, 1)), "path must be one string")
  skip_if(Sys.info()[["effective_user"]] == "root", "root may write anywhere")
  dir <- tempfile("quillet-dir-")
  dir.create(dir)
  on.exit({ Sys.chmod(dir, "0755"); unlink(dir, recursive = TRUE) })
  locked <- file.path(dir, "locked.json")
  writeLines("old", locked)
  Sys.chmod(locked, "0444")
  expect_identical(error_text(write_json(1, locked)), "cannot open output file")
  expect_identical(error_text(write_ndjson(list(1), locked)), "cannot open output file")
  expect_identical(readLines(locked), "old")
  Sys.chmod(dir, "0555")
  expect_identical(error_text(write_json(1, file.path(dir, "x.json"))), "cannot open output file")
})
