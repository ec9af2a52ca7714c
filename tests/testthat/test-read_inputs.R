# read_json() and read_ndjson() of inputs that are no plain JSON files:
# directories, compressed files, pipes, devices and files under /proc. Each
# fails saying what it is, or is read as far as it goes.

# The value of `expr`, or its error's message as list(error = ).
outcome_of <- function(expr) tryCatch(expr, error = function(e) list(error = conditionMessage(e)))
failure <- function(message) list(error = message)

# The message for a file compressed in the format `name`, read through R's
# connection `connection`.
compressed <- function(name, connection) {
  failure(sprintf("invalid JSON file: the file is %s-compressed (decompress it first, or read its text through %s())",
                  name, connection))
}

# A file of one record written through the connection `open`.
compressed_file <- function(open) {
  function(dir) {
    path <- file.path(dir, "records")
    con <- open(path, "wb")
    writeLines('{"a":1}', con)
    close(con)
    path
  }
}

test_that("each input that is no plain JSON file fails for its own reason", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  in_dir <- function(name, content = NULL) {
    function(dir) {
      path <- file.path(dir, name)
      if (!is.null(content)) writeBin(content, path)
      path
    }
  }
  # A record line of 300 KB, longer than a chunk, that holds a zero byte.
  zero_line <- c(charToRaw('{"a":1}\n{"b":"'), charToRaw(strrep("x", 150000)), as.raw(0),
                 charToRaw(strrep("x", 150000)), charToRaw('"}\n{"c":1}\n'))
  cases <- list(
    list(name = "directory", path = function(dir) dir,
         json = failure("cannot open JSON file: is a directory"),
         ndjson = failure("cannot open JSON file: is a directory")),
    list(name = "missing", path = in_dir("missing.json"),
         json = failure("cannot open JSON file: no such file"),
         ndjson = failure("cannot open JSON file: no such file")),
    list(name = "empty", path = in_dir("empty.json", raw(0)),
         json = failure("invalid JSON file: the file is empty"), ndjson = NULL),
    list(name = "gzip", path = compressed_file(gzfile),
         json = list(a = 1L), ndjson = data.frame(a = 1L)),
    list(name = "bzip2", path = compressed_file(bzfile),
         json = compressed("bzip2", "bzfile"), ndjson = compressed("bzip2", "bzfile")),
    list(name = "xz", path = compressed_file(xzfile),
         json = compressed("xz", "xzfile"), ndjson = compressed("xz", "xzfile")),
    list(name = "zero byte in a long line", path = in_dir("zero.json", zero_line),
         json = failure(paste("invalid JSON file at line 2, column 1 (byte 8): expected the end of the file",
                              "after the JSON value, found '{'")),
         ndjson = failure(paste("invalid JSON in record 2 at line 2, column 150007 (byte 150014): control",
                                "character (byte 0x00) in a string; escape it")))
  )
  for (case in cases) {
    path <- case$path(dir)
    expect_identical(outcome_of(read_json(path, simplifyVector = TRUE)), case$json, info = case$name)
    expect_identical(outcome_of(read_ndjson(path)), case$ndjson, info = case$name)
  }
})

test_that("files under /proc, whose size is given as 0, are read as far as they go", {
  skip_on_os("windows")
  # A kernel setting answers its first read only.
  setting <- "/proc/sys/kernel/pid_max"
  skip_if_not(file.exists(setting) && file.access(setting, 4L) == 0L, "needs /proc/sys/kernel/pid_max")
  value <- as.integer(readLines(setting))
  expect_identical(read_json(setting), value)
  expect_identical(read_ndjson(setting), value)
  # Text that is no JSON, not an empty file: placed in what the one read held.
  expect_identical(outcome_of(read_json("/proc/self/status")),
                   failure("invalid JSON file at line 1, column 1 (byte 0): expected a JSON value, found 'N'"))
  expect_identical(outcome_of(read_ndjson("/proc/self/status")), failure("invalid JSON in record 1"))
})

test_that("a pipe is read once, as it comes", {
  skip_on_os("windows")
  skip_if(any(Sys.which(c("mkfifo", "cat")) == ""), "needs mkfifo and cat")
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  pipe <- file.path(dir, "pipe")
  skip_if(system2("mkfifo", shQuote(pipe)) != 0L, "cannot make a pipe here")
  # `read` of the pipe while another process writes `content` into it.
  through_pipe <- function(content, read) {
    source <- file.path(dir, "content")
    writeBin(charToRaw(content), source)
    system(sprintf("cat %s > %s &", shQuote(source), shQuote(pipe)))
    on.exit({
      # Lets a writer that is still waiting for a reader go.
      con <- fifo(pipe, "rb", blocking = FALSE)
      close(con)
    })
    outcome_of(read(pipe))
  }
  cases <- list(
    list(content = "[1,2]", read = read_json, outcome = list(1L, 2L)),
    list(content = "", read = read_json, outcome = failure("invalid JSON file: the file is empty")),
    list(content = "x", read = read_json,
         outcome = failure("invalid JSON file at line 1, column 1 (byte 0): expected a JSON value, found 'x'")),
    list(content = '{"a":1}\n{"a":2}\n', read = read_ndjson, outcome = data.frame(a = 1:2)),
    list(content = "", read = read_ndjson, outcome = NULL)
  )
  for (case in cases) {
    expect_identical(through_pipe(case$content, case$read), case$outcome, info = case$content)
  }
})

test_that("a device that never ends fails at its first bytes, within little memory", {
  skip_on_os("windows")
  skip_if_not(file.exists("/dev/zero"), "needs /dev/zero")
  script <- paste0('
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
', child_probe_point, '
said <- function(key, expr) cat(key, tryCatch({ expr; "no error" }, error = conditionMessage), "\\n")
said("json", read_json("/dev/zero"))
said("ndjson", read_ndjson("/dev/zero"))
')
  # Zero bytes without a line feed: a line that, read to its end, would take
  # all the memory there is.
  lines <- run_child_with_headroom(script, 256 * 1024)
  info <- paste(lines, collapse = "\n")
  # A syntax error, not a token too long: a device cannot be read again for
  # its place.
  expect_identical(child_value(lines, "json"), "invalid JSON file", info = info)
  expect_identical(child_value(lines, "ndjson"), "invalid JSON in record 1", info = info)
})

test_that("a gzip file is read as it inflates, and damage to it is told as read_ndjson() tells it", {
  text <- paste0('{"records":[', paste0('{"a":', 1:20000, ',"b":"text"}', collapse = ","), '],"end":true}')
  member <- gzip_member(text)
  stored <- gzip_member(text, level = 0)
  n <- length(member)
  flip <- function(bytes, at) {
    bytes[at] <- xor(bytes[at], as.raw(0x55))
    bytes
  }
  # A byte changed in an early record of stored data makes the text invalid
  # long before the check that fails.
  early <- 10 + 5 + regexpr('{"a":100,', text, fixed = TRUE)[[1]]
  cases <- list(
    list(bytes = member, query = "/end", outcome = TRUE),
    list(bytes = member, query = "/records/19999/a", outcome = 20000L),
    list(bytes = c(member, gzip_member(" ")), query = "/records/0/b", outcome = "text"),
    list(bytes = member[seq_len(n %/% 2)], query = "/end", outcome = failure("gzip data is truncated")),
    list(bytes = member[seq_len(n - 4)], query = NULL, outcome = failure("gzip data is truncated")),
    list(bytes = flip(member, n - 7), query = NULL, outcome = failure("gzip data is corrupt (incorrect data check)")),
    list(bytes = c(member, charToRaw("x\n")), query = "/end",
         outcome = failure("gzip data is corrupt (incorrect header check)")),
    list(bytes = flip(stored, early), query = "/end", outcome = failure("gzip data is corrupt (incorrect data check)")),
    list(bytes = gzip_member('{"a":[1,2]} x'), query = "/a",
         outcome = failure(paste("invalid JSON file at line 1, column 13 (byte 12): expected the end of the file",
                                 "after the JSON value, found 'x'"))))
  for (case in cases) {
    with_file(case$bytes, function(path) {
      expect_identical(outcome_of(read_json(path, query = case$query)), case$outcome, info = deparse(case$outcome))
    })
  }
})

test_that("gzip data through a pipe, a FIFO or /dev/stdin is opened once, and read", {
  skip_on_os("windows")
  skip_on_cran()
  skip_if(any(Sys.which(c("bash", "env", "mkfifo", "timeout")) == ""), "needs bash, env, mkfifo and timeout")
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  script <- file.path(dir, "read.R")
  writeLines(c('args <- commandArgs(TRUE)',
               'library(quillet, lib.loc = args[1])',
               'query <- if (args[3] == "") NULL else args[3]',
               'cat("outcome", tryCatch(deparse(read_json(args[2], query = query)), error = conditionMessage), "\\n")'),
             script)
  lib <- dirname(find.package("quillet"))
  fifo <- file.path(dir, "fifo")
  skip_if(system2("mkfifo", shQuote(fifo)) != 0L, "cannot make a FIFO here")
  # A reader that opened its input a second time would wait for a writer
  # for ever; the timeout turns that into a missing outcome.
  reader <- function(path, query) {
    paste("timeout 60", child_command(script, c(lib, path, query)))
  }
  read_through <- function(how, bytes, query) {
    source <- file.path(dir, "source")
    writeBin(bytes, source)
    command <- switch(how,
      stdin = sprintf("%s < %s", reader("/dev/stdin", query), shQuote(source)),
      pipe = sprintf("cat %s | %s", shQuote(source), reader("/dev/stdin", query)),
      fifo = sprintf("cat %s > %s & %s", shQuote(source), shQuote(fifo), reader(fifo, query)))
    lines <- suppressWarnings(system2("bash", c("-c", shQuote(paste("unset R_TESTS;", command))),
                                      stdout = TRUE, stderr = TRUE))
    child_value(lines, "outcome")
  }
  long <- paste0("[", paste(rep('"some text"', 200000), collapse = ","), ',"end"]')
  cases <- list(
    list(bytes = gzip_member("[1,2,3]"), query = "", outcome = "list(1L, 2L, 3L)"),
    list(bytes = gzip_member("[1,2,3]"), query = "/2", outcome = "3L"),
    list(bytes = charToRaw("[1,2,3]"), query = "", outcome = "list(1L, 2L, 3L)"),
    # More than the window holds once inflated.
    list(bytes = gzip_member(long), query = "/200000", outcome = '"end"'),
    list(bytes = gzip_member("[1,2"), query = "",
         outcome = paste("invalid JSON file at line 1, column 5 (byte 4): expected ',' or ']' after an array",
                         "element, found the end of the file")),
    list(bytes = gzip_member(""), query = "", outcome = "invalid JSON file: the file is empty")
  )
  for (how in c("stdin", "pipe", "fifo")) {
    for (case in cases) {
      expect_identical(read_through(how, case$bytes, case$query), case$outcome,
                       info = paste(how, case$outcome))
    }
  }
})

test_that("connections open in text mode are read through their lines", {
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  records <- c('{"a":1,"b":"x"}', "", '{"a":2,"b":"\u00e9"}', '{"a":3,"b":"z"}')
  writeLines(records, path, useBytes = TRUE)
  text <- c("[1,", '{"k":"\u00e9"},', "3]")
  # Each reader of a text connection gives what it gives for the same text.
  cases <- list(
    list(name = "from_json", read = function(con) from_json(con), expected = from_json(text)),
    list(name = "read_json", read = function(con) read_json(con), expected = from_json(text, simplifyVector = FALSE)),
    list(name = "read_json query", read = function(con) read_json(con, query = "/1/k"), expected = "\u00e9"),
    list(name = "validate_json", read = function(con) validate_json(con), expected = TRUE)
  )
  for (case in cases) {
    con <- textConnection(text)
    expect_identical(case$read(con), case$expected, info = case$name)
    close(con)
  }
  whole <- from_ndjson(records)
  batches <- list()
  ndjson_cases <- list(
    list(name = "all", read = function(con) read_ndjson(con), expected = whole),
    list(name = "skip and n_max", read = function(con) read_ndjson(con, skip = 1, n_max = 1),
         expected = from_ndjson(records[3])),
    list(name = "columns", read = function(con) read_ndjson(con, columns = "b"), expected = whole["b"]),
    list(name = "handler", read = function(con) {
      read_ndjson(con, handler = function(batch) batches[[length(batches) + 1L]] <<- batch, batch_size = 2)
      do.call(rbind, batches)
    }, expected = whole)
  )
  opens <- list(file = function() file(path, "r", encoding = "UTF-8"),
                textConnection = function() textConnection(readLines(path, encoding = "UTF-8")))
  for (case in ndjson_cases) {
    for (open_kind in names(opens)) {
      batches <- list()
      con <- opens[[open_kind]]()
      expect_identical(case$read(con), case$expected, info = paste(case$name, open_kind))
      close(con)
    }
  }
  # A record's error is numbered from the start, across the blocks of lines.
  con <- textConnection(c(rep('{"a":1}', 5000), '{"a":'))
  expect_identical(error_text(read_ndjson(con)), "invalid JSON in record 5001")
  close(con)
})
