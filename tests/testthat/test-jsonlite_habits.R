# What users of jsonlite expect on read: empty arrays typed as the cells
# around them, {"$date": ...} objects as date-times, unique names when
# flattening, in every reader (a handler's batches and the batched whole
# read of a big file too); and the unbox() and flatten() helpers.

empty_frame <- function(...) structure(list(...), row.names = integer(0), class = "data.frame")
utc <- function(x) structure(x, class = c("POSIXct", "POSIXt"), tzone = "UTC")
local_time <- function(x) structure(x, class = c("POSIXct", "POSIXt"))

test_that("an empty array among cells of one kind is an empty value of that kind", {
  cases <- list(
    list(c('{"a":["x","y"]}', '{"a":[]}'), frame(a = list(c("x", "y"), character(0)))),
    list(c('{"a":[1,2]}', '{"a":[]}', '{}', '{"a":null}'), frame(a = list(1:2, integer(0), NULL, NULL))),
    list(c('{"a":[1]}', '{"a":[2.5]}', '{"a":[]}'), frame(a = list(1L, 2.5, numeric(0)))),
    list(c('{"a":[true]}', '{"a":[]}'), frame(a = list(TRUE, logical(0)))),
    list(c('{"a":"z"}', '{"a":[]}', '{"a":["x",null]}'), frame(a = list("z", character(0), c("x", NA)))),
    # Records: a frame of no rows with the columns of its siblings, each
    # name once, typed as the first of that name, nested frames too.
    list(c('{"e":[{"x":1}]}', '{"e":[]}', '{"e":[{"y":"s","x":2,"o":{"k":true}}]}'),
         frame(e = list(frame(x = 1L), empty_frame(x = integer(0), y = character(0), o = empty_frame(k = logical(0))),
                        frame(y = "s", x = 2L, o = frame(k = TRUE))))),
    # Kinds that differ, or none to take, leave list().
    list(c('{"a":[1]}', '{"a":[true]}', '{"a":[]}'), frame(a = list(1L, TRUE, list()))),
    list(c('{"a":["x"]}', '{"a":[]}', '{"a":[1]}'), frame(a = list("x", list(), 1L))),
    list(c('{"a":[[1,2],[3,4]]}', '{"a":[]}'), frame(a = list(matrix(1:4, 2, byrow = TRUE), list()))),
    list(c('{"a":[["x"],[1]]}', '{"a":[]}'), frame(a = list(list("x", 1L), list()))),
    list(c('{"a":{"b":1}}', '{"a":[]}', '{"a":[1]}'), frame(a = list(list(b = 1L), list(), 1L))),
    list(c('{"a":[{"x":1}]}', '{"a":[]}', '{"a":[1]}'), frame(a = list(frame(x = 1L), list(), 1L))),
    list(c('{"a":[]}', '{"a":[]}', '{}'), frame(a = list(list(), list(), NULL))),
    list(c('{"a":[[]]}', '{"a":[]}'), frame(a = list(list(list()), list())))
  )
  for (case in cases) expect_records(case[[1]], case[[2]], batches = TRUE)
  # The same in arrays that stay lists, and in list cells of list cells.
  expect_identical(from_json('[["a","b"],[]]'), list(c("a", "b"), character(0)))
  expect_identical(from_json('[[1],[],[true]]'), list(1L, list(), TRUE))
  expect_identical(from_json('[{"a":[[1],[],[2.5,3]]}]')$a, list(list(1L, numeric(0), c(2.5, 3))))
  # Without data frames, or any simplification, nothing changes.
  expect_identical(from_json('[["a"],[]]', simplifyVector = FALSE), list(list("a"), list()))
  expect_identical(from_json('[["a"],[]]', simplifyDataFrame = FALSE), list("a", list()))
  expect_identical(from_json('[{"a":["x"]},{"a":[]}]', simplifyDataFrame = FALSE),
                   list(list(a = "x"), list(a = list())))
  # The empty cells share one value, which R copies before changing it.
  x <- from_json('[{"a":[1]},{"a":[]},{"a":[]}]')
  x$a[[2]][1] <- 5L
  expect_identical(x$a, list(1L, 5L, integer(0)))
})

test_that("typed empty cells are what jsonlite gives where jsonlite types them", {
  skip_if_not_installed("jsonlite")
  texts <- c('[{"a":["x","y"]},{"a":[]}]', '[{"a":[1,2]},{"a":[]}]', '[{"a":[true]},{"a":[]}]',
             '[{"a":[1.5]},{"a":[]},{"a":[2.5]}]', '[{"a":["x"]},{"a":[]},{"a":"z"}]', '[["a","b"],[]]',
             '[[1,2],[],[3]]')
  for (text in texts) expect_identical(from_json(text), jsonlite::fromJSON(text), info = text)
  # Where sapply(nrow) tells: jsonlite's empty frame has no columns.
  text <- '[{"e":[{"x":1}]},{"e":[]}]'
  expect_identical(sapply(from_json(text)$e, nrow), sapply(jsonlite::fromJSON(text)$e, nrow))
})

test_that("{\"$date\": ...} objects are date-times when simplifying", {
  cases <- list(
    list(c('{"t":{"$date":1371474224000}}', '{"t":{"$date":-1500}}', '{}', '{"t":null}'),
         frame(t = local_time(c(1371474224, -1.5, NA, NA)))),
    list(c('{"t":{"$date":"2013-06-17T12:03:44Z"}}', '{"t":{"$date":1371474224500}}'),
         frame(t = utc(c(1371470624, 1371474224.5)))),
    list(c('{"t":{"$date":"2013-06-17T14:03:44.25+02:00"}}', '{"t":{"$date":"2013-06-17T12:03-0030"}}'),
         frame(t = utc(c(1371470624.25, 1371472380)))),
    # Dates at a deeper level, and in a list column beside other values,
    # where each is a date-time of its own.
    list(c('{"o":{"t":{"$date":0}}}'), frame(o = frame(t = local_time(0)))),
    list(c('{"t":{"$date":0}}', '{"t":5}'), frame(t = list(local_time(0), 5L))),
    list(c('{"t":{"$date":0}}', '{"t":{"b":1}}'), frame(t = list(local_time(0), list(b = 1L)))),
    # Not date-times: another key beside, another value, text that is no
    # date-time with its offset; these stay objects.
    list(c('{"t":{"$date":0,"x":1}}'), frame(t = frame(`$date` = 0L, x = 1L))),
    list(c('{"t":{"$date":"2013-06-17"}}', '{"t":{"$date":"2013-06-17T12:03:44"}}',
           '{"t":{"$date":"2013-02-29T00:00:00Z"}}', '{"t":{"$date":true}}'),
         frame(t = frame(`$date` = list("2013-06-17", "2013-06-17T12:03:44", "2013-02-29T00:00:00Z", TRUE))))
  )
  for (case in cases) expect_records(case[[1]], case[[2]], batches = TRUE)
  expect_identical(from_json('{"$date":1000}'), local_time(1))
  expect_identical(from_json('[{"$date":1000},null,{"$date":"1970-01-01T00:00:02Z"}]'), utc(c(1, NA, 2)))
  expect_identical(from_json('{"a":{"$date":1000}}'), list(a = local_time(1)))
  expect_identical(from_json('[{"$date":1000},"x"]'), list(local_time(1), "x"))
  expect_identical(from_ndjson(c('{"$date":1000}', '{"$date":2000}')), local_time(c(1, 2)))
  expect_identical(from_json('{"$date":1000}', simplifyVector = FALSE), list(`$date` = 1000L))
  expect_identical(from_json('[{"$date":1000}]', simplifyDataFrame = FALSE), list(list(`$date` = 1000L)))
  expect_identical(from_json('[{"t":{"$date":1000}}]', flatten = TRUE), frame(t = local_time(1)))
  # What to_json(POSIXt = "mongo") writes reads back.
  x <- as.POSIXct(c(1371474224.125, NA), origin = "1970-01-01", tz = "UTC")
  back <- from_json(to_json(data.frame(t = x), POSIXt = "mongo"))
  expect_equal(as.numeric(back$t), as.numeric(x))
  expect_s3_class(back$t, "POSIXct")
})

test_that("date-times read as jsonlite reads them", {
  skip_if_not_installed("jsonlite")
  texts <- c('{"$date":1371474224000}', '{"$date":"2013-06-17T12:03:44Z"}', '[{"$date":1},{"$date":2},null]',
             '[{"t":{"$date":1371474224000}},{"t":null},{}]', '[{"$date":1},5]', '{"$date":1,"x":2}')
  for (text in texts) expect_identical(from_json(text), jsonlite::fromJSON(text), info = text)
  text <- '{"$date":1371474224000}'
  expect_identical(from_json(text, simplifyVector = FALSE), jsonlite::fromJSON(text, simplifyVector = FALSE))
})

test_that("flatten keeps column names unique as make.unique(sep = \".\") does", {
  cases <- list(
    list(c('{"a.b":1,"a":{"b":2}}'), frame(a.b = 1L, a.b.1 = 2L)),
    list(c('{"a":{"b":2},"a.b":1,"a.b.1":3}'), frame(a.b = 2L, a.b.2 = 1L, a.b.1 = 3L)),
    list(c('{"a":{"b":{"c":1}},"a.b":{"c":2}}', '{"a.b":{"c":3}}'), frame(a.b.c = c(1L, NA), a.b.c.1 = 2:3)),
    list(c('{"x":[{"a.b":1,"a":{"b":2}}]}'), frame(x = list(frame(a.b = 1L, a.b.1 = 2L)))),
    # Dots alone do not rename.
    list(c('{"a.b":1,"a":{"c":2}}'), frame(a.b = 1L, a.c = 2L))
  )
  for (case in cases) expect_records(case[[1]], case[[2]], flatten = TRUE, batches = TRUE)
})

test_that("unbox() marks scalars as jsonlite's does, which both writers honour", {
  cases <- list(
    list(unbox(1), '{"v":1}'), list(unbox("x"), '{"v":"x"}'), list(unbox(NA), '{"v":null}'),
    list(unbox(factor("f")), '{"v":"f"}'), list(unbox(as.Date("2020-01-02")), '{"v":"2020-01-02"}'),
    list(unbox(data.frame(a = 1, b = "x")), '{"v":{"a":1,"b":"x"}}'), list(unbox(NULL), '{"v":{}}'))
  for (case in cases) {
    expect_identical(as.character(to_json(list(v = case[[1]]))), case[[2]], info = case[[2]])
  }
  expect_identical(class(unbox(1L)), c("scalar", "integer"))
  expect_identical(unbox(unbox(1L)), unbox(1L))
  errors <- list(
    list(1:2, "`x` must be of length one to be unboxed, not 2"),
    list(data.frame(a = 1:2), "`x` must be a data frame of one row to be unboxed, not of 2 rows"),
    list(list(1), "`x` must be an atomic vector of length one or a data frame of one row to be unboxed"),
    list(matrix(1), "`x` must be an atomic vector of length one or a data frame of one row to be unboxed"))
  for (case in errors) expect_identical(error_text(unbox(case[[1]])), case[[2]])
  skip_if_not_installed("jsonlite")
  for (x in list(1L, "a", TRUE, factor("f"), data.frame(a = 1))) {
    expect_identical(unbox(x), jsonlite::unbox(x))
    expect_identical(as.character(to_json(list(v = jsonlite::unbox(x)))), as.character(to_json(list(v = unbox(x)))))
    expect_identical(as.character(jsonlite::toJSON(list(v = unbox(x)))),
                     as.character(jsonlite::toJSON(list(v = jsonlite::unbox(x)))))
  }
})

test_that("flatten() splices data frame columns in their parent's place, as the readers do", {
  text <- '[{"id":1,"a":{"b":2,"c":{"d":"x"}},"l":[{"p":{"q":1}}],"a.b":5},{"id":2,"a":{"b":3}}]'
  x <- from_json(text)
  expect_identical(names(flatten(x)), c("id", "a.b", "a.c.d", "l", "a.b.1"))
  expect_identical(names(flatten(x, recursive = FALSE)), c("id", "a.b", "a.c", "l", "a.b.1"))
  expect_s3_class(flatten(x, recursive = FALSE)$a.c, "data.frame")
  # The list column's frames stay nested, where the readers flatten them.
  expect_identical(flatten(x)[names(flatten(x)) != "l"], from_json(text, flatten = TRUE)[-4])
  expect_identical(flatten(x)$l, x$l)
  expect_identical(flatten(mtcars), mtcars)
  y <- data.frame(k = 1:2, row.names = c("r", "s"))
  y$f <- data.frame(z = 3:4, e = I(list(1, 2)))
  y$g <- data.frame(row.names = 1:2)
  expect_identical(flatten(y), data.frame(k = 1:2, f.z = 3:4, f.e = I(list(1, 2)), row.names = c("r", "s")))
  expect_identical(error_text(flatten(list(a = 1))), "`x` must be a data frame")
  expect_identical(error_text(flatten(x, recursive = NA)), "`recursive` must be TRUE or FALSE")
  skip_if_not_installed("jsonlite")
  # jsonlite's names and columns, though its spliced ones come last.
  nested <- from_json('[{"id":1,"a":{"b":2,"c":{"d":"x"}}},{"id":2,"a":{"b":3}}]')
  theirs <- jsonlite::flatten(nested)
  expect_identical(flatten(nested)[names(theirs)], theirs)
})

test_that("typed empty cells, date-times and unique names hold up when R collects at every allocation", {
  text <- paste0('[{"e":[{"x":1,"o":{"k":"a"}}],"t":["x"],"d":{"$date":"2013-06-17T12:03:44Z"},"a.b":1,"a":{"b":2}},',
                 '{"e":[],"t":[],"d":{"$date":5}},{"e":[{"y":true}],"t":[]}]')
  expect_same_under_gctorture(function() list(from_json(text), from_json(text, flatten = TRUE)))
})
