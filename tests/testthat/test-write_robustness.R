# The writer under interrupts, garbage-collector stress and R's size limits,
# and round trips through the reader.

write_interrupt_script <- paste0('
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
', child_interrupt_tools, '
# Values long enough to write for the interrupts sent every 10 ms to land in
# the write on any machine: a long vector, and one long string made of bytes
# that all need escaping.
values <- list(vector = runif(3e7), string = strrep("\\001", 3e8))
for (name in names(values)) {
  cat(name, interrupted_run(function() write_json(values[[name]], "/dev/null", digits = NA)), "\\n")
}
cat("next_ok", identical(as.character(to_json(1:2)), "[1,2]"), "\\n")
')

test_that("an interrupt during a long vector or a long string ends the write", {
  expect_child_interrupted(write_interrupt_script, c("vector", "string"))
})

test_that("a string R cannot translate fails with R's error, and the next call works", {
  bytes <- "\xe9t\xe9"
  Encoding(bytes) <- "bytes"
  message <- 'translating strings with "bytes" encoding is not allowed'
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  values <- list(bytes, list(a = c("x", bytes)), setNames(list(1L), bytes),
                 data.frame(a = c("x", bytes)))
  for (value in values) {
    expect_identical(tryCatch(to_json(value), error = conditionMessage), message)
    expect_identical(tryCatch(write_json(value, path), error = conditionMessage), message)
  }
  expect_false(file.exists(path))
  expect_identical(json(list(a = "x")), "{\"a\":[\"x\"]}")
})

test_that("date-time conversion holds up when R collects at every allocation", {
  skip_on_cran()
  times <- as.POSIXct(c("2024-02-29 12:00:00", NA, "1969-07-20 20:17:40"), tz = "UTC")
  value <- list(a = times, b = as.POSIXlt(times), c = list(times, structure(times, dim = c(1L, 3L))),
                d = as.Date("2024-02-29"), e = factor(c("x", NA)))
  run <- function() {
    list(to_json(value, UTC = TRUE), to_json(value, POSIXt = "mongo"),
         to_json(value, POSIXt = "ISO8601", UTC = TRUE, pretty = TRUE),
         to_json(value, POSIXt = "epoch", na = "string"))
  }
  expected <- expect_same_under_gctorture(run)
  expect_identical(as.character(expected[[1]]),
                   paste0('{"a":["2024-02-29 12:00:00",null,"1969-07-20 20:17:40"],',
                          '"b":["2024-02-29 12:00:00",null,"1969-07-20 20:17:40"],',
                          '"c":[["2024-02-29 12:00:00",null,"1969-07-20 20:17:40"],',
                          '[["2024-02-29 12:00:00",null,"1969-07-20 20:17:40"]]],',
                          '"d":["2024-02-29"],"e":["x",null]}'))
})

test_that("text beyond R's string limit is refused in memory but written to a file", {
  skip_on_cran()
  half <- strrep("a", 2^30)
  expect_identical(error_text(to_json(list(half, half))),
                   "JSON exceeds R's string-size limit; use write_json()")
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  write_json(list(half, half), path)
  expect_identical(file.size(path), 2 * 2^30 + 11)
})

test_that("the benchmark documents read back identical after a round trip", {
  for (name in c("twitter.json", "citm_catalog.json", "canada.json")) {
    value <- read_json(shared_data("bench", name))
    text <- to_json(value, digits = NA, auto_unbox = TRUE, null = "null")
    expect_identical(from_json(text, simplifyVector = FALSE), value, info = name)
  }
})

test_that("doubles of every magnitude are written exactly with digits = NA", {
  set.seed(20261221)
  x <- readBin(as.raw(sample(0:255, 8 * 120000, replace = TRUE)), "double", 120000)
  x <- x[is.finite(x) & x != 0][1:100000]
  x[1:1000] <- x[1:1000] * 2^-1074 / 2^floor(log2(abs(x[1:1000])))  # subnormals
  x <- c(x, 5e-324, -2.2250738585072014e-308, .Machine$double.xmax, 1e15 + 0.5, 2^53 + 2)
  back <- from_json(to_json(x, digits = NA))
  expect_identical(typeof(back), "double")
  expect_identical(back, x)
})

writer_memory_script <- paste0('
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
# 2e7 numbers, whose text of 140 MB needs far more memory than is left here.
numbers <- rep(0.123456789, 2e7)
', child_probe_point, '
failure <- function(expr) tryCatch({ expr; "none" }, error = conditionMessage)
cat("to_json", failure(to_json(numbers)), "\\n")
cat("write_ndjson", failure(write_ndjson(list(numbers))), "\\n")
cat("next_ok", identical(as.character(to_json(1)), "[1]"), "\\n")
')

test_that("running out of native memory while writing says so", {
  lines <- run_child_with_headroom(writer_memory_script, 64 * 1024)
  info <- paste(lines, collapse = "\n")
  for (routine in c("to_json", "write_ndjson")) {
    expect_identical(child_value(lines, routine), "out of memory while writing JSON",
                     info = paste(routine, info, sep = "\n"))
  }
  expect_identical(child_value(lines, "next_ok"), "TRUE", info = info)
})

pipe_interrupt_script <- paste0('
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
', child_interrupt_tools, '
pipe <- tempfile()
system2("mkfifo", shQuote(pipe))
# A reader that never reads: once the pipe is full, every write waits.
reader <- fifo(pipe, "rb", blocking = FALSE)
records <- list(strrep("x", 1e6))
cat("append", interrupted_run(function() write_ndjson(records, pipe, append = TRUE)), "\\n")
cat("replace", interrupted_run(function() write_json(records, pipe)), "\\n")
close(reader)
cat("next_ok", identical(as.character(to_json(1:2)), "[1,2]"), "\\n")
')

test_that("an interrupt ends a write to a pipe whose reader takes nothing", {
  skip_on_os("windows")
  skip_if(Sys.which("mkfifo") == "", "needs mkfifo")
  expect_child_interrupted(pipe_interrupt_script, c("append", "replace"))
})
