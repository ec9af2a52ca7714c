# read_json(): one JSON document from a file, read through a 1 MiB window.

read_call <- function(path, v = FALSE, df = FALSE, m = FALSE) {
  .Call(quillet:::quillet_read_json, path, v, df, m)
}

# read_json() of a file holding `content`, with the given switches.
read_content <- function(content, ...) with_file(content, function(path) read_json(path, ...))

# The message of reading a file holding `content`, or NA.
read_failure <- function(content) error_text(read_content(content))

window <- 1048576
bad_file <- "invalid JSON file or token exceeds the input window"
empty <- "invalid JSON file: the file is empty"

# What read_json() says of an invalid file: where and why.
file_error <- function(line, column, byte, reason) {
  syntax_error("invalid JSON file", line, column, byte, reason)
}
trailing <- function(line, column, byte, found) {
  file_error(line, column, byte, paste("expected the end of the file after the JSON value, found", found))
}

test_that("a file holds one document with optional whitespace around it", {
  read <- list(
    list(content = "null", value = NULL),
    list(content = " \n\tnull\r\n ", value = NULL),
    list(content = "12", value = 12L),
    list(content = "\n-1.5e1", value = -15),
    list(content = '"x"', value = "x"),
    list(content = "true\n", value = TRUE),
    list(content = "[1,2] \n", value = list(1L, 2L)),
    list(content = '{"a":[]}', value = list(a = list()))
  )
  for (case in read) {
    expect_identical(read_content(case$content), case$value, info = case$content)
  }
  deep <- read_content(c(nested_arrays(256), "\n"))
  for (level in 1:255) deep <- deep[[1]]
  expect_identical(deep, list())
})

test_that("anything else in a file is refused with its own message", {
  refused <- list(
    list(content = "", message = empty),
    list(content = " \n\r\t  \n", message = file_error(3, 1, 7, "expected a JSON value, found the end of the file")),
    list(content = strrep(" ", 3 * window),
         message = file_error(1, 3 * window + 1, 3 * window, "expected a JSON value, found the end of the file")),
    list(content = c(as.raw(c(0xef, 0xbb, 0xbf)), charToRaw("{}")),
         message = file_error(1, 1, 0, "expected a JSON value, found byte 0xEF (a byte-order mark?)")),
    list(content = nested_arrays(257), message = file_error(1, 257, 256, "more than 256 nested arrays and objects")),
    list(content = "[1,2] x", message = trailing(1, 7, 6, "'x'")),
    list(content = "{} {}", message = trailing(1, 4, 3, "'{'")),
    list(content = "1 2", message = trailing(1, 3, 2, "'2'")),
    list(content = "[1]]", message = trailing(1, 4, 3, "']'")),
    list(content = "null null", message = trailing(1, 6, 5, "'n'")),
    list(content = "[1] // comment", message = trailing(1, 5, 4, "'/'")),
    list(content = "[1]\f", message = trailing(1, 4, 3, "byte 0x0C")),
    list(content = c(charToRaw("[1,2]"), as.raw(0)), message = trailing(1, 6, 5, "byte 0x00")),
    list(content = c(charToRaw("12 \n"), as.raw(c(0, 0x0a))), message = trailing(2, 1, 4, "byte 0x00")),
    list(content = c("[1]", strrep(" ", 3 * window), "x"),
         message = trailing(1, 3 * window + 4, 3 * window + 3, "'x'")),
    list(content = c(as.raw(0), charToRaw("[1]")),
         message = file_error(1, 1, 0, "expected a JSON value, found byte 0x00")),
    list(content = "[1,]", message = file_error(1, 4, 3, "expected a value after ',', found ']'")),
    list(content = "+1", message = file_error(1, 1, 0, "expected a JSON value, found '+'")),
    list(content = "'a'", message = file_error(1, 1, 0, paste("expected a JSON value, found a single quote",
                                                             "(JSON strings take double quotes)"))),
    list(content = '["a\tb"]',
         message = file_error(1, 4, 3, "control character (byte 0x09) in a string; escape it")),
    list(content = '["\\uD800"]',
         message = file_error(1, 3, 2, "invalid \\u escape: a high surrogate not followed by a low surrogate escape")),
    list(content = c(charToRaw('["'), as.raw(c(0xc3, 0x28)), charToRaw('"]')),
         message = file_error(1, 3, 2, "invalid UTF-8 in a string")),
    list(content = "[1e400]", message = file_error(1, 2, 1, "number too large for a double")),
    list(content = "/* x */ 1", message = file_error(1, 1, 0, "expected a JSON value, found '/'")),
    list(content = '["a\\u0000"]', message = "JSON strings containing \\u0000 cannot be represented in R")
  )
  for (case in refused) {
    content <- case$content
    label <- if (is.raw(content)) paste(content, collapse = " ") else substr(paste(content, collapse = ""), 1, 40)
    expect_identical(read_failure(content), case$message, info = label)
  }
})

test_that("a file cut short anywhere is refused", {
  cuts <- c("[", "[ ", "[1", "[1,", "[1, ", "[1,2", "[[1]", "[[1],", '["ab', '["ab"',
            "{", "{ ", '{"', '{"a', '{"a"', '{"a":', '{"a":1', '{"a":1,', '{"a":{}',
            '{"a":[1', '"abc', '"\\u00', "tru", "nul", "-", "1e", "1.")
  for (cut in cuts) {
    alone <- read_failure(cut)
    expect_true(has_place(alone) && startsWith(alone, "invalid JSON file at line 1,"), info = cut)
    # After whitespace, the same reason as many characters and bytes on.
    at <- as.numeric(regmatches(alone, regexec("column ([0-9]+) \\(byte ([0-9]+)\\)", alone))[[1]][2:3])
    moved <- sub("column [0-9]+ \\(byte [0-9]+\\)",
                 sprintf("column %.0f (byte %.0f)", at[1] + window - 2, at[2] + window - 2), alone)
    expect_identical(read_failure(c(strrep(" ", window - 2), cut)), moved, info = cut)
  }
})

test_that("whitespace of any length may surround the document and its tokens", {
  pads <- c(window - 3, window - 2, window - 1, window, 2 * window + 1)
  for (pad in pads) {
    spaces <- strrep(" ", pad)
    expect_identical(read_content(c(spaces, "12")), 12L, info = pad)
    expect_identical(read_content(c(spaces, "true")), TRUE, info = pad)
    expect_identical(read_content(c("[1,", spaces, '"x",', spaces, "2.5]", spaces)),
                     list(1L, "x", 2.5), info = pad)
    expect_identical(read_content(c('{"k"', spaces, ":", spaces, "null}")), list(k = NULL), info = pad)
  }
})

test_that("a file many times the window reads like the same text in memory", {
  n <- 60000
  records <- sprintf('{"id":%d,"name":"name %d \\u00e9\u00e9","score":%s,"ok":%s,"none":null}',
                     seq_len(n), seq_len(n), format(seq_len(n) / 7, digits = 15),
                     ifelse(seq_len(n) %% 2 == 0, "true", "false"))
  text <- paste0("[\n  ", paste(records, collapse = ",\n  "), "\n]\n")
  expect_gt(nchar(text, "bytes"), 5 * window)
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  writeBin(charToRaw(text), path)
  got <- read_json(path, simplifyVector = TRUE)
  expect_identical(got, from_json(text))
  expect_identical(nrow(got), as.integer(n))
  expect_identical(read_json(path), from_json(text, simplifyVector = FALSE))
})

test_that("an array of records read in columns is what converting the whole document makes", {
  # Arrays of records making a frame of atomic and list columns are read in
  # two passes through the window; the others whole, as before.
  n <- 40000L  # several batches, several windows
  i <- seq_len(n)
  flat <- sprintf('{"id":%d,"s":"v%d","x":%s}', i, i %% 7L, ifelse(i %% 5L == 0L, "null", "true"))
  last <- function(record) c(flat[-n], record)
  cases <- list(
    flat = flat,
    key_in_last = last('{"late":"only here"}'),
    double_in_last = last('{"id":0.5}'),
    list_in_last = last('{"id":[1,2],"x":{"a":1}}'),
    string_in_last = last('{"id":"a"}'),
    leading_null = c("null", flat),
    repeated_key = last('{"id":1,"id":2}'),
    row_names = sprintf('{"_row":"r%d","v":%d}', i, i),
    frame_column = sprintf('{"o":{"a":%d}}', i),
    not_records = as.character(i),
    not_object_in_last = last("[1]"),
    empty = character(0),
    # Empty arrays typed by cells only the last batch holds; dates.
    empty_cells_typed_late = c(rep('{"t":[]}', n - 1L), '{"t":["x"]}'),
    dates = sprintf('{"at":{"$date":%d000}}', i),
    big_integers = last('{"id":12345678901234567890}')
  )
  whole <- function(path, flatten = FALSE) {
    .Call(quillet:::quillet_read, path, "file", quillet:::read_options(TRUE, TRUE, TRUE, flatten, FALSE, FALSE))
  }
  path <- tempfile(fileext = ".json")
  gzip <- paste0(path, ".gz")
  on.exit(unlink(c(path, gzip)))
  for (name in names(cases)) {
    text <- paste0("[", paste(cases[[name]], collapse = ",\n"), "]")
    writeLines(text, path)
    # A gzip file is inflated on each pass.
    con <- gzfile(gzip, "wb")
    writeLines(text, con)
    close(con)
    for (file in c(path, gzip)) {
      expect_identical(read_json(file, simplifyVector = TRUE), whole(path), info = paste(name, file))
      expect_identical(read_json(file, simplifyVector = TRUE, flatten = TRUE), whole(path, TRUE),
                       info = paste(name, file))
    }
  }
  writeLines(paste0("[", paste(flat, collapse = ","), "] 1"), path)
  expect_match(error_text(read_json(path, simplifyVector = TRUE)),
               "expected the end of the file after the JSON value, found '1'", fixed = TRUE)
})

test_that("a string may hold half the window, and read_json reads longer ones whole", {
  half <- 500000
  pieces <- c(strrep("a", half), strrep("\u00e9", half / 2), strrep("\\n", half / 2),
              strrep("b", half), strrep("\U1F600", half / 4), strrep("c", half))
  strings <- paste0('"', pieces, '"')
  array_text <- paste0("[", paste(strings, collapse = ","), "]")
  object_text <- paste0("{", paste0('"', seq_along(strings), strrep("k", 100000), '":', strings,
                                    collapse = ", "), "}")
  for (text in c(array_text, object_text)) {
    expect_identical(read_content(text), from_json(text, simplifyVector = FALSE))
  }
  expect_identical(nchar(read_content(paste0('"', strrep("d", 1000000), '"')), "bytes"), 1000000L)
  # The routine refuses a token longer than the window; read_json then reads
  # the file through the text parser.
  long <- paste0('"', strrep("e", 2000000), '"')
  for (text in c(long, paste0("[", long, "]"), paste0('{"a":', long, "}"))) {
    with_file(text, function(path) {
      expect_identical(error_text(read_call(path)), bad_file)
      expect_identical(read_json(path), from_json(text, simplifyVector = FALSE))
    })
  }
})

test_that("a file the window refuses is read whole, and says where it is invalid", {
  # 1.1 MB of records, one of them, 400 KB in, with a string of 700 KB.
  pad <- rep('{"id":0,"text":"\\u00e9"}', 16000)
  long <- sprintf('{"id":1,"text":"%s"}', strrep("\\u00e9x\\n", 700000 / 9))
  text <- paste0("[", paste(c(pad, long, pad[1:100]), collapse = ",\n"), "]")
  expect_gt(nchar(text, "bytes"), 1.1e6)
  with_file(text, function(path) {
    expect_identical(error_text(read_call(path)), bad_file)
    expect_identical(read_json(path), from_json(text, simplifyVector = FALSE))
    expect_identical(read_json(path, simplifyVector = TRUE), from_json(text))
  })
  huge <- strrep("x", 2 * window)
  invalid <- list(
    list(content = c('"', huge),
         message = file_error(1, 2 * window + 2, 2 * window + 1, "the file ends inside a string")),
    list(content = c("[", '"', huge, '",]'),
         message = file_error(1, 2 * window + 5, 2 * window + 4, "expected a value after ',', found ']'")),
    list(content = c('"', huge, '" x'), message = trailing(1, 2 * window + 4, 2 * window + 3, "'x'")),
    list(content = c(charToRaw(paste0('["', huge, '"]')), as.raw(0)),
         message = trailing(1, 2 * window + 5, 2 * window + 4, "byte 0x00")),
    list(content = c(charToRaw(paste0('["', huge)), as.raw(c(0xc3, 0x28)), charToRaw('"]')),
         message = file_error(1, 2 * window + 3, 2 * window + 2, "invalid UTF-8 in a string")),
    list(content = c('["', huge, '\\u0000"]'),
         message = "JSON strings containing \\u0000 cannot be represented in R")
  )
  for (case in invalid) {
    content <- case$content
    if (is.character(content)) content <- charToRaw(paste(content, collapse = ""))
    expect_identical(read_failure(content), case$message)
  }
})

# Reads a file its user may not read, with the routine and with read_json(),
# printing their messages.
locked_read_script <- '
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
locked <- tempfile(fileext = ".json")
writeLines("[1]", locked)
Sys.chmod(locked, "0000")
said <- function(key, expr) cat(key, tryCatch({ expr; "no error" }, error = conditionMessage), "\\n")
said("routine", .Call(quillet:::quillet_read_json, locked, FALSE, FALSE, FALSE))
said("read_json", read_json(locked))
unlink(locked)
'

test_that("a file that cannot be read says why", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  missing <- file.path(dir, "missing.json")
  empty_file <- file.path(dir, "empty.json")
  file.create(empty_file)
  cases <- list(
    list(path = missing, routine = "cannot open JSON file", message = "cannot open JSON file: no such file"),
    list(path = dir, routine = bad_file, message = "cannot open JSON file: is a directory"),
    list(path = empty_file, routine = bad_file, message = empty)
  )
  for (case in cases) {
    expect_identical(error_text(read_call(case$path)), case$routine, info = case$path)
    expect_identical(error_text(read_json(case$path)), case$message, info = case$path)
  }
  # Run as a user that cannot read everything, as root can.
  lines <- run_unprivileged_script(locked_read_script)
  info <- paste(lines, collapse = "\n")
  expect_identical(child_value(lines, "routine"), "cannot open JSON file", info = info)
  expect_identical(child_value(lines, "read_json"), "cannot open JSON file: permission denied", info = info)
})

test_that("the path is checked first, then the flags, then the file", {
  for (path in list(c("a.json", "b.json"), NA_character_, 1, NULL, character(0))) {
    expect_identical(error_text(read_call(path, NA, 1L, "x")), "path must be one string",
                     info = deparse(path))
    expect_identical(error_text(read_json(path, simplifyVector = NA)), "path must be one string",
                     info = deparse(path))
  }
  missing <- file.path(tempdir(), "no-such-file.json")
  flags <- list(
    list(args = list(NA, 1L, 1), message = "simplifyMatrix must be TRUE or FALSE"),
    list(args = list(NA, 1L, TRUE), message = "simplifyDataFrame must be TRUE or FALSE"),
    list(args = list(c(TRUE, FALSE), TRUE, TRUE), message = "simplifyVector must be TRUE or FALSE"),
    list(args = list(TRUE, TRUE, TRUE), message = "cannot open JSON file")
  )
  for (case in flags) {
    expect_identical(error_text(do.call(read_call, c(list(missing), case$args))), case$message)
  }
  expect_identical(error_text(read_json(missing)), "cannot open JSON file: no such file")
})

test_that("the path is taken in the native encoding", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  path <- file.path(dir, "\u00e9t\u00e9.json")
  writeBin(charToRaw("[1]"), path)
  latin1 <- iconv(path, "UTF-8", "latin1")
  skip_if(is.na(latin1) || Encoding(latin1) != "latin1")
  expect_identical(read_call(latin1, TRUE, TRUE, TRUE), 1L)
})

test_that("read_json keeps lists unless asked to simplify", {
  with_file('{"rows":[{"a":1,"b":"x"},{"a":2,"b":"y"}],"m":[[1,2],[3,4]]}', function(path) {
    expect_identical(read_json(path),
                     list(rows = list(list(a = 1L, b = "x"), list(a = 2L, b = "y")),
                          m = list(list(1L, 2L), list(3L, 4L))))
    expect_identical(read_json(path, simplifyVector = TRUE),
                     list(rows = data.frame(a = 1:2, b = c("x", "y")),
                          m = matrix(1:4, 2, byrow = TRUE)))
    for (flags in list(c(TRUE, TRUE, TRUE), c(TRUE, FALSE, TRUE), c(TRUE, TRUE, FALSE), c(FALSE, TRUE, TRUE))) {
      expect_identical(read_json(path, flags[1], flags[2], flags[3]),
                       from_json(rawToChar(file_bytes(path)), flags[1], flags[2], flags[3]))
    }
  })
})

test_that("the benchmark files read like their text in memory", {
  for (name in c("canada.json", "citm_catalog.json", "twitter.json")) {
    path <- shared_data("bench", name)
    text <- rawToChar(file_bytes(path))
    Encoding(text) <- "UTF-8"
    expect_identical(read_json(path, simplifyVector = TRUE), from_json(text), info = name)
    expect_identical(read_json(path), from_json(text, simplifyVector = FALSE), info = name)
  }
})

test_that("a file written to, cut or extended while it is read fails, never giving what it held", {
  expect_changes_seen("read_json")
})

test_that("an early syntax error in a file far larger than memory allows is placed, plain or gzip", {
  script <- paste0('
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
plain <- tempfile(fileext = ".json")
# 600 MB, sparse: "[1x" and zero bytes after it.
con <- file(plain, "wb")
writeBin(charToRaw("[1x"), con)
seek(con, 6e8 - 1, rw = "write")
writeBin(as.raw(0x5d), con)
close(con)
gz <- tempfile(fileext = ".json.gz")
con <- gzfile(gz, "wb", compression = 1)
writeBin(charToRaw("[1x"), con)
for (i in 1:30) writeBin(raw(1e7), con)
close(con)
', child_probe_point, '
said <- function(key, expr) cat(key, tryCatch({ expr; "no error" }, error = conditionMessage), "\\n")
said("plain", read_json(plain))
said("plain_query", read_json(plain, query = "/0"))
said("gzip", read_json(gz))
said("gzip_query", read_json(gz, query = "/0"))
unlink(c(plain, gz))
')
  # Far less than either file, read whole, would take.
  lines <- run_child_with_headroom(script, 200 * 1024)
  info <- paste(lines, collapse = "\n")
  placed <- "invalid JSON file at line 1, column 3 (byte 2): expected ',' or ']' after an array element, found 'x'"
  for (key in c("plain", "plain_query", "gzip", "gzip_query")) {
    expect_identical(child_value(lines, key), placed, info = paste(key, info))
  }
})

test_that("an interrupt ends a read of an array of records in columns, and the next read works", {
  script <- paste0('
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
', child_interrupt_tools, '
# An array of records whose two passes take a while, its elements parsed on
# a thread of their own.
path <- tempfile(fileext = ".json")
i <- seq_len(400000)
writeLines(paste0("[", paste(sprintf("{\\"id\\":%d,\\"s\\":\\"v%d\\",\\"o\\":{\\"x\\":%d.5}}", i, i, i),
                             collapse = ","), "]"), path)
cat("array", interrupted_run(function() read_json(path, simplifyVector = TRUE)), "\\n")
cat("next_ok", identical(nrow(read_json(path, simplifyVector = TRUE)), 400000L), "\\n")
')
  expect_child_interrupted(script, "array")
})
