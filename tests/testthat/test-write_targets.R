# Where the writers write: a file whose name ends in .gz gzip-compressed, by
# write_json() as by write_ndjson(), and R connections of every kind, in
# text or binary mode, given open or closed, in blocks.

records <- data.frame(id = 1:30, name = rep(c("a", NA, "\u00e9"), 10))
records_lines <- strsplit(write_ndjson(records), "\n")[[1]]

test_that("a .gz name is written gzip-compressed by both writers", {
  dir <- tempfile("quillet-gz-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  value <- list(a = 1:3, b = "\u00e9")
  for (name in c("x.json.gz", "x.JSON.GZ")) {
    path <- file.path(dir, name)
    write_json(value, path, pretty = TRUE)
    expect_identical(readBin(path, "raw", 2L), as.raw(c(0x1f, 0x8b)), info = name)
    con <- gzfile(path)
    expect_identical(readLines(con, encoding = "UTF-8"), strsplit(json(value, pretty = TRUE), "\n")[[1]],
                     info = name)
    close(con)
    expect_identical(read_json(path, simplifyVector = TRUE), value, info = name)
  }
  path <- file.path(dir, "plain.json")
  write_json(value, path)
  expect_identical(readLines(path, warn = FALSE, encoding = "UTF-8"), json(value))
  # A failure leaves the file as it was, compressed or not.
  before <- readBin(file.path(dir, "x.json.gz"), "raw", 1e4)
  expect_match(error_text(write_json(list(1, sum), file.path(dir, "x.json.gz"))), "unsupported R type")
  expect_identical(readBin(file.path(dir, "x.json.gz"), "raw", 1e4), before)
  path <- file.path(dir, "r.ndjson.gz")
  write_ndjson(records, path, batch_size = 7)
  expect_identical(readBin(path, "raw", 2L), as.raw(c(0x1f, 0x8b)))
  expect_identical(read_ndjson(path), records)
})

test_that("connections of every kind take the text, open ones left open, closed ones opened and closed", {
  dir <- tempfile("quillet-con-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  path <- file.path(dir, "out")
  bytes_of <- function(file) {
    if (!file.exists(file)) return(raw(0))
    con <- gzfile(file, "rb")  # reads plain files too
    on.exit(close(con))
    readBin(con, "raw", 1e6)
  }
  # Each a connection maker, whether it is given open, and how its text is
  # read back (from the file, or from a text connection's variable).
  kinds <- list(
    file_closed = list(function() file(path), FALSE),
    file_text = list(function() file(path, "w"), TRUE),
    file_binary = list(function() file(path, "wb"), TRUE),
    gzfile_closed = list(function() gzfile(path), FALSE),
    gzcon_open = list(function() gzcon(file(path, "wb")), TRUE),
    pipe_closed = list(function() pipe(paste("cat >", shQuote(path))), FALSE)
  )
  json_text <- as.character(to_json(list(a = 1:3, b = "\u00e9"), pretty = TRUE))
  ndjson_bytes <- charToRaw(enc2utf8(paste0(paste(records_lines, collapse = "\n"), "\n")))
  for (kind in names(kinds)) {
    make <- kinds[[kind]][[1]]
    for (writer in c("json", "ndjson")) {
      unlink(path)
      con <- make()
      if (writer == "json") {
        write_json(list(a = 1:3, b = "\u00e9"), con, pretty = TRUE)
        expected <- charToRaw(enc2utf8(paste0(json_text, "\n")))
      } else {
        write_ndjson(records, con, batch_size = 7)
        expected <- ndjson_bytes
      }
      if (kinds[[kind]][[2]]) {
        expect_true(isOpen(con), info = paste(kind, writer))
        close(con)
      } else {
        # Closed again, and so destroyed, as readLines() leaves one.
        expect_error(isOpen(con), "invalid connection", info = paste(kind, writer))
      }
      expect_identical(bytes_of(path), expected, info = paste(kind, writer))
    }
  }
  # A text connection, read back from its variable.
  lines <- character(0)
  con <- textConnection("lines", "w", local = TRUE)
  write_ndjson(records, con, batch_size = 4)
  write_json(1:2, con)
  close(con)
  expect_identical(lines, c(records_lines, "[1,2]"))
  # stdout(), as stream_out() writes by default.
  expect_identical(capture.output(write_ndjson(records[1:2, ], stdout())), records_lines[1:2])
  # A closed file connection opened to append.
  writeLines("{\"id\":0}", path)
  write_ndjson(records[1:2, ], file(path), append = TRUE)
  expect_identical(readLines(path), c("{\"id\":0}", records_lines[1:2]))
  # jsonlite's stream_out() gives the same lines.
  skip_if_not_installed("jsonlite")
  lines <- character(0)
  con <- textConnection("lines", "w", local = TRUE)
  jsonlite::stream_out(records, con, verbose = FALSE)
  close(con)
  expect_identical(enc2utf8(lines), records_lines)
})

test_that("text far longer than a block reaches a text connection whole, its characters never cut", {
  skip_if_not(isTRUE(l10n_info()[["UTF-8"]]), "needs a UTF-8 session")
  path <- tempfile()
  on.exit(unlink(path))
  # Two-byte characters across many 64 KiB blocks, one byte off the blocks'
  # edges, into a connection that converts them to Latin-1.
  value <- paste0("x", strrep("\u00e9", 200000))
  con <- file(path, "w", encoding = "latin1")
  write_json(value, con)
  close(con)
  expect_identical(readBin(path, "raw", 1e6), iconv(json(value), "UTF-8", "latin1", toRaw = TRUE)[[1]])
  con <- file(path, "w", encoding = "latin1")
  write_ndjson(list(value, value), con)
  close(con)
  expect_identical(readLines(path, encoding = "latin1"), rep(json(value), 2))
})

test_that("connections that cannot take the text fail clearly, and what was written stays", {
  path <- tempfile()
  on.exit(unlink(path))
  writeLines("old", path)
  reading <- file(path, "r")
  expect_identical(error_text(write_json(1, reading)), "`path` is a connection not open for writing")
  expect_true(isOpen(reading))
  close(reading)
  # A failure half-way: the connection keeps the records before it, and one
  # opened for the write is closed.
  # (Records of about 100 bytes: the blocks in flight hold far fewer.)
  failing <- c(as.list(sprintf("%0100d", seq_len(20000))), list(sum))
  con <- file(path)
  expect_identical(error_text(write_ndjson(failing, con, batch_size = 5000)),
                   "unsupported R type: builtin (a function) at x[[20001]]")
  expect_error(isOpen(con), "invalid connection")
  # The last block may end inside a line.
  expect_identical(readLines(path, warn = FALSE)[c(1, 15000)], sprintf('["%0100d"]', c(1, 15000)))
  for (bad in list(NA_character_, 1, c("a", "b"))) {
    expect_identical(error_text(write_ndjson(list(1), bad)), "`path` must be one file name or a connection")
  }
})
