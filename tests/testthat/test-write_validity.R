# The writer's output is always JSON its own reader takes: strings that are
# not UTF-8 and numbers rounded past the largest double are refused or
# written otherwise, never passed through; an interrupt while date-times
# are formatted is reported as one.

utf8 <- function(bytes) {
  Encoding(bytes) <- "UTF-8"
  bytes
}

test_that("strings that are not UTF-8 fail, in every place a string is written", {
  bad <- list(byte_ff = "\xff", marked = utf8("a\xffb"), stray_continuation = utf8("x\x80"),
              cut_short = utf8("ab\xe4\xb8"), cut_by_quote = utf8("\xe4\xb8\"x"),
              overlong = utf8("\xc0\x80"), surrogate = utf8("\xed\xa0\x80"),
              beyond_unicode = utf8("\xf4\x90\x80\x80"),
              after_a_block = utf8(paste0(strrep("\xc3\xa9", 20), "\xff")),
              starting_a_block = utf8(paste0("\xff", strrep("a", 40))),
              open_at_a_block_end = utf8(paste0(strrep("a", 30), "\xe4\xb8", strrep("a", 40))),
              long = utf8(paste0(strrep("a", 5000), "\xe4")),
              long_inside = utf8(paste0(strrep("\xe4\xb8\xad", 400000), "\xff", strrep("a", 10))))
  for (name in names(bad)) {
    s <- bad[[name]]
    # Each value, and where in it the failure is said to be; a name that is
    # not UTF-8 is given by position.
    values <- list(list(s, ""), list(list(1, list(c("ok", s))), " at x[[2]][[1]]"),
                   list(setNames(list(1L), s), " at x[[1]]"), list(factor(s), ""),
                   list(data.frame(a = c("x", s)), " at x$a[[2]]"),
                   list(setNames(data.frame(1L), s), " at x[[1]]"),
                   list(data.frame(a = 1L, row.names = s), " at x[1, ]"))
    for (value in values) {
      expect_identical(error_text(to_json(value[[1]])), paste0("invalid UTF-8 in string", value[[2]]),
                       info = name)
      expect_identical(error_text(to_json_raw(value[[1]])), "invalid UTF-8 in string", info = name)
    }
  }
})

test_that("a failed file write leaves the old file as it was", {
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  writeLines("[\"old\"]", path)
  before <- readBin(path, "raw", 100)
  big <- list(runif(1e5), c("fine", "\xff"))
  expect_identical(error_text(write_json(big, path)), "invalid UTF-8 in string at x[[2]]")
  expect_identical(readBin(path, "raw", 100), before)
  expect_identical(list.files(dirname(path), basename(path)), basename(path))
})

test_that("valid text is written as it is, whatever its encoding or length", {
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  expect_identical(json(latin1), "[\"caf\u00e9\"]")
  expect_identical(json(setNames(list(1L), latin1), auto_unbox = TRUE), "{\"caf\u00e9\":1}")
  # Characters of one to four bytes, straddling the places where the
  # writer's pieces end (blocks of 32 bytes, rooms of 4096).
  chars <- c("a", "\u00e9", "\u4e2d", "\U0001F600")
  for (char in chars) {
    for (before in c(0, 29:33, 4093:4097, 2^20 - 2)) {
      s <- enc2utf8(paste0(strrep("b", before), char, "\"", char, strrep(char, 20)))
      text <- to_json(s)
      expect_true(validate_json(text))
      expect_identical(from_json(text), s)
    }
  }
})

test_that("strings built from random pieces fail exactly when they are not UTF-8", {
  set.seed(22)
  pieces <- c("a", "\"", "\\", "\n", "\001", "\x7f", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80",
              "\xc3", "\xe4\xb8", "\xf0\x9f\x98", "\x80", "\xff", "\xc0\x80", "\xed\xa0\x80",
              "\xf4\x90\x80\x80", "\xe0\x80\x80")
  weights <- c(rep(10, 6), 3, 3, 3, rep(0.2, 9))
  for (i in 1:3000) {
    s <- utf8(paste(sample(pieces, sample(c(0:100, 4090:4100), 1), TRUE, weights), collapse = ""))
    text <- tryCatch(to_json(s), error = conditionMessage)
    if (validUTF8(s)) {
      expect_identical(from_json(text), s)
    } else {
      expect_identical(text, "invalid UTF-8 in string")
    }
  }
})

test_that("a rounding that leaves the range of doubles writes the shortest exact text", {
  max <- .Machine$double.xmax
  table <- list(
    list(max, I(2), "[1.7976931348623157E308]"),
    list(-max, I(2), "[-1.7976931348623157E308]"),
    list(max, I(15), "[1.7976931348623157E308]"),
    list(max, I(0), "[1.7976931348623157E308]"),
    list(1.6e308, I(1), "[1.6E308]"),
    list(1.4e308, I(1), "[1e+308]"),
    list(c(1.5, max), I(2), "[1.5,1.7976931348623157E308]"),
    list(max, 2, "[1.7976931348623157e+308]"),
    list(-max, 0, "[-1.7976931348623157e+308]"),
    list(max, 20, "[1.7976931348623157e+308]")
  )
  for (case in table) {
    text <- to_json(case[[1]], digits = case[[2]])
    expect_identical(as.character(text), case[[3]])
    expect_true(validate_json(text))
    expect_true(all(is.finite(from_json(text))))
  }
})

test_that("an interrupt while date-times are formatted ends the write as interrupted", {
  script <- paste0('
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
', child_interrupt_tools, '
# Long enough to format for the interrupts sent every 10 ms to land in the
# formatting on any machine; writing the text is quick beside it.
times <- as.POSIXct("2024-02-29 12:00:00", tz = "UTC") + seq_len(1e6)
cat("formatting", interrupted_run(function() to_json(times)), "\\n")
failing <- quillet:::writer_options()
failing$time_format <- function(x) stop("no")
failed <- tryCatch(.Call(getNativeSymbolInfo("quillet_to_json", "quillet"), times[1], failing),
                   error = conditionMessage)
cat("next_ok", identical(failed, "could not convert date-time values"), "\\n")
')
  expect_child_interrupted(script, "formatting")
})
