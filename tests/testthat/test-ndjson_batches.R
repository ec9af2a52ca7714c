# read_ndjson() taking records as they are wanted: skip, n_max, and batches
# handed to a handler.

# A file of n records with a nested object and an array, plain or gzip.
batch_file <- function(n, gzip = FALSE) {
  path <- tempfile(fileext = if (gzip) ".ndjson.gz" else ".ndjson")
  con <- if (gzip) gzfile(path, "w") else file(path, "w")
  writeLines(sprintf('{"id":%d,"s":"r%d","o":{"a":%d},"v":[%d]}', seq_len(n), seq_len(n), seq_len(n),
                     seq_len(n)), con)
  close(con)
  path
}

# Row bind of data frame batches with nested columns, as one whole read.
bind_batches <- function(batches) {
  out <- do.call(rbind, batches)
  rownames(out) <- NULL
  out
}

test_that("skip and n_max select records by number, on one thread and on four", {
  old <- options(quillet.threads = NULL)
  on.exit(options(old), add = TRUE)
  n <- 60000L  # several chunks, so that the parser threads take part
  for (gzip in c(FALSE, TRUE)) {
    path <- batch_file(n, gzip)
    on.exit(unlink(path), add = TRUE)
    lines <- readLines(path)
    rows <- function(i) from_ndjson(lines[i])
    cases <- list(list(skip = 0, n_max = 10, rows = 1:10), list(skip = 5, n_max = 3, rows = 6:8),
                  list(skip = n - 2, n_max = 10, rows = (n - 1):n), list(skip = 100, n_max = Inf, rows = 101:n))
    for (threads in c(1L, 4L)) {
      options(quillet.threads = threads)
      for (case in cases) {
        expect_identical(read_ndjson(path, skip = case$skip, n_max = case$n_max), rows(case$rows),
                         info = paste(gzip, threads, case$skip, case$n_max))
      }
      expect_null(read_ndjson(path, skip = n, n_max = 5))
      expect_null(read_ndjson(path, n_max = 0))
    }
  }
})

test_that("a handler gets every record once, in order, in batches of batch_size", {
  n <- 60000L
  path <- batch_file(n)
  old <- options(quillet.threads = NULL)
  on.exit({
    options(old)
    unlink(path)
  })
  whole <- read_ndjson(path)
  for (threads in c(1L, 4L)) {
    options(quillet.threads = threads)
    batches <- list()
    expect_null(read_ndjson(path, handler = function(b) batches[[length(batches) + 1L]] <<- b,
                            batch_size = 25000))
    expect_identical(vapply(batches, nrow, 1L), c(25000L, 25000L, 10000L))
    expect_identical(bind_batches(batches), whole)
    # With skip and n_max, and flatten applied to each batch.
    batches <- list()
    read_ndjson(path, handler = function(b) batches[[length(batches) + 1L]] <<- b, batch_size = 7,
                skip = 3, n_max = 20, flatten = TRUE)
    expect_identical(vapply(batches, nrow, 1L), c(7L, 7L, 6L))
    expect_identical(bind_batches(batches)$o.a, 4:23)
  }
})

test_that("an error or interrupt in the handler, or an invalid record, ends the read with its own error", {
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  writeLines(c(sprintf('{"a":%d}', 1:10), "{bad", '{"a":12}'), path)
  seen <- 0L
  expect_error(read_ndjson(path, handler = function(b) seen <<- seen + nrow(b), batch_size = 4),
               "^invalid JSON in record 11 at line 11, column 2 ")
  expect_identical(seen, 8L)
  expect_error(read_ndjson(path, skip = 9, n_max = 5), "^invalid JSON in record 11 at line 11, column 2 ")
  expect_identical(read_ndjson(path, n_max = 10)$a, 1:10)
  expect_error(read_ndjson(path, handler = function(b) stop("the handler's own"), batch_size = 4),
               "the handler's own")
  lines <- run_child_script(sprintf('
    library(quillet, lib.loc = commandArgs(TRUE)[1])
    path <- "%s"
    outcome <- tryCatch(read_ndjson(path, n_max = 10, batch_size = 2, handler = function(b) {
      tools::pskill(Sys.getpid(), tools::SIGINT)
      Sys.sleep(10)
    }), interrupt = function(e) "interrupted")
    cat("outcome", outcome, "\\n")
    cat("next_ok", identical(read_ndjson(path, n_max = 10)$a, 1:10), "\\n")
  ', path))
  info <- paste(lines, collapse = "\n")
  expect_identical(child_value(lines, "outcome"), "interrupted", info = info)
  expect_identical(child_value(lines, "next_ok"), "TRUE", info = info)
})

test_that("the batch arguments are checked, naming them", {
  path <- batch_file(3)
  on.exit(unlink(path))
  cases <- list(
    list(args = list(handler = "print"), message = "`handler` must be NULL or a function"),
    list(args = list(batch_size = 0), message = "`batch_size` must be a whole number of 1 or more"),
    list(args = list(n_max = -1), message = "`n_max` must be a whole number of 0 or more, or Inf"),
    list(args = list(n_max = NA), message = "`n_max` must be a whole number of 0 or more, or Inf"),
    list(args = list(skip = 1.5), message = "`skip` must be a whole number of 0 or more"),
    list(args = list(skip = Inf), message = "`skip` must be a whole number of 0 or more"))
  for (case in cases) {
    expect_identical(error_text(do.call(read_ndjson, c(list(path), case$args))), case$message)
  }
  expect_error(read_ndjson(tempfile(), n_max = 1), "cannot open JSON file")
})

test_that("columns keeps the keys asked for, in their order, and fixes their types when named", {
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  writeLines(c('{"id":1,"ts":1.5,"name":"a","tags":["x"],"o":{"k":1}}', '{"id":2,"name":null,"tags":[],"extra":3}',
               "null", '{"ts":3,"id":3,"o":null}'), path)
  expect_identical(read_ndjson(path, columns = c("name", "id", "absent")),
                   data.frame(name = c("a", NA, NA, NA), id = c(1L, 2L, NA, 3L), absent = NA))
  typed <- read_ndjson(path, columns = c(id = "double", name = "character", absent = "integer", tags = "list",
                                         o = "list"))
  expect_identical(typed$id, c(1, 2, NA, 3))
  expect_identical(typed$absent, rep(NA_integer_, 4))
  expect_identical(typed$tags, list("x", character(0), NULL, NULL))
  expect_identical(typed$o, list(list(k = 1L), NULL, NULL, NULL))
  # Every batch a handler sees has the declared types, whatever its values.
  types <- character(0)
  read_ndjson(path, columns = c(id = "double", ts = "double"), batch_size = 2,
              handler = function(b) types <<- c(types, vapply(b, typeof, "")))
  expect_identical(unname(types), rep("double", 4))
  cases <- list(
    list(columns = c(name = "integer"), message = 'record 1, column "name": a string where the type is integer'),
    list(columns = c(ts = "integer"), message = 'record 1, column "ts": a number where the type is integer'),
    list(columns = c(o = "character"), message = 'record 1, column "o": an object where the type is character'),
    list(columns = c(id = "logical"), skip = 1, message = 'record 2, column "id": a number where the type is logical'),
    list(columns = c(a = "int"), message = paste('the types of `columns` must be "logical", "integer", "double",',
                                                 '"character", "list"')),
    list(columns = c("id", "id"), message = "`columns` must be NULL or distinct keys, named by key with their types"),
    list(columns = NA_character_, message = "`columns` must be NULL or distinct keys, named by key with their types"))
  for (case in cases) {
    expect_identical(error_text(read_ndjson(path, columns = case$columns, skip = if (is.null(case$skip)) 0 else case$skip)),
                     case$message)
  }
  writeLines(c('{"id":1}', "[1]"), path)
  expect_identical(error_text(read_ndjson(path, columns = "id")),
                   "record 2 is an array, not an object with the columns asked for")
})

test_that("read_ndjson reads R connections, opening and closing one given closed, leaving one given open", {
  n <- 70000L
  path <- batch_file(n)
  on.exit(unlink(paste0(path, c("", ".gz", ".bz2", ".xz"))))
  whole <- read_ndjson(path)
  lines <- readLines(path)
  for (kind in c("gzfile", "bzfile", "xzfile")) {
    con <- get(kind)(paste0(path, c(gzfile = ".gz", bzfile = ".bz2", xzfile = ".xz")[[kind]]), "w")
    writeLines(lines, con)
    close(con)
  }
  makers <- list(file = function() file(path), gzfile = function() gzfile(paste0(path, ".gz")),
                 bzfile = function() bzfile(paste0(path, ".bz2")), xzfile = function() xzfile(paste0(path, ".xz")),
                 pipe = function() pipe(paste("cat", shQuote(path))))
  for (kind in names(makers)) {
    before <- nrow(showConnections(all = TRUE))
    expect_identical(read_ndjson(makers[[kind]]()), whole, info = kind)
    expect_identical(read_ndjson(makers[[kind]](), skip = 10, n_max = 2)$id, 11:12, info = kind)
    # Closed again, and so destroyed, as R's own readers do.
    expect_identical(nrow(showConnections(all = TRUE)), before, info = kind)
  }
  con <- file(path, "rb")
  on.exit(close(con), add = TRUE)
  expect_identical(read_ndjson(con, n_max = 3)$id, 1:3)
  expect_true(isOpen(con))
  total <- 0
  read_ndjson(gzfile(paste0(path, ".gz")), batch_size = 30000, handler = function(b) total <<- total + nrow(b))
  expect_identical(total, as.numeric(n))
  bad <- tempfile()
  on.exit(unlink(bad), add = TRUE)
  writeLines(c('{"a":1}', "{bad"), bad)
  before <- nrow(showConnections(all = TRUE))
  expect_error(read_ndjson(file(bad)), "invalid JSON in record 2")
  expect_identical(nrow(showConnections(all = TRUE)), before)
})
