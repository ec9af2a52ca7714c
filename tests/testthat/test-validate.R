# validate_json() and the parser behind every in-memory reader: the argument
# check, the accepted dialect, nesting, number classing and repeated keys.

validate_call <- function(x) .Call(quillet:::quillet_validate, x)

# Whether from_json() parses `text`: validation checks the text without
# building a document, so the two verdicts are compared throughout.
parses <- function(text) {
  message <- error_text(from_json(text, simplifyVector = FALSE))
  if (!identical(without_place(message), "invalid JSON input")) return(TRUE)
  # Every syntax error is told with its place and reason.
  expect_true(has_place(message), info = text)
  FALSE
}

test_that("the text must be one non-missing string", {
  bad <- list(c("{}", "[]"), NA_character_, 1, NULL, NA, character(0), list("{}"), charToRaw("{}"))
  for (x in bad) {
    expect_identical(error_text(validate_call(x)), "txt must be one JSON string",
                     info = deparse(x))
  }
  # validate_json() joins the lines of a longer vector, but a missing line or
  # a non-string reaches the same check.
  expect_true(validate_json(c("[1,", "2]")))
  for (x in list(NA_character_, c("[1,", NA), 1, NULL)) {
    expect_identical(error_text(validate_json(x)), "txt must be one JSON string",
                     info = deparse(x))
  }
  # An empty string passes the check and is then not JSON.
  expect_identical(validate_call(""), FALSE)
  expect_identical(validate_json(""), FALSE)
})

# Texts of the dialect, valid and not.
dialect <- rbind(
  data.frame(valid = TRUE, text = c(
    "{}", "[]", "0", "-0", "-1.5e-3", "1E+2", "0e400", "5e-324", "-9223372036854775808",
    '"x"', '""', "null", "true", "false", " [1, 2] ", "\t\r\n[1]\n", '{"a":{"b":[]}}',
    '[ { "a" : 1 } , [ ] ]',
    '"\\u0000"', '"\\"\\\\\\/\\b\\f\\n\\r\\t"', '"\\u00e9\\u00E9"', '"\\uD83D\\uDE00"',
    '"\\udbff\\udfff"', '"\x7f"',
    utf8_bytes(0x22, 0xC3, 0xA9, 0x22),              # U+00E9
    utf8_bytes(0x22, 0xF0, 0x9F, 0x98, 0x80, 0x22),  # U+1F600
    utf8_bytes(0x22, 0xF4, 0x8F, 0xBF, 0xBF, 0x22),  # U+10FFFF
    utf8_bytes(0x22, 0xEF, 0xBF, 0xBF, 0x22)         # U+FFFF
  )),
  data.frame(valid = FALSE, text = c(
    "", "   ", "\n", "[1,]", '{"a":1,}', "[,1]", "[1 2]", '{"a" 1}', '{"a"}', "{1:2}",
    '{"a":1 "b":2}', "[", "]", "{", '["a"', "[1]]",
    "01", "-01", "00", ".5", "1.", "+1", "-", "1e", "1e+", "1.e3", "0x10", "1_000",
    "NaN", "Infinity", "-Infinity", "True", "NULL", "nul", "truee",
    "'a'", '"abc', "[1] [2]", '{"a":1} x', "1 2", "/* x */ 1", "1 // x", "# x\n1",
    "1e400", "-1e400", "1e-400", "1.7976931348623159e308", "2.4703282292062327e-324",
    '"\\uDC00"', '"\\uD800x"', '"\\uD800"', '"\\uD800\\u0041"', '"\\uDE00\\uD83D"', '"\\u12"',
    '"\\u12G4"', '"\\x41"', '"\\a"', '"\\U00e9"', '"\\\'"',
    '"a\tb"', '"a\nb"', '"\001"', "\ufeff{}", "1\f", "\f1", "\v1", "\u00a01", "1\u00a0",
    utf8_bytes(0x22, 0xC0, 0xAF, 0x22),              # overlong "/"
    utf8_bytes(0x22, 0xE0, 0x80, 0xAF, 0x22),        # overlong, three bytes
    utf8_bytes(0x22, 0xED, 0xA0, 0x80, 0x22),        # encoded surrogate
    utf8_bytes(0x22, 0xF4, 0x90, 0x80, 0x80, 0x22),  # above U+10FFFF
    utf8_bytes(0x22, 0xE2, 0x82, 0x22),              # truncated sequence
    utf8_bytes(0x22, 0x80, 0x22),                    # lone continuation byte
    utf8_bytes(0x22, 0xFF, 0x22),
    utf8_bytes(0x22, 0xE9, 0x22)                     # Latin-1 e-acute
  ))
)

test_that("the dialect is strict JSON", {
  for (i in seq_len(nrow(dialect))) {
    label <- encodeString(dialect$text[i], quote = "'")
    expect_identical(validate_json(dialect$text[i]), dialect$valid[i], label = label)
    expect_identical(parses(dialect$text[i]), dialect$valid[i], label = label)
  }
})

test_that("validation decides alike wherever a text falls in the blocks it is read by", {
  # The validator reads 64 bytes at a time: strings, escapes, backslash runs,
  # UTF-8 sequences and tokens cut by the edge of a block, and the last,
  # partial block, must be judged as the parser judges them.
  long <- data.frame(valid = c(TRUE, FALSE, TRUE, FALSE, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE),
    text = c(
      paste0('"', strrep("\\\\", 40), '"'),              # 80 backslashes, escaping each other
      paste0('"', strrep("\\\\", 40), '\\"'),          # 81: the quote is escaped
      paste0('"', strrep("\u00e9", 30), '\\u00e9"'),
      paste0('"', strrep("\u00e9", 30), '\\u00"'),
      paste0('["', strrep("ab\\\"", 30), '"]'),
      paste0('"', strrep("\U0001F600", 20), '"'),
      paste0('"', strrep("\U0001F600", 20), '\001"'),
      paste0('[', strrep("123456789,", 12), '-0.5e-3]'),
      paste0('[', strrep("123456789,", 12), '-0.5e-]'),
      paste0('{"', strrep("k", 70), '":[true,false,null]}'),
      paste0('{"', strrep("k", 70), '":[true,fals,null]}')))
  alone <- dialect$text != "" & !grepl("\ufeff", dialect$text, fixed = TRUE, useBytes = TRUE)
  cases <- rbind(dialect[alone, ], long)
  for (i in seq_len(nrow(cases))) {
    text <- cases$text[i]
    label <- encodeString(text, quote = "'")
    shifted <- vapply(0:64, function(k) validate_json(paste0(strrep(" ", k), text)), logical(1))
    expect_identical(unique(shifted), cases$valid[i], label = label)
    # Inside an array, after a value that fills part of a block, and
    # followed by whitespace, as tokens in the middle of a text are.
    inside <- vapply(0:64, function(k) {
      validate_json(paste0('["', strrep("x", k), '",', text, strrep(" ", 40), "]"))
    }, logical(1))
    expect_identical(unique(inside), cases$valid[i], label = label)
  }
  expect_identical(vapply(long$text, parses, logical(1), USE.NAMES = FALSE), long$valid)
})

test_that("at most 256 arrays and objects may be open at once", {
  expect_true(validate_json(nested_arrays(256)))
  expect_false(validate_json(nested_arrays(257)))
  expect_true(parses(nested_arrays(256)))
  expect_false(parses(nested_arrays(257)))
  # Arrays and objects count together.
  mixed <- function(pairs, extra = "") {
    paste0(strrep('{"a":[', pairs), extra, "1", if (nzchar(extra)) "]", strrep("]}", pairs))
  }
  expect_true(validate_json(mixed(128)))
  expect_false(validate_json(mixed(128, "[")))
  # A failure deep inside must not be hidden by the depth bookkeeping.
  expect_false(validate_json(paste0(strrep("[", 256), "1,", strrep("]", 256))))
})

test_that("numbers become R integers only when they are integers R can hold", {
  numbers <- list(
    "2147483647" = 2147483647L, "-2147483647" = -2147483647L,
    "-2147483648" = -2147483648, "2147483648" = 2147483648,
    "1e3" = 1000L, "1E+2" = 100L, "1e2" = 100L, "-0" = 0L, "0e400" = 0L,
    "9223372036854775807" = 2^63, "-9223372036854775808" = -2^63,
    "9223372036854775808" = 2^63, "1e18" = 1e18, "1e19" = 1e19,
    "2.0" = 2, "1.0e2" = 100, "10e-1" = 1, "2e-3" = 0.002, "0.1" = 0.1,
    "-1.5" = -1.5, "-1e-2" = -0.01, "-15e-1" = -1.5, "-1e19" = -1e19,
    "-12345678901234567.5" = -12345678901234567.5,
    "5e-324" = 5e-324, "1.7976931348623157e308" = .Machine$double.xmax,
    "2.2250738585072014e-308" = .Machine$double.xmin
  )
  for (text in names(numbers)) {
    expect_identical(from_json(text), numbers[[text]], info = text)
  }
  expect_identical(1 / from_json("-0.0"), -Inf)
})

test_that("doubles are correctly rounded", {
  # Each line: float16, float32 and float64 bits in hex, then the decimal.
  files <- list.files(shared_data("numbers"), pattern = "[.]txt$", full.names = TRUE)
  lines <- unlist(lapply(files, readLines))
  text <- substring(lines, 32)
  bits <- substr(lines, 15, 30)
  # Only the spellings JSON allows; integers are compared as doubles.
  json <- grepl("^-?(0|[1-9][0-9]*)([.][0-9]+)?([eE][-+]?[0-9]+)?$", text)
  text <- text[json]
  bits <- bits[json]
  expected <- vapply(bits, function(b) {
    readBin(as.raw(strtoi(substring(b, seq(15, 1, -2), seq(16, 2, -2)), 16L)), "double")
  }, numeric(1), USE.NAMES = FALSE)
  # Overflow to infinity and non-zero digits rounding to zero are refused.
  refused <- is.infinite(expected) | (expected == 0 & grepl("[1-9]", sub("[eE].*", "", text)))
  expect_false(any(vapply(text[refused], validate_json, logical(1))))
  expect_false(any(vapply(text[refused], parses, logical(1))))
  accepted <- paste0("[", paste(text[!refused], collapse = ","), "]")
  expect_true(validate_json(accepted))
  got <- from_json(accepted)
  wrong <- which(got != expected[!refused])
  expect_identical(text[!refused][wrong], character(0))
  # The same with a minus sign, which every conversion path must keep.
  negated <- from_json(paste0("[-", paste(text[!refused], collapse = ",-"), "]"))
  wrong <- which(negated != -expected[!refused])
  expect_identical(text[!refused][wrong], character(0))
})

test_that("a repeated key keeps its first place and its last value", {
  expect_identical(from_json('{"a":1,"b":2,"a":[3]}'), list(a = 3L, b = 2L))
  expect_identical(from_json('{"a":1,"b":2,"a":[3]}', simplifyVector = FALSE),
                   list(a = list(3L), b = 2L))
  expect_identical(from_json('{"a":1,"a":2}'), list(a = 2L))
  # Keys compare after unescaping.
  expect_identical(from_json('{"a":1,"\\u0061":2}'), list(a = 2L))
  expect_identical(from_json('{"\\u00e9":1,"\u00e9":{"x":null}}'),
                   setNames(list(list(x = NULL)), "\u00e9"))
  # Objects too large to compare their keys pairwise.
  keys <- sprintf("key%02d", 1:20)
  text <- paste0("{", paste0('"', c(keys, "key03", "key15", "key03"), '":', c(1:20, 103L, 115L, 203L),
                             collapse = ","), "}")
  expected <- as.list(setNames(c(1:20), keys))
  expected$key03 <- 203L
  expected$key15 <- 115L
  expect_identical(from_json(text), expected)
  # A large object with the keys of the one before it, but for a repeat,
  # is merged all the same.
  members <- function(keys) paste0('{', paste0('"', keys, '":', seq_along(keys), collapse = ","), '}')
  text <- paste0("[", members(keys[1:10]), ",", members(c(keys[1:9], "key01")), ",",
                 members(keys[1:10]), "]")
  got <- from_json(text, simplifyVector = FALSE)
  expect_identical(got[[2]], c(list(key01 = 10L), as.list(setNames(2:9, keys[2:9]))))
  expect_identical(got[[3]], got[[1]])
  # Keys differing only at the ends or in length stay apart.
  expect_identical(from_json('{"ab":1,"ba":2,"a":3,"abc":4,"":5,"b":6}'),
                   setNames(as.list(1:6), c("ab", "ba", "a", "abc", "", "b")))
})

test_that("the parsing cases of JSONTestSuite are judged as our dialect demands", {
  dir <- shared_data("jsontestsuite", "test_parsing")
  files <- list.files(dir, pattern = "[.]json$")
  # The cases left to the parser: only integers too large for 64 bits are
  # accepted (as doubles). Numbers overflowing or underflowing a double,
  # broken surrogates, malformed UTF-8, other encodings, a byte-order mark
  # and 500 levels of nesting are refused.
  implementation_defined <- c(
    i_number_too_big_neg_int = TRUE, i_number_too_big_pos_int = TRUE,
    i_number_very_big_negative_int = TRUE,
    i_number_double_huge_neg_exp = FALSE, i_number_huge_exp = FALSE,
    i_number_neg_int_huge_exp = FALSE, i_number_pos_double_huge_exp = FALSE,
    i_number_real_neg_overflow = FALSE, i_number_real_pos_overflow = FALSE,
    i_number_real_underflow = FALSE,
    i_object_key_lone_2nd_surrogate = FALSE, i_string_1st_surrogate_but_2nd_missing = FALSE,
    i_string_1st_valid_surrogate_2nd_invalid = FALSE, "i_string_UTF8_surrogate_U+D800" = FALSE,
    i_string_incomplete_surrogate_and_escape_valid = FALSE,
    i_string_incomplete_surrogate_pair = FALSE, i_string_incomplete_surrogates_escape_valid = FALSE,
    i_string_invalid_lonely_surrogate = FALSE, i_string_invalid_surrogate = FALSE,
    "i_string_inverted_surrogates_U+1D11E" = FALSE, i_string_lone_second_surrogate = FALSE,
    "i_string_UTF-8_invalid_sequence" = FALSE, "i_string_invalid_utf-8" = FALSE,
    i_string_iso_latin_1 = FALSE, i_string_lone_utf8_continuation_byte = FALSE,
    i_string_not_in_unicode_range = FALSE, i_string_overlong_sequence_2_bytes = FALSE,
    i_string_overlong_sequence_6_bytes = FALSE, i_string_overlong_sequence_6_bytes_null = FALSE,
    "i_string_truncated-utf-8" = FALSE,
    "i_string_UTF-16LE_with_BOM" = FALSE, i_string_utf16BE_no_BOM = FALSE,
    i_string_utf16LE_no_BOM = FALSE,
    i_structure_500_nested_arrays = FALSE, "i_structure_UTF-8_BOM_empty_object" = FALSE
  )
  case_names <- sub("[.]json$", "", files)
  expect_setequal(case_names[startsWith(files, "i_")], names(implementation_defined))
  for (i in seq_along(files)) {
    file <- files[i]
    expected <- switch(substr(file, 1, 2),
                       y_ = TRUE, n_ = FALSE, i_ = implementation_defined[[case_names[i]]])
    bytes <- file_bytes(file.path(dir, file))
    if (any(bytes == 0)) {
      # A zero byte cannot be part of an R string; such files go through
      # the file reader, which must refuse them all.
      expect_false(expected, info = file)
      expect_error(read_json(file.path(dir, file)), info = file)
      next
    }
    text <- rawToChar(bytes)
    Encoding(text) <- "UTF-8"
    expect_identical(validate_json(text), expected, info = file)
    expect_identical(parses(text), expected, info = file)
    # The file reader comes to the same value, or fails too.
    in_memory <- tryCatch(list(from_json(text, simplifyVector = FALSE)), error = function(e) NULL)
    from_file <- tryCatch(list(read_json(file.path(dir, file))), error = function(e) NULL)
    expect_identical(from_file, in_memory, info = file)
  }
})
