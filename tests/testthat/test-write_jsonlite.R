# What code written for jsonlite expects of the writers: missing values in
# row objects and mongo dates as jsonlite writes them, and errors that say
# what failed and where, from the user's call. (Connections and gzip by
# name: test-write_targets.R.)

times <- as.POSIXct(c("2020-01-01 10:30:00", NA), tz = "UTC")
missing_cells <- data.frame(x = c(1.5, NA), i = c(1L, NA), s = c("a", NA), l = c(TRUE, NA),
                            f = factor(c("u", NA)), d = as.Date(c("2020-01-01", NA)), t = times)
nested_missing <- data.frame(x = c(NA, 2))
nested_missing$n <- data.frame(a = c(3, NA))
first_row <- '{"x":1.5,"i":1,"s":"a","l":true,"f":"u","d":"2020-01-01","t":"2020-01-01 10:30:00"}'
mongo_row <- sub('"2020-01-01 10:30:00"', '{"$date":1577874600000}', first_row, fixed = TRUE)
null_row <- '{"x":null,"i":null,"s":null,"l":null,"f":null,"d":null,"t":null}'
string_row <- '{"x":"NA","i":"NA","s":"NA","l":"NA","f":"NA","d":"NA","t":"NA"}'

# Each a value, the arguments of to_json() and the text, which is
# jsonlite's too.
na_cases <- list(
  list(missing_cells, list(), paste0("[", first_row, ",{}]")),
  list(missing_cells, list(na = "null"), paste0("[", first_row, ",", null_row, "]")),
  list(missing_cells, list(na = "string"), paste0("[", first_row, ",", string_row, "]")),
  list(missing_cells, list(POSIXt = "mongo"), paste0("[", mongo_row, ",{}]")),
  list(missing_cells, list(POSIXt = "mongo", na = "null"), paste0("[", mongo_row, ",", null_row, "]")),
  list(missing_cells, list(POSIXt = "mongo", na = "string"), paste0("[", mongo_row, ",", string_row, "]")),
  list(times, list(POSIXt = "mongo"), '[{"$date":1577874600000},null]'),
  list(times, list(POSIXt = "mongo", na = "null"), '[{"$date":1577874600000},null]'),
  list(times, list(POSIXt = "mongo", na = "string"), '[{"$date":1577874600000},"NA"]'),
  list(list(a = NA, b = times), list(POSIXt = "mongo", na = "string", auto_unbox = TRUE),
       '{"a":"NA","b":[{"$date":1577874600000},"NA"]}'),
  list(nested_missing, list(), '[{"n":{"a":3}},{"x":2,"n":{}}]'),
  list(nested_missing, list(na = "null"), '[{"x":null,"n":{"a":3}},{"x":2,"n":{"a":null}}]'),
  list(data.frame(x = c(NaN, Inf, -Inf)), list(), "[{},{},{}]"),
  list(data.frame(x = c(NaN, Inf, -Inf)), list(na = "null"), '[{"x":null},{"x":null},{"x":null}]'),
  list(missing_cells[1:4], list(dataframe = "values", na = "null"), '[[1.5,1,"a",true],[null,null,null,null]]')
)

test_that("missing values are written as jsonlite writes them: nulls in rows only when na = \"null\" is given", {
  for (case in na_cases) {
    info <- paste(deparse(case[[2]]), collapse = " ")
    expect_identical(do.call(json, c(list(case[[1]]), case[[2]])), case[[3]], info = info)
  }
  # Left at its default, or given as the vector of choices, missing cells
  # are left out; the routines of the fixed set leave them out whatever
  # "na" says, and write a missing mongo date as null.
  expect_identical(json(missing_cells, na = c("null", "string")), paste0("[", first_row, ",{}]"))
  expect_identical(to_json_raw(missing_cells, raw_options(na = "null")), paste0("[", first_row, ",{}]"))
  mongo <- raw_options(na = "string", POSIXt = "mongo",
                       time_format = quillet:::date_time_formatter("mongo", FALSE, NULL))
  expect_identical(to_json_raw(times, mongo),
                   '[{"$date":1577874600000},null]')
  skip_if_not_installed("jsonlite")
  for (case in na_cases) {
    expect_identical(as.character(do.call(jsonlite::toJSON, c(list(case[[1]]), case[[2]]))), case[[3]],
                     info = paste(deparse(case[[2]]), collapse = " "))
  }
})

test_that("write_ndjson() writes the nulls of na = \"null\" in every batch, as stream_out() does", {
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  frame <- data.frame(id = 1:5, name = c("a", NA, "c", NA, NA), n = c(NA, 2L, NA, 4L, NA))
  expected <- c('{"id":1,"name":"a","n":null}', '{"id":2,"name":null,"n":2}', '{"id":3,"name":"c","n":null}',
                '{"id":4,"name":null,"n":4}', '{"id":5,"name":null,"n":null}')
  for (batch_size in c(1, 2, 10000)) {
    write_ndjson(frame, path, na = "null", batch_size = batch_size)
    expect_identical(readLines(path), expected, info = batch_size)
  }
  expect_identical(write_ndjson(frame, na = "null"), paste0(paste(expected, collapse = "\n"), "\n"))
  write_ndjson(frame, path)
  expect_identical(readLines(path)[2], '{"id":2,"n":2}')
  skip_if_not_installed("jsonlite")
  for (na in list(NULL, "null")) {
    lines <- character(0)
    con <- textConnection("lines", "w", local = TRUE)
    do.call(jsonlite::stream_out, c(list(frame, con, verbose = FALSE), if (!is.null(na)) list(na = na)))
    close(con)
    expect_identical(strsplit(do.call(write_ndjson, c(list(frame), if (!is.null(na)) list(na = na))), "\n")[[1]],
                     lines, info = deparse(na))
  }
})

test_that("a value that cannot be written is named with its type and its place in x, from the user's call", {
  frame <- data.frame(a = 1:3)
  frame$b <- list(1, 2, sum)
  deep <- data.frame(a = 1:2)
  deep$n <- data.frame(k = 1:2)
  deep$n$inner <- list("x", new.env())
  dir <- tempfile("quillet-missing-")
  # Each the call, the R function's message and the routine's (NA: no
  # routine of the fixed set takes the call).
  cases <- list(
    list(quote(to_json(list(a = 1, b = sum))), "unsupported R type: builtin (a function) at x$b",
         "unsupported R type"),
    list(quote(to_json(list(1, list(k = function(x) x)))), "unsupported R type: closure (a function) at x[[2]]$k",
         "unsupported R type"),
    list(quote(to_json(list(`a b` = complex(1), 2))), 'unsupported R type: complex at x[["a b"]]',
         "unsupported R type"),
    list(quote(to_json(list(`if` = as.raw(1)))), 'unsupported R type: raw at x[["if"]]', "unsupported R type"),
    list(quote(to_json(setNames(list(1, new.env()), c("", NA)))), "unsupported R type: environment at x[[2]]",
         "unsupported R type"),
    list(quote(to_json(data.frame(a = 1:2, d = as.difftime(1:2, units = "secs")))),
         "unsupported R class: difftime at x$d", NA),
    list(quote(to_json(frame)), "unsupported R type: builtin (a function) at x$b[[3]]", "unsupported R type"),
    list(quote(to_json(frame, dataframe = "columns")), "unsupported R type: builtin (a function) at x$b[[3]]",
         "unsupported R type"),
    list(quote(to_json(list(frames = list(deep)))), "unsupported R type: environment at x$frames[[1]]$n$inner[[2]]",
         "unsupported R type"),
    list(quote(to_json(list(f = structure(3L, levels = "a", class = "factor")))), "invalid factor level at x$f",
         "invalid factor level"),
    list(quote(write_ndjson(list(1, list(a = sum)))), "unsupported R type: builtin (a function) at x[[2]]$a", NA),
    list(quote(write_ndjson(frame, batch_size = 1)), "unsupported R type: builtin (a function) at x$b[[3]]", NA),
    list(quote(write_json(list(1, sum), file.path(dir, "x.json"))),
         sprintf('cannot open output file "%s": No such file or directory', file.path(dir, "x.json")), NA),
    list(quote(write_ndjson(list(1), file.path(dir, "x.ndjson.gz"))),
         sprintf('cannot open output file "%s": No such file or directory', file.path(dir, "x.ndjson.gz")), NA),
    list(quote(to_json(1, dataframe = "rowz")), '`dataframe` must be one of "rows", "columns", "values"', NA),
    list(quote(write_json(1, tempfile(), na = "nothing")), '`na` must be one of "null", "string"', NA),
    list(quote(write_ndjson(list(1), NULL, POSIXt = 1)),
         '`POSIXt` must be one of "string", "ISO8601", "epoch", "mongo"', NA),
    list(quote(to_json(1, digits = -1)),
         "`digits` must be NA, a whole number of 0 or more, or I(n) for n significant digits", NA)
  )
  for (case in cases) {
    info <- deparse(case[[1]])
    e <- tryCatch(eval(case[[1]]), error = identity)
    expect_identical(conditionMessage(e), case[[2]], info = info)
    expect_identical(conditionCall(e), case[[1]], info = info)
    if (!is.na(case[[3]])) {
      value <- eval(case[[1]][[2]])
      options <- if ("columns" %in% as.list(case[[1]])) raw_options(dataframe = "columns") else raw_options()
      expect_identical(error_text(to_json_raw(value, options)), case[[3]], info = info)
    }
  }
})
