# JSON text written as it is (json_verbatim), strings made safe for an HTML
# script element (escape_slash), and data frames without column names.

test_that("json_verbatim writes json values as the JSON they hold, at every depth", {
  inner <- to_json(list(a = 1, b = "x"), auto_unbox = TRUE)
  json_class <- structure("[1,2]", class = "json")
  frame <- data.frame(n = 1:2)
  frame$j <- structure(c("{\"k\":true}", NA), class = "json")
  cases <- list(
    list(inner, "{\"a\":1,\"b\":\"x\"}"),
    list(json_class, "[1,2]"),
    list(I(json_class), "[[1,2]]"),
    list(structure(c("1", " [true] ", "\"s\""), class = "json"), "[1, [true] ,\"s\"]"),
    list(structure(character(0), class = "json"), "[]"),
    list(list(inner, list(deep = json_class)), "[{\"a\":1,\"b\":\"x\"},{\"deep\":[1,2]}]"),
    list(frame, "[{\"n\":1,\"j\":{\"k\":true}},{\"n\":2}]")
  )
  for (case in cases) {
    expect_identical(json(case[[1]], json_verbatim = TRUE), case[[2]], info = case[[2]])
  }
  expect_identical(json(frame, json_verbatim = TRUE, dataframe = "columns"),
                   "{\"n\":[1,2],\"j\":[{\"k\":true},null]}")
  expect_identical(json(frame, json_verbatim = TRUE, dataframe = "values", na = "string"),
                   "[[1,{\"k\":true}],[2,\"NA\"]]")
  # Without it, as before: the text as a string.
  expect_identical(json(list(a = json_class)), "{\"a\":[\"[1,2]\"]}")
  # Text of a json class that is not JSON is refused, not written.
  for (bad in c("[1,", "", "{\"a\":1}}", "\xff")) {
    expect_error(to_json(structure(bad, class = "json"), json_verbatim = TRUE),
                 "invalid JSON in a value written verbatim")
  }
  expect_error(to_json(1, json_verbatim = NA), "`json_verbatim` must be TRUE or FALSE")
})

test_that("escape_slash writes </ and <! so that no string can end a script element", {
  cases <- list(
    list("</script>", "\"<\\/script>\""),
    list("a/b", "\"a/b\""),
    list("<!-- x", "\"<\\u0021-- x\""),
    list("x<", "\"x<\""),
    list("<<//", "\"<<\\//\""),
    list("\u00e9</", "\"\u00e9<\\/\"")
  )
  for (case in cases) {
    expect_identical(json(case[[1]], auto_unbox = TRUE, escape_slash = TRUE), case[[2]], info = case[[1]])
    expect_identical(json(case[[1]], auto_unbox = TRUE), paste0("\"", case[[1]], "\""))
  }
  # Keys, data frame columns and long strings, whose pieces never part a
  # '<' from the byte after it, and verbatim JSON too.
  long <- paste0(strrep("a", 4095), "</", strrep("b", 4097), "<!")
  value <- list(`k</` = long, d = data.frame(`c</` = "</", check.names = FALSE),
                v = structure("{\"t\":\"</p>\"}", class = "json"))
  text <- json(value, auto_unbox = TRUE, escape_slash = TRUE, json_verbatim = TRUE)
  expect_false(grepl("</", text, fixed = TRUE))
  expect_false(grepl("<!", text, fixed = TRUE))
  back <- from_json(text)
  expect_identical(back[["k</"]], long)
  expect_identical(back$d[["c</"]], "</")
  expect_identical(back$v$t, "</p>")
  expect_error(to_json("a", escape_slash = "yes"), "`escape_slash` must be TRUE or FALSE")
})

test_that("a data frame without column names is written as arrays of its rows", {
  df <- data.frame(a = 1:2, b = c("x", NA))
  names(df) <- NULL
  expect_identical(json(df), "[[1,\"x\"],[2,null]]")
  expect_identical(json(df, dataframe = "values"), "[[1,\"x\"],[2,null]]")
  expect_identical(json(df, dataframe = "columns"), "[[1,2],[\"x\",null]]")
  expect_identical(json(df, rownames = TRUE), "[[1,\"x\",1],[2,null,2]]")
  expect_identical(json(list(inner = df), pretty = TRUE),
                   "{\n  \"inner\": [\n    [1, \"x\"],\n    [2, null]\n  ]\n}")
  expect_identical(write_ndjson(df), "[1,\"x\"]\n[2,null]\n")
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  write_json(df, path)
  expect_identical(readLines(path, warn = FALSE), "[[1,\"x\"],[2,null]]")
})

test_that("the routines without the package's own options keep their old behaviour", {
  df <- data.frame(a = 1:2)
  names(df) <- NULL
  expect_identical(error_text(to_json_raw(df)), "data frame columns must be named")
  expect_identical(error_text(stream_batch(df)), "data frame columns must be named")
  json_class <- structure("[1]", class = "json")
  expect_identical(to_json_raw(list(json_class, "</")), "[[\"[1]\"],[\"</\"]]")
  # Given, they are read and checked as every logical option is.
  expect_identical(to_json_raw(list(json_class, "</"), raw_options(json_verbatim = TRUE, escape_slash = TRUE)),
                   "[[1],[\"<\\/\"]]")
  expect_identical(error_text(to_json_raw(1, raw_options(escape_slash = 1L))),
                   "escape_slash must be TRUE or FALSE")
})
