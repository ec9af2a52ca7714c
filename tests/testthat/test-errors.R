# The errors of the reading functions: where and why a text is invalid, in
# text, file and record form; the call and the argument they name; hints
# for a text that names a file or a URL.

diagnose_call <- function(input, source) .Call(quillet:::quillet_diagnose, input, source)

# Invalid texts, the place of their first error (line, column in characters,
# byte offset from 0) and the reason, in which {end} stands for the end of
# the text, the file or the record. `one_line` texts serve as records too.
invalid_texts <- list(
  list(text = "[1, 2,]", at = c(1, 7, 6), reason = "expected a value after ',', found ']'"),
  list(text = '{"a": 1,}', at = c(1, 9, 8), reason = "expected a string key after ',', found '}'"),
  list(text = '{"a" 1}', at = c(1, 6, 5), reason = "expected ':' after an object key, found '1'"),
  list(text = "[1 2]", at = c(1, 4, 3), reason = "expected ',' or ']' after an array element, found '2'"),
  list(text = '{"a": 1 "b": 2}', at = c(1, 9, 8),
       reason = "expected ',' or '}' after an object member, found '\"'"),
  list(text = '["a\\x"]', at = c(1, 4, 3), reason = "invalid escape in a string: '\\' followed by 'x'"),
  list(text = '"\\u12"', at = c(1, 2, 1), reason = "invalid \\u escape: expected four hexadecimal digits"),
  list(text = '["\\uDC00"]', at = c(1, 3, 2),
       reason = "invalid \\u escape: a low surrogate without a high surrogate before it"),
  list(text = rawToChar(as.raw(c(0x5b, 0x22, 0x63, 0xe9, 0x22, 0x5d))), at = c(1, 4, 3),
       reason = "invalid UTF-8 in a string"),
  list(text = '["a\tb"]', at = c(1, 4, 3), reason = "control character (byte 0x09) in a string; escape it"),
  list(text = '{"a": [1, 2', at = c(1, 12, 11),
       reason = "expected ',' or ']' after an array element, found the end of the {end}"),
  list(text = '["abc', at = c(1, 6, 5), reason = "the {end} ends inside a string"),
  list(text = '{"a":', at = c(1, 6, 5), reason = "expected a value after ':', found the end of the {end}"),
  list(text = nested_arrays(257), at = c(1, 257, 256), reason = "more than 256 nested arrays and objects"),
  list(text = "[1e400]", at = c(1, 2, 1), reason = "number too large for a double"),
  list(text = '{"x": -1e-400}', at = c(1, 7, 6), reason = "number too close to zero for a double"),
  list(text = "[01]", at = c(1, 2, 1), reason = "invalid number: leading zeros are not allowed"),
  list(text = "[1.]", at = c(1, 2, 1), reason = "invalid number: expected a digit after '.'"),
  list(text = "[tru]", at = c(1, 2, 1), reason = "invalid literal: expected true"),
  list(text = "{'a': 1}", at = c(1, 2, 1),
       reason = "expected a string key or '}' after '{', found a single quote (JSON strings take double quotes)"),
  list(text = "{} {}", at = c(1, 4, 3), reason = "expected the end of the {end} after the JSON value, found '{'"),
  # Columns count characters, bytes count bytes.
  list(text = "[\"\u00e9\u20ac\", 1,]", at = c(1, 10, 12), reason = "expected a value after ',', found ']'"),
  list(text = "[\n  \"\u00e9\",\n  2,\n]", at = c(4, 1, 15), reason = "expected a value after ',', found ']'",
       several_lines = TRUE),
  list(text = "{\r\n  \"a\": 1\r\n  \"b\": 2\r\n}", at = c(3, 3, 15),
       reason = "expected ',' or '}' after an object member, found '\"'", several_lines = TRUE)
)

reason_at_end <- function(case, end) gsub("{end}", end, case$reason, fixed = TRUE)

test_that("an invalid text is told with the place and the reason of its first error", {
  for (case in invalid_texts) {
    expect_identical(error_text(from_json(case$text)),
                     syntax_error("invalid JSON input", case$at[1], case$at[2], case$at[3],
                                  reason_at_end(case, "text")),
                     info = case$text)
  }
})

test_that("an invalid file is told with the place and the reason, wherever the window stands", {
  for (case in invalid_texts) {
    # The bytes as they are, whatever the session's encoding.
    bytes <- charToRaw(case$text)
    with_file(bytes, function(path) {
      expect_identical(error_text(read_json(path)),
                       syntax_error("invalid JSON file", case$at[1], case$at[2], case$at[3],
                                    reason_at_end(case, "file")),
                       info = case$text)
    })
    # After 3 MB of whitespace, three windows on.
    pad <- 3 * 1048576
    with_file(c(charToRaw(strrep(" ", pad)), bytes), function(path) {
      expect_identical(error_text(read_json(path)),
                       syntax_error("invalid JSON file", case$at[1], case$at[2] + if (case$at[1] == 1) pad else 0,
                                    case$at[3] + pad, reason_at_end(case, "file")),
                       info = case$text)
    })
  }
})

test_that("an invalid record is told with its number and the place in the record or the file", {
  for (case in invalid_texts) {
    if (isTRUE(case$several_lines)) next
    # In a character vector: the place inside the record.
    expect_identical(error_text(from_ndjson(c("1", NA, "", case$text, "{"))),
                     syntax_error("invalid JSON in record 2", 1, case$at[2], case$at[3],
                                  reason_at_end(case, "record")),
                     info = case$text)
    # In a file, plain or gzip: the place in the file, the second line.
    content <- c(charToRaw("1\n \n"), charToRaw(case$text), charToRaw("\n{\n"))
    expected <- syntax_error("invalid JSON in record 2", 3, case$at[2], case$at[3] + 4,
                             reason_at_end(case, "record"))
    with_file(content, function(path) expect_identical(error_text(read_ndjson(path)), expected, info = case$text))
    with_file(gzip_member(content), function(path) {
      expect_identical(error_text(read_ndjson(path)), expected, info = case$text)
    })
  }
})

test_that("the place is found for any text the parser refuses, and only for those", {
  # Every byte of a few texts deleted, doubled or replaced in turn: the
  # second pass finds an error exactly when the validator refuses the text.
  texts <- c('{"a": [1, -2.5e3, true, null], "b": {"c": "x\\u00e9\\n\u00e9"}, "d": []}',
             '[0, 1e400, "\\uD83D\\uDE00", {"": 0.5}]')
  replacements <- c(",", "]", "}", ":", "\"", "\\", "e", "-", "0", " ", "\t", "\u00e9")
  set.seed(24)
  for (text in texts) {
    bytes <- charToRaw(text)
    for (i in seq_along(bytes)) {
      variants <- list(bytes[-i], append(bytes, bytes[i], i),
                       append(bytes[-i], charToRaw(sample(replacements, 1)), i - 1))
      for (variant in variants) {
        mutated <- rawToChar(variant)
        Encoding(mutated) <- "UTF-8"
        found <- diagnose_call(mutated, "text")
        expect_identical(is.null(found), validate_json(mutated), info = mutated)
      }
    }
  }
  # Long numbers are judged on their value, as the parser judges them.
  for (text in c(paste0("[", strrep("1", 100000), "e-99990]"), paste0("[0.", strrep("0", 5000), "1e4700]"),
                 paste0("[", strrep("9", 300), "]"), "[4.9e-324]", "[0e-999999]")) {
    expect_true(validate_json(text))
    expect_null(diagnose_call(text, "text"))
  }
  for (text in c(paste0("[", strrep("1", 100000), "e-99000]"), paste0("[0.", strrep("0", 5000), "1e-4700]"),
                 paste0("[", strrep("9", 400), "e10]"), "[2e-324]")) {
    expect_false(validate_json(text))
    expect_false(is.null(diagnose_call(text, "text")))
  }
})

test_that("errors name the call the user wrote", {
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  writeLines("[1,]", path)
  missing <- tempfile()
  calls <- list(
    bquote(from_json("[1,]")),
    bquote(from_json("[1]", simplifyVector = "yes")),
    bquote(from_ndjson(c("1", "{"))),
    bquote(read_json(.(path))),
    bquote(read_json(.(missing), simplifyVector = TRUE)),
    bquote(read_json(.(path), flatten = NA)),
    bquote(read_ndjson(.(path))),
    bquote(read_ndjson(.(missing)))
  )
  for (call in calls) {
    e <- tryCatch(eval(call), error = identity)
    expect_identical(conditionCall(e), call, info = deparse(call))
  }
})

test_that("a switch that is not TRUE or FALSE is named as the user gave it", {
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  writeLines("[1]", path)
  readers <- list(from_json = function(...) from_json("[1]", ...),
                  from_ndjson = function(...) from_ndjson("[1]", ...),
                  read_json = function(...) read_json(path, ...),
                  read_ndjson = function(...) read_ndjson(path, ...))
  cases <- list(
    list(args = list(simplifyVector = "yes"), name = "simplifyVector"),
    list(args = list(simplifyVector = NA, simplifyMatrix = TRUE), name = "simplifyVector"),
    list(args = list(simplifyDataFrame = 1), name = "simplifyDataFrame"),
    list(args = list(simplifyMatrix = c(TRUE, FALSE)), name = "simplifyMatrix"),
    list(args = list(simplifyMatrix = NA, flatten = NA), name = "simplifyMatrix"),
    list(args = list(flatten = "no"), name = "flatten"),
    list(args = list(bigint_as_char = NULL), name = "bigint_as_char"),
    list(args = list(integer64 = "yes"), name = "integer64")
  )
  for (reader in names(readers)) {
    for (case in cases) {
      expect_identical(error_text(do.call(readers[[reader]], case$args)),
                       paste(case$name, "must be TRUE or FALSE"),
                       info = paste(reader, deparse(case$args)))
    }
  }
  # The text or path is still checked first.
  expect_identical(error_text(from_json(1, simplifyVector = "yes")), "txt must be one JSON string")
  expect_identical(error_text(read_ndjson(NA, flatten = 2)), "path must be one string")
})

test_that("a text that names a file or a URL gets a hint", {
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  writeLines("[1]", path)
  hints <- list(
    list(txt = path, hint = "; the text names a file: read it with read_json()"),
    list(txt = "https://example.org/data.json",
         hint = "; the text is a URL: read it with read_json()"),
    list(txt = "no-such-file.json", hint = ""),
    list(txt = "[1,]", hint = "")
  )
  for (case in hints) {
    message <- error_text(from_json(case$txt))
    expect_true(has_place(message), info = case$txt)
    expect_identical(endsWith(message, case$hint), TRUE, info = case$txt)
    if (!nzchar(case$hint)) expect_false(grepl("read_json", message), info = case$txt)
  }
})

test_that("a file that cannot be opened says why, for both file readers", {
  missing <- tempfile()
  for (read in list(read_json, read_ndjson)) {
    expect_identical(error_text(read(missing)), "cannot open JSON file: no such file")
    expect_identical(error_text(read(tempdir())), "cannot open JSON file: is a directory")
  }
})

test_that("the second pass reads what the readers read, and names nothing in valid input", {
  expect_null(diagnose_call('{"a": [1, 2]}', "text"))
  expect_null(diagnose_call(c("1", NA, "", "[2]"), "lines"))
  expect_identical(diagnose_call(c("1", NA, "", "[2,]"), "lines"),
                   syntax_error("invalid JSON in record 2", 1, 4, 3, "expected a value after ',', found ']'"))
  with_file("1\n\n[2]\n", function(path) {
    expect_null(diagnose_call(path, "records"))
    expect_identical(diagnose_call(path, "file"),
                     syntax_error("invalid JSON file", 3, 1, 3,
                                  "expected the end of the file after the JSON value, found '['"))
  })
  expect_identical(error_text(diagnose_call(1, "text")), "txt must be one JSON string")
  expect_identical(error_text(diagnose_call(1, "lines")), "lines must be a character vector")
  expect_identical(error_text(diagnose_call(NA_character_, "file")), "path must be one string")
  expect_identical(error_text(diagnose_call("[1]", "json")),
                   "source must be \"text\", \"lines\", \"file\", \"records\" or \"connection\"")
  expect_identical(error_text(diagnose_call(tempfile(), "file")), "cannot open JSON file")
})
