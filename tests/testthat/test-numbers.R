# Numbers that R's integers and doubles do not hold exactly, through every
# reader: bigint_as_char's exact digits however an integer is spelled,
# integer64 vectors and columns, and declared column types, which win over
# both in every batch.

# Expects the JSON values `elements` to read as `expected` through every
# reader: as one array by from_json() and read_json(), as records by
# from_ndjson() and read_ndjson(), also when the file is read in batches on
# four threads.
expect_read_as <- function(elements, expected, ..., info = paste(elements, collapse = ",")) {
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  text <- paste0("[", paste(elements, collapse = ","), "]")
  expect_identical(from_json(text, ...), expected, info = paste("from_json", info))
  writeLines(text, path)
  expect_identical(read_json(path, simplifyVector = TRUE, ...), expected, info = paste("read_json", info))
  expect_identical(from_ndjson(elements, ...), expected, info = paste("from_ndjson", info))
  writeLines(elements, path)
  expect_identical(read_ndjson(path, ...), expected, info = paste("read_ndjson", info))
  old <- options(quillet.batched_read_from = 0, quillet.threads = 4)
  on.exit(options(old), add = TRUE)
  expect_identical(read_ndjson(path, progress = FALSE, ...), expected, info = paste("batched", info))
}

test_that("bigint_as_char keeps the exact digits of every integer beyond 2^53, however spelled", {
  max_double <- paste0("17976931348623157", strrep("0", 292))
  cases <- list(
    list(c("1e23"), "100000000000000000000000"),
    list(c("12345678901234567890e5"), "1234567890123456789000000"),
    list(c("-1E+19", "1"), c("-10000000000000000000", "1")),
    list(c("1.5e300"), paste0("15", strrep("0", 299))),
    list(c("1.7976931348623157e308"), max_double),
    # Digits beyond a double's precision are kept, not rounded.
    list(c("1.00000000000000000001e20"), "100000000000000000001"),
    list(c("9007199254740993.0", "null"), c("9007199254740993", NA)),
    list(c("123456789012345678901234567890.000"), "123456789012345678901234567890"),
    # The other numbers beside them: their shortest text.
    list(c("1e23", "0.5", "7"), c("100000000000000000000000", "0.5", "7")),
    # 2^53 itself, and integers below it however spelled, stay numbers.
    list(c("9.007199254740992e15", "1"), c(9007199254740992, 1)),
    list(c("1.5e3", "2"), c(1500, 2)),
    # An exponent with a fraction beyond it is no integer.
    list(c("1.5e-300", "1e23"), c("1.5E-300", "100000000000000000000000"))
  )
  for (case in cases) expect_read_as(case[[1]], case[[2]], bigint_as_char = TRUE)
  expect_identical(from_json("1e23", bigint_as_char = TRUE), "100000000000000000000000")
  expect_identical(from_json("[1e23]", simplifyVector = FALSE, bigint_as_char = TRUE),
                   list("100000000000000000000000"))
  # Without the switch they are the nearest doubles, as before.
  expect_read_as(c("1e23", "9007199254740993.0"), c(1e23, 9007199254740992))
})

test_that("integer64 = TRUE reads integers beyond R's as integer64 when every number fits one", {
  skip_if_not_installed("bit64")
  i64 <- bit64::as.integer64
  cases <- list(
    list(c("3000000000", "1", "null"), i64(c("3000000000", "1", NA))),
    list(c("9223372036854775807", "-9223372036854775807", "-2147483648"),
         i64(c("9223372036854775807", "-9223372036854775807", "-2147483648"))),
    list(c("1e18"), i64("1000000000000000000")),
    # Within R's integers nothing changes.
    list(c("1", "null", "-5"), c(1L, NA, -5L)),
    # A fraction, an integer beyond 64 bits or -2^63 (bit64's NA) beside
    # them: doubles, as without the switch.
    list(c("3000000000", "1.5"), c(3e9, 1.5)),
    list(c("3000000000", "9223372036854775808"), c(3e9, 9223372036854775808)),
    list(c("-9223372036854775808", "3000000000"), c(-9223372036854775808, 3e9)),
    list(c("3000000000", '"x"'), list(i64("3000000000"), "x"))
  )
  for (case in cases) expect_read_as(case[[1]], case[[2]], integer64 = TRUE)
  expect_identical(from_json("3000000000", integer64 = TRUE), i64("3000000000"))
  expect_identical(from_json('{"n":3000000000,"m":1}', simplifyVector = FALSE, integer64 = TRUE),
                   list(n = i64("3000000000"), m = 1L))
  expect_identical(from_json("[[1, 3000000000], [2, null]]", integer64 = TRUE),
                   structure(i64(c("1", "2", "3000000000", NA)), dim = c(2L, 2L)))
  # With bigint_as_char too, integer64 takes what it holds exactly and the
  # digits the rest.
  expect_read_as(c("9007199254740993", "1"), i64(c("9007199254740993", "1")),
                 integer64 = TRUE, bigint_as_char = TRUE)
  expect_read_as(c("9007199254740993", "0.5"), c("9007199254740993", "0.5"),
                 integer64 = TRUE, bigint_as_char = TRUE)
  # Written back exactly, and read again as the same vector.
  x <- from_json("[9223372036854775807, 1, null]", integer64 = TRUE)
  expect_identical(as.character(to_json(x)), "[9223372036854775807,1,null]")
  expect_identical(from_json(as.character(to_json(x)), integer64 = TRUE), x)
  expect_identical(error_text(from_json("[1]", integer64 = NA)), "integer64 must be TRUE or FALSE")
})

test_that("integer64 columns join across the batches of a whole read", {
  skip_if_not_installed("bit64")
  i64 <- bit64::as.integer64
  old <- options(quillet.batched_read_from = 0, quillet.threads = 4)
  on.exit(options(old), add = TRUE)
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path), add = TRUE)
  n <- 140000L  # three batches
  i <- seq_len(n)
  late <- i > 135000L
  cases <- list(
    # The first batches R's integers, the last integer64.
    wide_late = list(sprintf(ifelse(late, '{"v":%d000000}', '{"v":%d}'), i),
                     i64(ifelse(late, paste0(i, "000000"), i))),
    # The first batches integer64, the last a fraction: all doubles.
    fraction_late = list(sprintf(ifelse(late, '{"v":%d.5}', '{"v":%d000000}'), i),
                         ifelse(late, i + 0.5, i * 1e6)),
    missing_early = list(ifelse(late, sprintf('{"v":%d000000}', i), '{"w":1}'),
                         i64(ifelse(late, paste0(i, "000000"), NA)))
  )
  for (name in names(cases)) {
    writeLines(cases[[name]][[1]], path)
    expect_identical(read_ndjson(path, integer64 = TRUE, progress = FALSE)$v, cases[[name]][[2]], info = name)
  }
})

test_that("a declared type wins over bigint_as_char and integer64 in every batch", {
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  writeLines(c('{"a":1,"b":"x"}', '{"a":9007199254740993}', '{"a":1e23}', '{"a":3000000000}'), path)
  expected <- data.frame(a = c(1, 9007199254740992, 1e23, 3e9))
  switches <- list(list(bigint_as_char = TRUE))
  if (requireNamespace("bit64", quietly = TRUE)) {
    switches <- c(switches, list(list(integer64 = TRUE), list(integer64 = TRUE, bigint_as_char = TRUE)))
  }
  for (on in switches) {
    info <- paste(names(on), collapse = " ")
    args <- c(list(path, columns = c(a = "double")), on)
    expect_identical(do.call(read_ndjson, args), expected, info = info)
    batches <- list()
    do.call(read_ndjson, c(args, list(batch_size = 1, handler = function(batch) batches[[length(batches) + 1L]] <<- batch)))
    expect_identical(lapply(batches, function(batch) typeof(batch$a)), rep(list("double"), 4L), info = info)
    old <- options(quillet.batched_read_from = 0)
    expect_identical(do.call(read_ndjson, c(args, list(progress = FALSE))), expected, info = info)
    options(old)
  }
  # A declared list column holds each value as it reads alone.
  expect_identical(read_ndjson(path, columns = c(a = "list"), bigint_as_char = TRUE)$a,
                   list(1L, "9007199254740993", "100000000000000000000000", 3e9))
})

test_that("a key of columns that is not UTF-8 is refused", {
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  writeLines('{"a":1}', path)
  bad <- rawToChar(as.raw(c(0x61, 0xff)))
  Encoding(bad) <- "UTF-8"
  cases <- list(list(bad, 1L), list(c("a", bad), 2L), list(stats::setNames(c("integer", "double"), c("a", bad)), 2L))
  for (case in cases) {
    expect_identical(error_text(read_ndjson(path, columns = case[[1]])),
                     sprintf("invalid UTF-8 in key %d of columns", case[[2]]), info = case[[2]])
  }
})

without_bit64_script <- '
library(quillet, lib.loc = commandArgs(TRUE)[1])
cat("bit64", requireNamespace("bit64", quietly = TRUE), "\\n")
cat("error", tryCatch({ from_json("[3000000000]", integer64 = TRUE); "none" }, error = conditionMessage), "\\n")
cat("doubles", typeof(from_json("[3000000000]")), "\\n")
'

test_that("integer64 = TRUE without bit64 fails saying so", {
  empty <- tempfile()
  dir.create(empty)
  on.exit(unlink(empty, recursive = TRUE))
  lines <- run_child_script(without_bit64_script,
                            env = paste0(c("R_LIBS", "R_LIBS_USER", "R_LIBS_SITE"), "=", empty))
  info <- paste(lines, collapse = "\n")
  skip_if(identical(child_value(lines, "bit64"), "TRUE"), "bit64 is in R's own library")
  expect_identical(child_value(lines, "error"),
                   '`integer64 = TRUE` needs the bit64 package: install it with install.packages("bit64")',
                   info = info)
  expect_identical(child_value(lines, "doubles"), "double", info = info)
})
