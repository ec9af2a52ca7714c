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
  expect_identical(error_text(from_json(doc, query = c("/a", "/b"))), "query must be NULL or one JSON pointer")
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
