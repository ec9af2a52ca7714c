# Records holding objects and arrays become data frames with data frame and
# list columns, in every reader; flatten and bigint_as_char.

test_that("each column is atomic, a data frame or a list, by what its values hold", {
  cases <- list(
    # Nested objects with missing rows, to two levels; a null record is a
    # row of NA.
    list(c('{"a":1,"b":{"x":1,"y":"p"}}', '{"a":2}', "null", '{"a":3,"b":null}'),
         frame(a = c(1L, 2L, NA, 3L),
               b = frame(x = c(1L, NA, NA, NA), y = c("p", NA, NA, NA)))),
    list(c('{"u":{"v":{"w":1.5}}}', '{"u":{"v":null}}', '{"u":{}}'),
         frame(u = frame(v = frame(w = c(1.5, NA, NA))))),
    list(c('{"e":{}}', '{"e":null}'), frame(e = structure(list(), names = character(0),
                                                        row.names = .set_row_names(2L),
                                                        class = "data.frame"))),
    # Arrays: list columns whose cells are converted alone.
    list(c('{"t":[1,2]}', '{"t":[]}', '{"t":["x"]}', "{}"),
         frame(t = list(1:2, list(), "x", NULL))),
    list(c('{"r":[{"k":1},{"k":2}]}', '{"r":[[1,2],[3,4]]}', '{"r":[null,{"k":3}]}'),
         frame(r = list(frame(k = 1:2), matrix(1:4, 2, byrow = TRUE), frame(k = c(NA, 3L))))),
    # Kinds that do not mix are kept apart, never coerced.
    list(c('{"a":1}', '{"a":"x"}', '{"a":null}'), frame(a = list(1L, "x", NULL))),
    list(c('{"a":true}', '{"a":2.5}'), frame(a = list(TRUE, 2.5))),
    list(c('{"a":{"b":1}}', '{"a":2}'), frame(a = list(list(b = 1L), 2L))),
    list(c('{"a":{"b":1}}', '{"a":[1]}'), frame(a = list(list(b = 1L), 1L))),
    # Scalars as before: integers with doubles give doubles, nulls NA.
    list(c('{"a":1,"s":null}', '{"a":2.5,"s":null}'), frame(a = c(1, 2.5), s = c(NA, NA))),
    list(c("null", '{"a":1}'), frame(a = c(NA, 1L)))
  )
  for (case in cases) expect_records(case[[1]], case[[2]])
})

test_that("an array is a data frame only when its elements are objects or nulls, at least one an object", {
  expect_identical(from_json("[null,null]"), list(NULL, NULL))
  expect_identical(from_json('[{"a":1},2]'), list(list(a = 1L), 2L))
  expect_identical(from_json('[null,{"a":1},[1]]'), list(NULL, list(a = 1L), 1L))
  expect_identical(from_json('[null,[1,2],[3,4]]'), list(NULL, 1:2, 3:4))
  expect_identical(from_json('{"items":[{"a":[1]},{"a":[2,3]}]}'),
                   list(items = frame(a = list(1L, 2:3))))
})

test_that("flatten splices data frame columns as parent.child at every level", {
  records <- c('{"a":1,"b":{"x":1,"c":{"d":"p"}},"l":[1],"r":[{"k":{"z":1}}]}',
               '{"a":2,"b":{"x":2},"l":[],"r":[]}')
  expect_records(records, frame(a = 1:2, b.x = 1:2, b.c.d = c("p", NA), l = list(1L, integer()),
                                r = list(frame(k.z = 1L), frame(k.z = integer()))),
                 flatten = TRUE)
  nested <- from_json(paste0("[", paste(records, collapse = ","), "]"))
  expect_identical(names(nested), c("a", "b", "l", "r"))
  expect_identical(names(nested$b), c("x", "c"))
  expect_identical(from_json('[{"e":{}},{"e":{}}]', flatten = TRUE),
                   structure(list(), names = character(0), row.names = .set_row_names(2L),
                             class = "data.frame"))
})

test_that("bigint_as_char keeps integers beyond 2^53 as their digits", {
  cases <- list(
    "9007199254740992" = 9007199254740992,
    "9007199254740993" = "9007199254740993",
    "[9007199254740992, 1]" = c(9007199254740992, 1),
    "[-9007199254740993, 1]" = c("-9007199254740993", "1"),
    "[9007199254740993, 2.5, null]" = c("9007199254740993", "2.5", NA),
    "[123456789012345678901234567890]" = "123456789012345678901234567890",
    '[9007199254740993, "x"]' = list("9007199254740993", "x"),
    "[[9007199254740993, 1], [2, 3]]" = matrix(c("9007199254740993", "2", "1", "3"), 2)
  )
  for (input in names(cases)) {
    expect_identical(from_json(input, bigint_as_char = TRUE), cases[[input]], info = input)
  }
  expect_identical(from_json("[9007199254740993, 123456789012345678901234567890]"),
                   c(9007199254740992, 1.2345678901234568e29))
  expect_records(c('{"id":9007199254740993,"n":{"v":18446744073709551616}}', '{"id":1,"n":{"v":2}}'),
                 frame(id = c("9007199254740993", "1"), n = frame(v = c("18446744073709551616", "2"))),
                 bigint_as_char = TRUE)
})

test_that("without data frame simplification the readers give the plain lists", {
  texts <- c('[{"a":1,"b":{"c":[1,2]}},null,{"a":"x"}]', '[null,{"a":[{"b":1}]}]')
  for (text in texts) {
    for (switches in list(c(TRUE, FALSE, TRUE), c(FALSE, FALSE, FALSE), c(FALSE, TRUE, TRUE))) {
      expect_identical(from_json(text, simplifyVector = switches[1], simplifyDataFrame = switches[2],
                                 simplifyMatrix = switches[3], flatten = TRUE),
                       .Call(quillet:::quillet_from_json, text, switches[1], switches[2], switches[3]),
                       info = text)
    }
  }
})

test_that("flatten and bigint_as_char must be TRUE or FALSE", {
  for (bad in list(NA, "yes", c(TRUE, FALSE), NULL, 1)) {
    expect_identical(error_text(from_json("[1]", flatten = bad)), "flatten must be TRUE or FALSE")
    expect_identical(error_text(from_ndjson("[1]", bigint_as_char = bad)), "bigint_as_char must be TRUE or FALSE")
  }
})

test_that("a file of nested records reads the same on one thread and on several", {
  old <- options(quillet.threads = NULL)
  on.exit(options(old))
  set.seed(3)
  n <- 9000
  records <- sprintf('{"id":%d,"user":{"login":"u%d","site":%s},"tags":[%s],"v":%s}', seq_len(n),
                     sample(50, n, TRUE),
                     ifelse(runif(n) < 0.2, "null", sprintf('{"lang":"l%d"}', sample(5, n, TRUE))),
                     ifelse(runif(n) < 0.5, "", '"a","b"'),
                     ifelse(runif(n) < 0.1, '"x"', as.character(sample(100, n, TRUE))))
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path), add = TRUE)
  writeLines(records, path)
  expect_gt(file.size(path), 2 * 256 * 1024)
  expected <- from_ndjson(records)
  expect_s3_class(expected$user, "data.frame")
  for (threads in c(1, 2, 4)) {
    options(quillet.threads = threads)
    expect_identical(read_ndjson(path), expected, info = threads)
    expect_identical(read_ndjson(path, flatten = TRUE), from_ndjson(records, flatten = TRUE), info = threads)
  }
})

# A slow reference in plain R for random documents: the JSON values are
# generated as lists of a type and a value, written as text, and converted
# by the rules directly.
random_value <- function(depth) {
  kinds <- c("int", "dbl", "str", "bool", "null", if (depth < 3) c("obj", "ints", "recs"))
  switch(sample(kinds, 1),
         int = list(type = "int", value = sample(-5:5, 1)),
         dbl = list(type = "dbl", value = sample(c(0.5, -1.25, 3.75), 1)),
         str = list(type = "str", value = sample(c("a", "b", "\u00e9"), 1)),
         bool = list(type = "bool", value = sample(c(TRUE, FALSE), 1)),
         null = list(type = "null"),
         obj = random_record(depth + 1),
         ints = list(type = "arr", value = lapply(seq_len(sample(0:3, 1)),
                                                  function(i) list(type = "int", value = i))),
         recs = list(type = "arr", value = lapply(seq_len(sample(1:3, 1)),
                                                  function(i) random_record(depth + 1))))
}
random_record <- function(depth) {
  keys <- sample(c("a", "b", "c", "d"), sample(0:4, 1))
  list(type = "obj", value = setNames(lapply(keys, function(k) random_value(depth)), keys))
}
as_text <- function(v) {
  switch(v$type,
         int = , dbl = as.character(v$value),
         str = paste0('"', v$value, '"'),
         bool = tolower(v$value),
         null = "null",
         arr = paste0("[", paste(vapply(v$value, as_text, ""), collapse = ","), "]"),
         obj = paste0("{", paste(sprintf('"%s":%s', names(v$value), vapply(v$value, as_text, "")),
                                 collapse = ","), "}"))
}
reference_value <- function(v) {
  switch(v$type,
         int = , dbl = , str = , bool = v$value,
         null = NULL,
         obj = lapply(v$value, reference_value),
         arr = {
           kinds <- vapply(v$value, `[[`, "", "type")
           if (length(kinds) == 0) list()
           else if (all(kinds == "int")) vapply(v$value, `[[`, 0L, "value")
           else if (all(kinds %in% c("obj", "null")) && any(kinds == "obj")) reference_frame(v$value)
           else typed_empties(lapply(v$value, reference_value))
         })
}
# Empty arrays among cells of one kind take that kind: plain vectors of one
# type (integers and doubles as numbers), or data frames, whose columns the
# empty frame holds, each name once.
typed_empties <- function(cells) {
  empty <- vapply(cells, identical, NA, list())
  filled <- Filter(Negate(is.null), cells[!empty])
  if (!any(empty) || !length(filled)) return(cells)
  types <- vapply(filled, function(x) if (is.data.frame(x)) "frame" else if (is.null(attributes(x))) typeof(x) else "", "")
  value <- if (all(types == "frame")) {
    keys <- unique(unlist(lapply(filled, names)))
    first <- lapply(keys, function(k) Find(function(f) k %in% names(f), filled)[[k]])
    structure(setNames(lapply(first, function(x) if (is.data.frame(x)) x[0, , drop = FALSE] else x[0]), keys),
              row.names = integer(0), class = "data.frame")
  } else if (all(types == "integer")) integer()
  else if (all(types %in% c("integer", "double"))) double()
  else if (all(types == "logical")) logical()
  else if (all(types == "character")) character()
  if (is.null(value)) return(cells)
  cells[empty] <- list(value)
  cells
}
reference_frame <- function(rows) {
  rows <- lapply(rows, function(r) if (r$type == "obj") r$value else list())
  keys <- unique(unlist(lapply(rows, names)))
  columns <- lapply(keys, function(key) {
    cells <- lapply(rows, function(r) if (is.null(r[[key]])) list(type = "null") else r[[key]])
    kinds <- unique(vapply(cells, `[[`, "", "type"))
    scalars <- setdiff(kinds, "null")
    atomic <- list(bool = NA, int = NA_integer_, dbl = NA_real_, str = NA_character_)
    if (all(kinds %in% c("int", "dbl", "str", "bool", "null")) &&
        (length(scalars) <= 1 || setequal(scalars, c("int", "dbl")))) {
      type <- if ("dbl" %in% scalars) "dbl" else if (length(scalars) == 0) "bool" else scalars
      vapply(cells, function(x) if (x$type == "null") atomic[[type]] else x$value, atomic[[type]])
    } else if (all(kinds %in% c("obj", "null"))) {
      reference_frame(cells)
    } else {
      typed_empties(lapply(cells, reference_value))
    }
  })
  structure(setNames(columns, keys), row.names = .set_row_names(length(rows)), class = "data.frame")
}

test_that("random records convert as a plain R reference converts them", {
  set.seed(20)
  for (i in 1:150) {
    records <- lapply(seq_len(sample(1:6, 1)),
                      function(r) if (runif(1) < 0.1) list(type = "null") else random_record(1))
    if (all(vapply(records, `[[`, "", "type") == "null")) next
    expect_records(vapply(records, as_text, ""), reference_frame(records))
  }
})

test_that("nested frames hold up when R collects at every allocation", {
  skip_on_cran()
  text <- paste0('[{"a":{"b":[1,2],"c":{"d":"x"}},"l":[{"k":1},{"k":"y"}],"n":9007199254740993},',
                 'null,{"a":{"c":null},"l":[[1,2],[3,4]],"n":1,"m":{"z":true}}]')
  expect_same_under_gctorture(function() {
    list(from_json(text), from_json(text, flatten = TRUE, bigint_as_char = TRUE))
  })
  # Flattening drops the names of data frame columns; a later value with the
  # same text must not meet a string collected meanwhile. Converted under
  # torture first, before any other result holds that string.
  dropped_name <- paste0('{"t":[{"qzkey_long_name":{"c":1}}],"m":[',
                         paste(rep('[0.5,1.5,2.5],{}', 20), collapse = ","), '],"l":["qzkey_long_name"]}')
  gctorture(TRUE)
  tortured <- tryCatch(from_json(dropped_name, flatten = TRUE), finally = gctorture(FALSE))
  expect_identical(tortured, from_json(dropped_name, flatten = TRUE))
})
