# Record batches: the routine and write_ndjson().

test_that("record ranges select records by number, truncated toward zero", {
  records <- list(1L, "b", list(c = TRUE))
  lines <- c("[1]\n", "[\"b\"]\n", "{\"c\":[true]}\n")
  cases <- list(list(NULL, 1:3), list(c(1, 0), integer(0)), list(c(3, 2), integer(0)),
                list(c(2, 5), 2:3), list(c(4, 9), integer(0)), list(c(1, Inf), 1:3),
                list(c(1.9, 2.9), 1:2), list(c(Inf, Inf), integer(0)), list(c(2, 1e300), 2:3))
  for (case in cases) {
    expected <- paste(lines[case[[2]]], collapse = "")
    expect_identical(stream_batch(records, range = case[[1]]), expected, info = deparse(case[[1]]))
  }
  frame <- data.frame(a = 1:3)
  expect_identical(stream_batch(frame, range = c(2, 3)), "{\"a\":2}\n{\"a\":3}\n")
  for (bad in list(c(0, 3), c(NaN, 3), c(1, NaN), c(1, -1), c(1L, 3L), 1, c(1, 2, 3), "1")) {
    expect_identical(error_text(stream_batch(records, range = bad)), "invalid record range")
  }
  expect_identical(stream_batch(list()), "")
  expect_identical(Encoding(stream_batch(list("\u00e9"))), "UTF-8")
})

test_that("a batch is a data frame or an unnamed list, one line per record", {
  expect_identical(error_text(stream_batch(list(a = 1))),
                   "stream batch must be a data frame or unnamed list of records")
  expect_identical(error_text(stream_batch(setNames(list(1, 2), c("", "")))),
                   "stream batch must be a data frame or unnamed list of records")
  expect_identical(error_text(stream_batch(1:3)), "stream batch must be a data frame or unnamed list of records")
  df <- data.frame(a = c(1, NA), b = c("x", NA))
  expect_identical(stream_batch(df), "{\"a\":1,\"b\":\"x\"}\n{}\n")
  expect_identical(stream_batch(df, options = raw_options(dataframe = "values")), "[1,\"x\"]\n[null,null]\n")
  expect_identical(stream_batch(df, options = raw_options(indent = 2L)),
                   "{\n  \"a\": 1,\n  \"b\": \"x\"\n}\n{}\n")
  expect_identical(stream_batch(list(NULL, data.frame(a = 1)), options = raw_options(null = "null")),
                   "null\n[{\"a\":1}]\n")
  # The whole frame is checked, whatever the range.
  bad <- data.frame(a = 1:2)
  bad$b <- list(1, 2)
  attr(bad$b, "dim") <- 2L
  expect_identical(error_text(stream_batch(bad, range = c(1, 1))),
                   "data frame columns with dimensions must be atomic matrices")
})

test_that("batches append to a file, and a failed batch leaves it as it was", {
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  stream_batch(list(1, 2), path)
  stream_batch(data.frame(a = 3:4), path)
  expect_identical(file_bytes(path), charToRaw("[1]\n[2]\n{\"a\":3}\n{\"a\":4}\n"))
  before <- file_bytes(path)
  # Far more than the 64 KiB handed to the file at a time, then a failure.
  failing <- c(as.list(seq_len(30000)), list(sum))
  expect_identical(error_text(stream_batch(failing, path)), "unsupported R type")
  expect_identical(file_bytes(path), before)
  expect_identical(error_text(stream_batch(list(a = 1), path)),
                   "stream batch must be a data frame or unnamed list of records")
  expect_identical(file_bytes(path), before)
  fresh <- tempfile(fileext = ".ndjson")
  expect_identical(error_text(stream_batch(failing, fresh)), "unsupported R type")
  expect_false(file.exists(fresh))
  expect_identical(error_text(stream_batch(list(1), file.path(fresh, "x"))), "cannot open output file")
  expect_identical(error_text(stream_batch(list(1), NA_character_)), "path must be one string")
  # Options and the range come before the path.
  expect_identical(error_text(stream_batch(list(1), NA_character_, range = 1)), "invalid record range")
})

test_that("write_ndjson writes records in batches, plain or gzip, replacing or appending", {
  df <- data.frame(i = 1:25, d = rep(c(0.5, NA, -2, 3, 1e-3), 5), s = rep(c("x", "\u00e9", NA, "q", "r"), 5),
                   l = rep(c(TRUE, FALSE, NA, TRUE, FALSE), 5))
  text <- write_ndjson(df)
  expect_identical(text, as.character(stream_batch(df, options = quillet:::writer_options())))
  expect_identical(from_ndjson(strsplit(text, "\n")[[1]]), df)
  for (ext in c(".ndjson", ".ndjson.gz")) {
    path <- tempfile(fileext = ext)
    writeLines("old", path)
    write_ndjson(df, path, batch_size = 7)
    expect_identical(read_ndjson(path), df, info = ext)
    write_ndjson(df[1:3, ], path, append = TRUE, batch_size = 2)
    both <- rbind(df, df[1:3, ])
    rownames(both) <- NULL
    expect_identical(read_ndjson(path), both, info = ext)
    # A failure in a later batch undoes the whole call.
    before <- file_bytes(path)
    bad <- df
    bad$c <- c(as.list(1:24), list(sum))
    for (append in c(TRUE, FALSE)) {
      expect_identical(error_text(write_ndjson(bad, path, append = append, batch_size = 5)),
                       "unsupported R type: builtin (a function) at x$c[[25]]", info = ext)
      expect_identical(file_bytes(path), before, info = ext)
    }
    expect_identical(list.files(dirname(path), pattern = basename(path), all.files = TRUE),
                     basename(path))
    expect_identical(temporary_files(dirname(path)), character(0))
    unlink(path)
  }
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  write_ndjson(list(1, "a", list(b = NULL)), path, auto_unbox = TRUE, null = "null")
  expect_identical(readLines(path), c("1", "\"a\"", "{\"b\":null}"))
  expect_identical(write_ndjson(list()), "")
  expect_error(write_ndjson(list(a = 1)), "`x` must be a data frame or an unnamed list of records")
  expect_error(write_ndjson(df, path, batch_size = 0), "`batch_size` must be a whole number of 1 or more")
  expect_error(write_ndjson(df, path, append = NA), "`append` must be TRUE or FALSE")
})

test_that("date-time columns come out the same whatever the batch size", {
  times <- as.POSIXct("2024-02-29 12:00:00", tz = "UTC") + 3600 * (0:9)
  df <- data.frame(t = times, n = 1:10)
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  for (style in c("string", "mongo")) {
    write_ndjson(df, path, batch_size = 3, POSIXt = style, UTC = TRUE)
    expect_identical(paste0(paste(readLines(path), collapse = "\n"), "\n"),
                     write_ndjson(df, POSIXt = style, UTC = TRUE))
  }
})

# The temporary gzip files of this process, which a write must not leave.
temporary_gzip <- function() list.files(tempdir(), pattern = "[.]gz$")

test_that("records for a device that takes no bytes fail, plain or gzip, and it stays a device", {
  dir <- tempfile("quillet-dir-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  full <- full_device(dir)
  gzip <- file.path(dir, "full.ndjson.gz")
  file.symlink(full, gzip)
  temporary <- temporary_gzip()
  # Records that wait in the buffer until the end, and records far longer.
  for (x in list(data.frame(i = 1:3), data.frame(s = rep(strrep("y", 100), 3000)))) {
    expect_identical(error_text(stream_batch(x, full)), "error writing JSON file")
    for (path in c(full, gzip)) {
      for (append in c(FALSE, TRUE)) {
        expect_identical(error_text(write_ndjson(x, path, append = append, batch_size = 1000)),
                         "error writing JSON file", info = paste(path, append))
      }
    }
  }
  expect_true(is_device(full))
  expect_identical(Sys.readlink(gzip), full)
  expect_identical(setdiff(list.files(dir, all.files = TRUE, no.. = TRUE), c("full", "full.ndjson.gz")),
                   character(0))
  expect_identical(temporary_files(dirname(full)), character(0))
  expect_identical(temporary_gzip(), temporary)
})

test_that("records for a file system that fills up fail, and the file stays as it was", {
  with_small_filesystem(function(dir) {
    set.seed(20261221)
    # Random letters, which gzip cannot make small enough either.
    df <- data.frame(s = replicate(3000, paste(sample(letters, 60, TRUE), collapse = "")))
    temporary <- temporary_gzip()
    for (name in c("out.ndjson", "out.ndjson.gz")) {
      path <- file.path(dir, name)
      write_ndjson(df[1:10, , drop = FALSE], path)
      before <- file_bytes(path)
      for (append in c(FALSE, TRUE)) {
        expect_identical(error_text(write_ndjson(df, path, append = append, batch_size = 1000)),
                         "error writing JSON file", info = paste(name, append))
        expect_identical(file_bytes(path), before, info = paste(name, append))
        expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), name, info = paste(name, append))
      }
      expect_identical(read_ndjson(path), df[1:10, , drop = FALSE], info = name)
      unlink(path)
    }
    path <- file.path(dir, "batch.ndjson")
    stream_batch(list(1), path)
    expect_identical(error_text(stream_batch(df, path)), "error writing JSON file")
    expect_identical(readLines(path), "[1]")
    expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "batch.ndjson")
    expect_identical(temporary_gzip(), temporary)
  })
})

test_that("the progress bar shows only for work of more than one batch", {
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  shown <- function(...) length(capture.output(write_ndjson(data.frame(i = 1:10), path, progress = TRUE, ...)))
  expect_identical(shown(), 0L)
  expect_gt(shown(batch_size = 3), 0L)
  expect_identical(readLines(path), sprintf('{"i":%d}', 1:10))
})
