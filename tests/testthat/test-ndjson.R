# from_ndjson() and read_ndjson(): one JSON record per element or line,
# converted together as the elements of one array.

ndjson_call <- function(lines, v = TRUE, df = TRUE, m = TRUE) {
  .Call(quillet:::quillet_from_ndjson, lines, v, df, m)
}

# The text of a JSON array holding the records.
as_array_text <- function(records) paste0("[", paste(records, collapse = ","), "]")

test_that("no record at all gives NULL", {
  expect_null(from_ndjson(character(0)))
  expect_null(from_ndjson(c(NA, "", " ", "\t\r\n", "\r", NA)))
  expect_null(from_ndjson(NA_character_, simplifyVector = FALSE))
  # Whereas an empty array is an empty list.
  expect_identical(from_json("[]"), list())
})

test_that("a syntax error names its record, counting records only", {
  cases <- list(
    list(lines = "nope", record = 1),
    list(lines = c('{"a":1}', NA, "", "{"), record = 2),
    list(lines = c('{"a":1}', "", "nope"), record = 2),
    list(lines = c(NA, " ", "1", "\t", "2", NA, "\r\n", "["), record = 3),
    list(lines = c("1", "\f"), record = 2),
    list(lines = c("1", " \f "), record = 2),
    list(lines = c("1", "\v"), record = 2),
    list(lines = c("1", "{} {}"), record = 2),
    list(lines = c("1", "2", "1 2", "{"), record = 3),
    list(lines = c(rep("1", 9), "x"), record = 10),
    list(lines = c(rep(c("1", ""), 70000), "]"), record = 70001)
  )
  for (case in cases) {
    expect_identical(without_place(error_text(from_ndjson(case$lines))),
                     paste0("invalid JSON in record ", case$record),
                     info = paste(head(case$lines, 12), collapse = " | "))
  }
})

test_that("records may carry whitespace and a carriage return from CRLF", {
  expect_identical(from_ndjson(c('{"a":1}\r', ' \t{"a":2} \r', "\r", '{"a":3}\n')),
                   data.frame(a = 1:3))
})

test_that("records convert as the elements of one array under every switch setting", {
  inputs <- list(
    c("1", "2", "3"),
    c("1", "2.5", "null"),
    '{"a":1}',
    c('{"a":1,"b":"x"}', '{"a":2}', '{"b":"y","c":[1,2]}'),
    c("[1,2]", "[3,4]"),
    c("[[1,2],[3,4]]", "[[5,6],[7,8]]"),
    c("true", "null", "false"),
    c('"a"', "1"),
    c('{"a":[{"b":1},{"b":2}]}', "{}"),
    c("[]", "{}"),
    "null"
  )
  flags <- expand.grid(v = c(TRUE, FALSE), df = c(TRUE, FALSE), m = c(TRUE, FALSE))
  for (lines in inputs) {
    for (i in seq_len(nrow(flags))) {
      f <- flags[i, ]
      expect_identical(from_ndjson(lines, f$v, f$df, f$m),
                       from_json(as_array_text(lines), f$v, f$df, f$m),
                       info = paste(c(lines, unlist(f)), collapse = " "))
    }
  }
  # One object record is a one-row data frame, not the named list of the object.
  expect_identical(from_ndjson('{"a":1}'), data.frame(a = 1L))
})

test_that("each record may open 256 levels", {
  expect_identical(from_ndjson(c("1", nested_arrays(256)), simplifyVector = FALSE)[[1]], 1L)
  expect_identical(error_text(from_ndjson(c("1", nested_arrays(257)))),
                   syntax_error("invalid JSON in record 2", 1, 257, 256,
                                "more than 256 nested arrays and objects"))
})

test_that("every record is parsed before any is converted", {
  zero <- '"a\\u0000b"'
  expect_identical(without_place(error_text(from_ndjson(c(zero, "1", "{")))), "invalid JSON in record 3")
  expect_identical(error_text(from_ndjson(c(zero, "1"))),
                   "JSON strings containing \\u0000 cannot be represented in R")
})

test_that("records are read as UTF-8 whatever their marked encoding", {
  latin1 <- '"\xe9t\xe9"'
  Encoding(latin1) <- "latin1"
  expect_identical(from_ndjson(c(latin1, '"\u00e9t\u00e9"')), c("\u00e9t\u00e9", "\u00e9t\u00e9"))
  expect_identical(Encoding(from_ndjson(latin1)), "UTF-8")
})

test_that("a line R cannot translate fails with R's error, and the next call works", {
  bytes <- '"\xe9t\xe9"'
  Encoding(bytes) <- "bytes"
  message <- 'translating strings with "bytes" encoding is not allowed'
  for (lines in list(bytes, c('{"a":1}', bytes), c(rep('{"a":[1,2]}', 70000), bytes, '{"a":3}'))) {
    expect_identical(tryCatch(from_ndjson(lines), error = conditionMessage), message)
  }
  expect_identical(from_ndjson(c('{"a":1}', "", '{"a":2}')), data.frame(a = 1:2))
})

test_that("lines must be a character vector, checked before the flags", {
  for (lines in list(1, NULL, list("1"), factor("1"), TRUE)) {
    expect_identical(error_text(ndjson_call(lines, NA, 1, "x")), "lines must be a character vector")
  }
})

test_that("flags are checked in the order simplifyMatrix, simplifyDataFrame, simplifyVector", {
  bad_flags <- list(1L, 1, NA, c(TRUE, TRUE), logical(0), "TRUE", NULL)
  for (bad in bad_flags) {
    label <- deparse(bad)
    expect_identical(error_text(ndjson_call("1", bad, bad, bad)),
                     "simplifyMatrix must be TRUE or FALSE", info = label)
    expect_identical(error_text(ndjson_call("1", bad, bad, TRUE)),
                     "simplifyDataFrame must be TRUE or FALSE", info = label)
    expect_identical(error_text(ndjson_call("1", bad, TRUE, FALSE)),
                     "simplifyVector must be TRUE or FALSE", info = label)
    # Also when there are no records to read.
    expect_identical(error_text(ndjson_call(character(0), bad, TRUE, TRUE)),
                     "simplifyVector must be TRUE or FALSE", info = label)
  }
})

test_that("read_ndjson reads plain and gzip-compressed files line by line", {
  lines <- c('{"a":1,"b":"x"}', "", '{"a":2,"b":"y"}', "  ", '{"a":3,"b":null}')
  expected <- from_ndjson(lines)
  plain <- tempfile(fileext = ".ndjson")
  crlf <- tempfile(fileext = ".ndjson")
  packed <- tempfile(fileext = ".ndjson.gz")
  on.exit(unlink(c(plain, crlf, packed)))
  writeBin(charToRaw(paste(lines, collapse = "\n")), plain)  # no final line end
  writeBin(charToRaw(paste0(lines, "\r\n", collapse = "")), crlf)
  con <- gzfile(packed, "wb")
  writeLines(lines, con)
  close(con)
  for (path in c(plain, crlf, packed)) {
    expect_identical(read_ndjson(path), expected, info = basename(path))
    expect_identical(read_ndjson(path, simplifyVector = FALSE),
                     from_ndjson(lines, simplifyVector = FALSE), info = basename(path))
  }
  expect_identical(expected, data.frame(a = 1:3, b = c("x", "y", NA)))

  writeBin(charToRaw('1\n\n2\n{\n'), plain)
  expect_identical(error_text(read_ndjson(plain)),
                   syntax_error("invalid JSON in record 3", 4, 2, 6,
                                "expected a string key or '}' after '{', found the end of the record"))
  for (path in list(c(plain, plain), NA_character_, 1)) {
    expect_identical(error_text(read_ndjson(path)), "path must be one string")
  }
})

test_that("read_ndjson passes every byte of a line to the parser", {
  with_file(c(charToRaw('1\n\n"a'), as.raw(0xff), charToRaw('"\n3\n')), function(path) {
    expect_identical(error_text(read_ndjson(path)),
                     syntax_error("invalid JSON in record 2", 3, 3, 5, "invalid UTF-8 in a string"))
  })
  with_file('"\u00e9"\n{"k":"\u20ac"}\n', function(path) {
    expect_identical(read_ndjson(path, simplifyVector = FALSE), list("\u00e9", list(k = "\u20ac")))
  })
})

test_that("read_ndjson reads every member of a gzip file", {
  # Appending compressed batches to one file leaves one gzip member per batch.
  path <- tempfile(fileext = ".ndjson.gz")
  on.exit(unlink(path))
  for (batch in list(c('{"a":1}', '{"a":2}'), '{"a":3}')) {
    con <- gzfile(path, "ab")
    writeLines(batch, con)
    close(con)
  }
  expect_identical(read_ndjson(path), data.frame(a = 1:3))
})

test_that("one string of several lines is read as its lines", {
  expect_identical(from_ndjson('{"a":1}\n{"a":2}\n\n{"a":3}\n'), data.frame(a = 1:3))
  expect_identical(from_ndjson(c('{"a":1}', '{"a":2}')), data.frame(a = 1:2))
  expect_error(from_ndjson('{"a":\n1}'), "invalid JSON in record 1")
})
