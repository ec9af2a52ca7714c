# The options list of the writing routines and the R functions' arguments.

test_that("every option is required and checked, the first bad one in a fixed order named", {
  option_names <- c("dataframe", "Date", "POSIXt", "factor", "null", "na", "auto_unbox",
                    "digits", "digits_signif", "indent", "always_decimal", "rownames",
                    "time_format")
  expect_identical(names(raw_options()), option_names)
  for (name in option_names) {
    options <- raw_options()
    options[[name]] <- NULL
    expect_identical(error_text(to_json_raw(1, options)), paste0("missing JSON option: ", name))
  }
  # Every option bad at once; repairing them one by one in order moves the
  # error to the next.
  bad <- list(dataframe = 1, Date = NA_character_, POSIXt = c("a", "b"), factor = TRUE,
              null = list("list"), na = 2L, auto_unbox = NA, digits = 4, digits_signif = 1L,
              indent = 2, always_decimal = "yes", rownames = "yes", time_format = NULL)
  messages <- c(paste0("invalid JSON option: ", option_names[1:6]),
                "auto_unbox must be TRUE or FALSE", "invalid JSON option: digits",
                "digits_signif must be TRUE or FALSE", "invalid JSON option: indent",
                "always_decimal must be TRUE or FALSE", "invalid JSON option: rownames",
                "invalid JSON option: time_format")
  options <- do.call(raw_options, bad)
  for (i in seq_along(option_names)) {
    expect_identical(error_text(to_json_raw(1, options)), messages[i])
    options[[option_names[i]]] <- raw_options()[[option_names[i]]]
  }
  expect_identical(to_json_raw(1, options), "[1]")
})

test_that("option values are checked by their exact form", {
  cases <- list(
    list(list(digits = NA_integer_), NA_character_),
    list(list(digits = -1L), "invalid JSON option: digits"),
    list(list(digits = -2147483647L), "invalid JSON option: digits"),
    list(list(rownames = NA), NA_character_),
    list(list(rownames = 1L), "invalid JSON option: rownames"),
    list(list(auto_unbox = 1L), "auto_unbox must be TRUE or FALSE"),
    list(list(indent = NA_integer_), NA_character_),
    list(list(time_format = sum), NA_character_),
    list(list(time_format = "format"), "invalid JSON option: time_format"),
    list(list(dataframe = "Columns", Date = "epoch ", POSIXt = "iso8601"), NA_character_)
  )
  for (case in cases) {
    expect_identical(error_text(to_json_raw(1, do.call(raw_options, case[[1]]))), case[[2]],
                     info = deparse(case[[1]]))
  }
  expect_identical(error_text(to_json_raw(1, c(a = 1))), "invalid JSON options")
  expect_identical(error_text(to_json_raw(1, unname(raw_options()))), "missing JSON option: dataframe")
  # Unrecognised words select the first member; a repeated option is read at
  # its first place.
  expect_identical(to_json_raw(NULL, raw_options(null = "List")), "null")
  expect_identical(to_json_raw(NULL, c(raw_options(null = "null"), list(null = "list"))), "null")
  expect_identical(to_json_raw(NULL, c(list(null = "list"), raw_options(null = "null"))), "{}")
})

test_that("the R functions name a bad argument", {
  cases <- list(
    list(list(dataframe = "row"), "`dataframe` must be one of \"rows\", \"columns\", \"values\""),
    list(list(Date = c("epoch", "ISO8601")), "`Date` must be one of \"ISO8601\", \"epoch\""),
    list(list(na = NA), "`na` must be one of \"null\", \"string\""),
    list(list(digits = -1), "`digits` must be NA"),
    list(list(digits = 1.5), "`digits` must be NA"),
    list(list(digits = "4"), "`digits` must be NA"),
    list(list(pretty = "yes"), "`pretty` must be TRUE, FALSE or a number of spaces from 0 to 64"),
    list(list(pretty = 65), "`pretty` must be TRUE"),
    list(list(UTC = NA), "`UTC` must be TRUE or FALSE"),
    list(list(time_format = 1), "`time_format` must be NULL or one strftime format string"),
    list(list(auto_unbox = "yes"), "auto_unbox must be TRUE or FALSE"),
    list(list(always_decimal = NA), "always_decimal must be TRUE or FALSE"),
    list(list(rownames = "yes"), "invalid JSON option: rownames")
  )
  for (case in cases) {
    expect_error(do.call(to_json, c(list(1), case[[1]])), case[[2]], fixed = TRUE,
                 info = deparse(case[[1]]))
  }
  path <- tempfile()
  expect_error(write_json(1, path, digits = -1), "`digits` must be NA", fixed = TRUE)
  expect_false(file.exists(path))
})

test_that("arguments map to the options as documented", {
  expect_identical(json(pi), "[3.1416]")
  expect_identical(json(pi, digits = 2), "[3.14]")
  expect_identical(json(pi, digits = I(3)), "[3.14]")
  expect_identical(json(pi, digits = NA), "[3.141592653589793]")
  expect_identical(json(list(1), pretty = TRUE), "[\n  [1]\n]")
  expect_identical(json(list(1), pretty = 3), "[\n   [1]\n]")
  expect_identical(json(list(1), pretty = 0), "[\n[1]\n]")
  expect_identical(json(NULL), "{}")
  expect_identical(json(NULL, null = "null"), "null")
  expect_identical(json(NA, na = "string"), "[\"NA\"]")
  expect_identical(json(factor("b", levels = c("a", "b")), factor = "integer"), "[2]")
  expect_identical(json(structure(19782L, class = "Date"), Date = "epoch"), "[19782]")
})
