# JSON pointer queries, raw bytes and connections as the readers' input,
# and gzip files read by read_json().

doc <- '{"statuses":[{"user":{"name":"a","id":1}},{"user":{"name":"b","id":2}}],"a/b":{"m~n":true},"z":null}'

test_that("query converts only the value a JSON pointer names, from text, bytes, files and connections", {
  cases <- list(
    list(query = "", value = from_json(doc)),
    list(query = "/statuses/1/user", value = list(name = "b", id = 2L)),
    list(query = "/statuses/0/user/name", value = "a"),
    list(query = "/statuses", value = from_json(doc)$statuses),
    list(query = "/a~1b/m~0n", value = TRUE),
    list(query = "/z", value = NULL))
  plain <- tempfile(fileext = ".json")
  packed <- tempfile(fileext = ".json.gz")
  on.exit(unlink(c(plain, packed)))
  writeLines(doc, plain)
  con <- gzfile(packed, "w")
  writeLines(doc, con)
  close(con)
  readers <- list(text = function(q) from_json(doc, query = q),
                  bytes = function(q) from_json(charToRaw(doc), query = q),
                  file = function(q) read_json(plain, simplifyVector = TRUE, query = q),
                  gzip = function(q) read_json(packed, simplifyVector = TRUE, query = q),
                  connection = function(q) read_json(gzfile(packed), simplifyVector = TRUE, query = q),
                  text_connection = function(q) from_json(file(plain), query = q))
  for (case in cases) {
    for (reader in names(readers)) {
      expect_identical(readers[[reader]](case$query), case$value, info = paste(reader, case$query))
    }
  }
})

test_that("a pointer that is malformed or names nothing fails saying where", {
  cases <- c(
    "statuses" = 'JSON pointer "statuses" must be empty or begin with "/"',
    "/nope" = 'JSON pointer "/nope" does not resolve: the object at the root has no member "nope"',
    "/statuses/2" = 'JSON pointer "/statuses/2" does not resolve: the array at "/statuses" of 2 elements has no element "2"',
    "/statuses/01" = 'JSON pointer "/statuses/01" does not resolve: the array at "/statuses" of 2 elements has no element "01"',
    "/statuses/-" = 'JSON pointer "/statuses/-" does not resolve: the array at "/statuses" of 2 elements has no element "-"',
    "/z/x" = 'JSON pointer "/z/x" does not resolve: the value at "/z" is no array or object',
    "/a~2b" = 'JSON pointer "/a~2b" has a "~" not followed by "0" or "1"')
  for (query in names(cases)) {
    expect_identical(error_text(from_json(doc, query = query)), cases[[query]], info = query)
  }
  for (query in list(character(0), NA_character_, c("/z", NA), 1)) {
    expect_identical(error_text(from_json(doc, query = query)), "query must be NULL or JSON pointers",
                     info = deparse(query))
  }
})

# The value of `expr`, or its error's message as list(error = ), syntax
# errors all alike (their places differ between a text and a file).
answer_of <- function(expr) {
  tryCatch(expr, error = function(e) {
    message <- conditionMessage(e)
    list(error = if (startsWith(message, "invalid JSON")) "invalid JSON" else message)
  })
}

# The readers that stream a file through the window, each given the path of
# a plain and of a gzip copy of the same text.
streamed_readers <- list(
  file = function(plain, packed, q) read_json(plain, query = q),
  gzip = function(plain, packed, q) read_json(packed, query = q),
  connection = function(plain, packed, q) read_json(file(plain), query = q),
  gzip_connection = function(plain, packed, q) read_json(gzfile(packed), query = q))

# For each text and pointer (or vector of pointers), the answer of every
# streamed reader is that of from_json() parsing the text in memory and
# resolving the pointers there.
expect_streamed_as_in_memory <- function(texts, pointers) {
  plain <- tempfile(fileext = ".json")
  packed <- tempfile(fileext = ".json.gz")
  on.exit(unlink(c(plain, packed)))
  for (text in texts) {
    writeBin(charToRaw(text), plain)
    writeBin(gzip_member(text), packed)
    for (q in pointers) {
      expected <- answer_of(from_json(text, simplifyVector = FALSE, query = q))
      for (reader in names(streamed_readers)) {
        expect_identical(answer_of(streamed_readers[[reader]](plain, packed, q)), expected,
                         info = paste(reader, text, paste(q, collapse = " ")))
      }
    }
  }
}

test_that("a query streamed through the window answers as the one resolved in memory", {
  texts <- c(
    '{"a":[1,{"b":"x\\u00e9","":3,"~/":4,"c/d":[5]}],"z":null,"":{"":6}}',
    # Repeated keys: the last value of each, at every level.
    '{"k":1,"k":{"m":2},"k":[3,{"m":[4]}]}', '{"a":{"b":1},"a":{"c":2}}', '{"a":[1,2],"b":0,"a":[5]}',
    '[[],{},[0,[1,[2]]],"s",-1.5e3,true]', ' 7 ', '{"e\\"sc":{"\\u0078":1}}',
    # Invalid before, at and after the value named.
    '{"a":[1,2', '{"a":1} x', '[1,2]]', '   ', '{"a":1,"b":[1,]}', '[{"a":1},{"a":2}', '{"a":01}')
  pointers <- c("", "/", "//", "/a", "/a/0", "/a/1", "/a/1/b", "/a/1/", "/a/1/~0~1", "/a/1/c~1d/0", "/z",
                "/z/q", "/0", "/2/1/1/0", "/5", "/6", "/-", "/a/-", "/01", "/00", "/1/x", "/k", "/k/0", "/k/1/m/0",
                "/k/m", "/a/b", "/a/c", "/e\"sc/x", "x", "/a~", "/q/a~2", "/a/1/a~2", "/a/99999999999999999999")
  expect_streamed_as_in_memory(texts, pointers)
})

test_that("several pointers give the list of their values, in their order", {
  statuses <- from_json(doc)$statuses
  cases <- list(
    list(query = c("/z", "/a~1b/m~0n"), value = list(NULL, TRUE)),
    list(query = c("/statuses/1/user/name", "/statuses/0/user/id", "/z"), value = list("b", 1L, NULL)),
    # The same pointer twice, and one inside the value of another.
    list(query = c("/a~1b", "/a~1b"), value = list(list(`m~n` = TRUE), list(`m~n` = TRUE))),
    list(query = c("/statuses/0/user/name", "/statuses", "/statuses/1"),
         value = list("a", statuses, list(user = list(name = "b", id = 2L)))),
    list(query = c("", "/z"), value = list(from_json(doc), NULL)),
    # One pointer in a vector is the value itself.
    list(query = c("/statuses/0/user/name"), value = "a"),
    # The first pointer, in their order, that names nothing fails.
    list(query = c("/z", "/nope", "/statuses/9"),
         value = list(error = 'JSON pointer "/nope" does not resolve: the object at the root has no member "nope"')),
    list(query = c("/z", "/statuses/0/user/name/x", "bad"),
         value = list(error = 'JSON pointer "/statuses/0/user/name/x" does not resolve: the value at "/statuses/0/user/name" is no array or object')))
  for (case in cases) {
    expect_identical(answer_of(from_json(doc, query = case$query)), case$value, info = paste(case$query, collapse = " "))
  }
  texts <- c(doc, '{"k":1,"k":{"m":2},"k":[3,{"m":[4]}]}', '[[],{},[0,[1,[2]]],"s"]', '{"a":[1,2', '{"a":1} x')
  pointer_sets <- list(c("/k", "/k/1/m/0", "/k/1"), c("/2/1/1/0", "/0", "/2/1"), c("/a", "/a/1", "/a"),
                       c("", "/statuses/0"), c("/k/9", "/k/0"), c("/a", "x"), c("/2", "/1/x"))
  expect_streamed_as_in_memory(texts, pointer_sets)
})

test_that("a query into a file larger than the window finds its value anywhere, and checks the whole file", {
  # About 3 MB: three windows and more before the last member.
  filler <- paste(rep('{"s":"abcdefghij\\n","n":12345.5,"t":[true,null,{"u":[]}]}', 60000), collapse = ",")
  text <- paste0('{"head":{"x":[1,2,3]},"filler":[', filler, '],"tail":{"deep":[0,{"v":"end\\u00e9"}]}}')
  expect_gt(nchar(text), 3 * 1048576)
  pointers <- list("/tail/deep/1/v", "/head/x", "/filler/59999", "/filler/60000", "/tail/none", "/head/x/3",
                   c("/tail/deep/1/v", "/filler/30000/t/2", "/head"), c("/filler/59999/s", "/filler/60000"))
  expect_streamed_as_in_memory(text, pointers)
  with_file(text, function(path) expect_identical(read_json(path, query = "/tail/deep/1/v"), "end\u00e9"))
  # Invalid text after the value named still fails, saying where.
  bad <- paste0(substr(text, 1, nchar(text) - 1), ",}")
  with_file(bad, function(path) {
    expect_match(error_text(read_json(path, query = "/head/x")), "^invalid JSON file at line 1, column [0-9]+ \\(byte")
  })
})

test_that("a query reads out of a file more than the memory holds whole", {
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  # 2e7 numbers: a read of the whole file holds a document of 320 MB.
  writeChar(paste0('{"numbers":[', strrep("0,", 2e7), '0],"last":"found"}'), path, eos = NULL)
  script <- paste0('
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
path <- "', path, '"
', child_probe_point, '
said <- function(key, expr) cat(key, tryCatch(expr, error = function(e) "error"), "\\n")
said("last", read_json(path, query = "/last"))
said("element", read_json(path, query = "/numbers/19999999"))
said("both", paste(unlist(read_json(path, query = c("/last", "/numbers/19999999"))), collapse = ","))
said("whole", length(read_json(path)$numbers))
')
  lines <- run_child_with_headroom(script, 64 * 1024)
  info <- paste(lines, collapse = "\n")
  expect_identical(child_value(lines, "last"), "found", info = info)
  expect_identical(child_value(lines, "element"), "0", info = info)
  expect_identical(child_value(lines, "both"), "found,0", info = info)
  expect_identical(child_value(lines, "whole"), "error", info = info)
})

test_that("an interrupt ends a query's walk through a long file or connection, and the next call works", {
  script <- paste0('
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
', child_interrupt_tools, '
# 100 MB of numbers to pass over before the value named.
path <- tempfile(fileext = ".json")
writeChar(paste0("{\\"a\\":[", strrep("0,", 5e7), "0],\\"b\\":1}"), path, eos = NULL)
cat("file", interrupted_run(function() read_json(path, query = "/b")), "\\n")
cat("connection", interrupted_run(function() read_json(file(path), query = "/b")), "\\n")
cat("next_ok", identical(read_json(path, query = "/b"), 1L), "\\n")
')
  expect_child_interrupted(script, c("file", "connection"))
})

test_that("connections of every kind are read in blocks, left open or closed as given", {
  text <- '{"a":[1,{"b":"x"}],"c":true}'
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  # Each connection opened as R's readers open it, on a file written by R's
  # own writer of the same kind.
  kinds <- list(file = file, gzfile = gzfile, bzfile = bzfile, xzfile = xzfile)
  for (kind in names(kinds)) {
    path <- file.path(dir, kind)
    con <- kinds[[kind]](path, "wb")
    writeLines(text, con)
    close(con)
    opens <- list(
      file = kinds[[kind]],
      pipe = function(path) pipe(paste("cat", shQuote(file.path(dir, "file")))))
    for (open_kind in names(opens)) {
      if (open_kind == "pipe" && (kind != "file" || .Platform$OS.type != "unix")) next
      info <- paste(kind, open_kind)
      before <- nrow(showConnections(all = TRUE))
      expect_identical(read_json(opens[[open_kind]](path), query = "/a/1/b"), "x", info = info)
      expect_identical(read_json(opens[[open_kind]](path), simplifyVector = TRUE), from_json(text), info = info)
      expect_identical(nrow(showConnections(all = TRUE)), before, info = info)
      con <- opens[[open_kind]](path)
      open(con, "rb")
      expect_identical(read_json(con, query = "/c"), TRUE, info = info)
      expect_true(isOpen(con), info = info)
      close(con)
    }
  }
  # An error of R's while reading ends the read with R's message.
  write_only <- file(file.path(dir, "written"), "wb")
  expect_identical(error_text(read_json(write_only, query = "/a")), "cannot read from this connection")
  close(write_only)
  # A connection is read once. Without a query its whole text is parsed, so
  # a token of any length is read and a syntax error placed; a query
  # streams it through the window, where a token longer than the window
  # cannot be read, and a syntax error past the window has no place.
  long <- file.path(dir, "long")
  writeLines(paste0('["', strrep("x", 1500000), '", 2]'), long)
  expect_identical(nchar(read_json(file(long))[[1]]), 1500000L)
  expect_identical(nchar(from_json(file(long), query = "/0")), 1500000L)
  expect_identical(error_text(read_json(file(long), query = "/1")),
                   "invalid JSON input or token exceeds the input window")
  writeLines(paste0("[", strrep(" ", 2e6), "1,]"), long)
  expect_identical(error_text(read_json(file(long))),
                   "invalid JSON input at line 1, column 2000004 (byte 2000003): expected a value after ',', found ']'")
  # A syntax error, told as one, though past the window it has no place.
  expect_identical(error_text(read_json(file(long), query = "/0")), "invalid JSON input")
  writeLines("[1,]", long)
  expect_identical(error_text(read_json(file(long), query = "/0")),
                   "invalid JSON input at line 1, column 4 (byte 3): expected a value after ',', found ']'")
})

test_that("bytes and connections are read whole; a zero byte is refused", {
  expect_identical(from_json(charToRaw("[1,2]")), 1:2)
  expect_identical(error_text(from_json(as.raw(c(0x5b, 0, 0x5d)))), "invalid JSON input: the bytes hold a zero byte")
  path <- tempfile()
  on.exit(unlink(path))
  writeLines("[1,2]", path)
  con <- file(path, "rb")
  on.exit(close(con), add = TRUE)
  expect_identical(from_json(con), 1:2)
  expect_true(isOpen(con))
  before <- nrow(showConnections(all = TRUE))
  expect_identical(read_json(file(path), simplifyVector = TRUE), 1:2)
  expect_identical(nrow(showConnections(all = TRUE)), before)
})
