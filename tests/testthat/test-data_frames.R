# Data frames written in the rows, columns and values layouts.

test_that("the three layouts, with and without row names, and indented rows", {
  df <- data.frame(a = 1:2, b = c("x", NA))
  expected <- list(
    rows = c("[{\"a\":1,\"b\":\"x\"},{\"a\":2}]", "[{\"a\":1,\"b\":\"x\",\"_row\":1},{\"a\":2,\"_row\":2}]"),
    columns = c("{\"a\":[1,2],\"b\":[\"x\",null]}", "{\"a\":[1,2],\"b\":[\"x\",null],\"_row\":[1,2]}"),
    values = c("[[1,\"x\"],[2,null]]", "[[1,\"x\",1],[2,null,2]]"))
  for (layout in names(expected)) {
    expect_identical(json(df, dataframe = layout, rownames = FALSE), expected[[layout]][1])
    expect_identical(json(df, dataframe = layout, rownames = TRUE), expected[[layout]][2])
  }
  expect_identical(strsplit(json(df, pretty = 2), "\n")[[1]],
                   c("[", "  {", "    \"a\": 1,", "    \"b\": \"x\"", "  },", "  {", "    \"a\": 2", "  }", "]"))
  expect_identical(json(df, dataframe = "columns", pretty = 2),
                   "{\n  \"a\": [1, 2],\n  \"b\": [\"x\", null]\n}")
})

test_that("row names are written as the rownames argument says", {
  named <- data.frame(a = 1:2, row.names = c("r1", "r2"))
  numbered <- data.frame(a = 1:2, row.names = c(5L, 7L))
  expect_identical(json(named), "[{\"a\":1,\"_row\":\"r1\"},{\"a\":2,\"_row\":\"r2\"}]")
  expect_identical(json(numbered), "[{\"a\":1},{\"a\":2}]")
  expect_identical(json(numbered, rownames = TRUE), "[{\"a\":1,\"_row\":5},{\"a\":2,\"_row\":7}]")
  expect_identical(json(named, rownames = FALSE), "[{\"a\":1},{\"a\":2}]")
  empty <- data.frame(row.names = 1:3)
  expect_identical(json(empty, rownames = TRUE), "[{\"_row\":1},{\"_row\":2},{\"_row\":3}]")
  expect_identical(json(empty, rownames = TRUE, dataframe = "columns"), "{\"_row\":[1,2,3]}")
  expect_identical(json(empty, rownames = TRUE, dataframe = "values"), "[[1],[2],[3]]")
  expect_identical(json(empty), "[{},{},{}]")
  expect_identical(json(empty, dataframe = "columns"), "{}")
})

test_that("missing cells are left out of row objects only", {
  df <- data.frame(n = c(NA, 1), d = c(NA, Inf), s = c(NA, "x"), l = c(NA, TRUE),
                   f = factor(c(NA, "u")), t = as.Date(c(NA, "2024-02-29")))
  expect_identical(json(df), "[{},{\"n\":1,\"s\":\"x\",\"l\":true,\"f\":\"u\",\"t\":\"2024-02-29\"}]")
  expect_identical(json(df, na = "string"),
                   paste0("[{\"n\":\"NA\",\"d\":\"NA\",\"s\":\"NA\",\"l\":\"NA\",\"f\":\"NA\",\"t\":\"NA\"},",
                          "{\"n\":1,\"d\":\"Inf\",\"s\":\"x\",\"l\":true,\"f\":\"u\",\"t\":\"2024-02-29\"}]"))
  expect_identical(json(df, dataframe = "values"),
                   "[[null,null,null,null,null,null],[1,null,\"x\",true,\"u\",\"2024-02-29\"]]")
  expect_identical(json(df[, 1:2], dataframe = "columns"), "{\"n\":[null,1],\"d\":[null,null]}")
})

test_that("zero rows, scalar frames, and list, matrix and nested columns", {
  expect_identical(json(data.frame(a = integer(0))), "[]")
  expect_identical(json(data.frame(a = integer(0)), dataframe = "values"), "[]")
  expect_identical(json(data.frame(a = integer(0)), dataframe = "columns"), "{\"a\":[]}")
  one <- structure(data.frame(a = 1, b = "x"), class = c("scalar", "data.frame"))
  expect_identical(json(list(one, one)), "[{\"a\":1,\"b\":\"x\"},{\"a\":1,\"b\":\"x\"}]")
  expect_identical(error_text(json(structure(data.frame(a = 1:2), class = c("scalar", "data.frame")))),
                   "only data frames with one row can be unboxed")

  df <- data.frame(a = 1:2)
  df$l <- list(1, c("p", "q"))
  df$m <- matrix(1:4, 2)
  df$n <- data.frame(x = c(TRUE, NA), row.names = c("r1", "r2"))
  expect_identical(json(df, auto_unbox = TRUE),
                   paste0("[{\"a\":1,\"l\":1,\"m\":[1,3],\"n\":{\"x\":true,\"_row\":\"r1\"}},",
                          "{\"a\":2,\"l\":[\"p\",\"q\"],\"m\":[2,4],\"n\":{\"_row\":\"r2\"}}]"))
  expect_identical(json(df, dataframe = "columns", auto_unbox = TRUE),
                   paste0("{\"a\":[1,2],\"l\":[1,[\"p\",\"q\"]],\"m\":[[1,3],[2,4]],",
                          "\"n\":{\"x\":[true,null],\"_row\":[\"r1\",\"r2\"]}}"))
  expect_identical(json(df, dataframe = "values", auto_unbox = TRUE),
                   "[[1,1,[1,3],[true,\"r1\"]],[2,[\"p\",\"q\"],[2,4],[null,\"r2\"]]]")
  expect_identical(json(data.frame(a = 5), dataframe = "columns", auto_unbox = TRUE), "{\"a\":[5]}")
  # Column names are written as they are; a missing one becomes its position.
  odd <- data.frame(1, 2, 3)
  names(odd) <- c("", NA, "a")
  expect_identical(json(odd, auto_unbox = TRUE), "[{\"\":1,\"2\":2,\"a\":3}]")
  expect_identical(json(odd, dataframe = "columns"), "{\"\":[1],\"2\":[2],\"a\":[3]}")
})

test_that("data frames are checked whole before any of them is written", {
  frame <- function(...) structure(list(...), class = "data.frame", row.names = c(NA, -2L))
  unnamed <- structure(list(1:2), class = "data.frame", row.names = c(NA, -2L))
  # The routine's message, and the R function's, which says where.
  cases <- list(
    list(structure(1:2, class = "data.frame"), "invalid data frame", ""),
    list(frame(a = 1:2, b = structure(list(1, 2), dim = 2L)),
         "data frame columns with dimensions must be atomic matrices", " at x$b"),
    list(frame(a = 1:2, b = array(1:8, c(2, 2, 2))),
         "data frame columns with dimensions must be atomic matrices", " at x$b"),
    list(frame(a = 1:2, b = forge_dim(1:4, c(-2L, -2L))),
         "data frame columns with dimensions must be atomic matrices", " at x$b"),
    list(frame(a = 1:2, b = 1:3), "data frame columns differ in their number of rows", ""),
    list(frame(a = 1:2, b = complex(2)), "unsupported R type", ": complex at x$b"),
    list(frame(a = 1:3, b = complex(2)), "unsupported R type", ": complex at x$b")
  )
  for (case in cases) {
    for (layout in c("rows", "columns", "values")) {
      expect_identical(error_text(json(case[[1]], dataframe = layout)), paste0(case[[2]], case[[3]]))
      expect_identical(error_text(to_json_raw(case[[1]], raw_options(dataframe = layout))), case[[2]])
    }
  }
  # The R functions write a data frame without column names as arrays of
  # its rows (test-write_verbatim.R); the routine alone refuses it.
  for (layout in c("rows", "columns", "values")) {
    expect_identical(error_text(to_json_raw(unnamed, raw_options(dataframe = layout))),
                     "data frame columns must be named")
  }
})

test_that("data frames read back as they were written", {
  df <- data.frame(l = c(TRUE, NA, FALSE), i = c(1L, NA, -3L), d = c(1.5, -0.25, NA),
                   s = c("a", NA, "\u00e9\"\n"))
  expect_identical(from_json(to_json(df, digits = NA)), df)
  expect_identical(from_json(to_json(df, dataframe = "columns", digits = NA)), as.list(df))
})
