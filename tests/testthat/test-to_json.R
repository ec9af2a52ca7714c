# Writing R values as JSON text: classification, scalars and structure.

# Runs a table of cases: each a value, the arguments of to_json() and the
# expected text (or, for errors, the message).
expect_cases <- function(cases) {
  for (case in cases) {
    args <- if (length(case) > 2L) case[[2]] else list()
    expected <- case[[length(case)]]
    got <- tryCatch(do.call(json, c(list(case[[1]]), args)), error = conditionMessage)
    expect_identical(got, expected, info = paste(deparse(case[[1]]), deparse(args), collapse = " "))
  }
}

test_that("classes are recognised or refused, the first unknown one named", {
  time_format <- function(x) format(x, "%H:%M", tz = "UTC")
  noon <- as.POSIXct("2024-02-29 12:00:00", tz = "UTC")
  double_factor <- structure(c(1, 2), levels = c("a", "b"), class = "ordered")
  expect_cases(list(
    # Unknown classes beside a known one are ignored (the routine itself
    # refuses them: test-write_classes.R); alone, the first is named.
    list(structure(1, class = c("foo", "numeric")), "[1]"),
    list(structure(1, class = c("numeric", "foo", "bar")), "[1]"),
    list(structure(1, class = c("foo", "bar")), "unsupported R class: foo"),
    list(structure(TRUE, class = c("scalar", "logical")), "true"),
    list(factor(c("b", "a"), levels = c("a", "b"), ordered = TRUE), "[\"b\",\"a\"]"),
    list(double_factor, "invalid factor"),
    list(structure(1L, levels = 1:2, class = "factor"), "invalid factor"),
    list(structure(c(19782.5, NA), class = "Date"), list(Date = "epoch"), "[19782.5,null]"),
    list(structure(19782.5, class = "Date"), "[\"2024-02-29\"]"),
    list(structure("2024-01-01", class = "Date"), "invalid Date"),
    list(structure(0, class = c("Date", "POSIXct")), list(POSIXt = "epoch"), "[0]"),
    list(structure(1L, levels = "a", class = c("factor", "Date")), "[\"a\"]"),
    list(complex(1), "unsupported R type: complex"),
    list(structure(complex(1), class = "foo"), "unsupported R class: foo"),
    list(as.raw(1), "unsupported R type: raw"),
    list(sum, "unsupported R type: builtin (a function)"),
    list(function(x) x, "unsupported R type: closure (a function)"),
    list(new.env(), "unsupported R type: environment"),
    list(structure("[1]", class = c("json", "quillet_json", "noquote", "character")), "[\"[1]\"]"),
    list(noon, list(time_format = "%H:%M", UTC = TRUE), "[\"12:00\"]"),
    list(noon, list(POSIXt = "mongo"), "[{\"$date\":1709208000000}]"),
    list(c(noon, NA), list(POSIXt = "epoch"), "[1709208000000,null]"),
    list(as.POSIXlt(noon), list(POSIXt = "ISO8601", UTC = TRUE), "[\"2024-02-29T12:00:00Z\"]")
  ))
  # The converter runs once per vector, in R's global environment, and its
  # failures come back as one message.
  converter <- function(result) raw_options(time_format = function(x) result)
  expect_identical(to_json_raw(noon, converter(c("a", "b"))), "[\"a\",\"b\"]")
  expect_identical(to_json_raw(noon, converter(1.5)), "[1.5]")
  for (result in list(list(1), 1L, NULL, TRUE)) {
    expect_identical(error_text(to_json_raw(noon, converter(result))), "could not convert date-time values")
  }
  failing <- raw_options(time_format = function(x) stop("no"))
  expect_identical(error_text(to_json_raw(list(1, noon), failing)), "could not convert date-time values")
  calls <- 0L
  counting <- raw_options(time_format = function(x) { calls <<- calls + 1L; format(x) })
  to_json_raw(list(rep(noon, 3), noon), counting)
  expect_identical(calls, 2L)
})

test_that("doubles are rounded to decimals as the table says", {
  table <- list(
    list(3.14159, 2, "3.14", "3.14"), list(2.5, 0, "2", "2.0"), list(3.5, 0, "4", "4.0"),
    list(-2.5, 0, "-2", "-2.0"), list(0.125, 2, "0.12", "0.12"), list(1.005, 2, "1", "1.0"),
    list(2.675, 2, "2.67", "2.67"), list(9.999, 2, "10", "10.0"), list(-0.001, 2, "-0", "-0.0"),
    list(1234.5, 3, "1234.5", "1234.5"), list(0.1 + 0.2, 4, "0.3", "0.3"),
    list(100, 4, "100", "100.0"), list(0.000011, 4, "0", "0.0"), list(0.00001, 4, "1e-05", "1e-05"),
    list(1.23456e-6, 4, "1.2346e-06", "1.2346e-06"),
    list(3000000000.123456, 4, "3000000000.1235", "3000000000.1235"),
    list(1e20, 4, "1e+20", "1e+20"), list(0, 4, "0", "0.0"), list(-0, 4, "-0", "-0.0"),
    list(2147483646.6, 0, "2147483647", "2147483647.0"),
    list(1 / 3, 9, "0.333333333", "0.333333333"), list(1 / 3, 10, "0.33333333333", "0.33333333333"),
    list(0.1, 10, "0.1", "0.1"), list(0.1, 16, "0.10000000000000001", "0.10000000000000001"),
    list(0.001, 2, "0", "0.0"), list(0.000001, 2, "1e-06", "1e-06")
  )
  for (row in table) {
    for (decimal in c(FALSE, TRUE)) {
      expect_identical(json(row[[1]], digits = row[[2]], always_decimal = decimal, auto_unbox = TRUE),
                       row[[3 + decimal]], info = paste(row[[1]], row[[2]], decimal))
    }
  }
})

test_that("significant digits and the shortest exact text", {
  expect_cases(list(
    list(3.14159, list(digits = I(3)), "[3.14]"),
    list(123456, list(digits = I(3)), "[1.23e+05]"),
    list(100, list(digits = I(2)), "[1e+02]"),
    list(1 / 3, list(digits = I(20)), "[0.333333333333333]"),
    list(2 / 3, list(digits = I(0)), "[0.7]"),
    list(c(0.1, 100, 1e16, 0.0001, 1.5e-5, 5e-324, 1e15 + 0.5, -2.5e-300),
         list(digits = NA), "[0.1,100,1E16,0.0001,1.5E-5,5E-324,1000000000000000.5,-2.5E-300]"),
    list(c(100, 1e16, 0.5), list(digits = NA, always_decimal = TRUE), "[100.0,1E16,0.5]"),
    list(.Machine$double.xmax, list(digits = NA), "[1.7976931348623157E308]")
  ))
})

test_that("missing and non-finite values are null, or strings with na = \"string\"", {
  values <- list(NA, NA_integer_, NA_character_, factor(NA), NA_real_, NaN, Inf, -Inf,
                 structure(NA_integer_, class = "Date"), structure(Inf, class = "Date"),
                 structure(1000000000.5, class = "Date"))
  strings <- c("NA", "NA", "NA", "NA", "NA", "NaN", "Inf", "-Inf", "NA", "NA", "NA")
  for (i in seq_along(values)) {
    expect_identical(json(values[[i]]), "[null]")
    expect_identical(json(values[[i]], na = "string"), paste0("[\"", strings[i], "\"]"))
  }
  mongo <- raw_options(POSIXt = "mongo", na = "string", time_format = function(x) NA_real_)
  expect_identical(to_json_raw(Sys.time(), mongo), "[null]")
  expect_identical(error_text(json(structure(c(1L, 3L), levels = c("a", "b"), class = "factor"))),
                   "invalid factor level")
  expect_identical(error_text(json(structure(0L, levels = "a", class = "factor"))), "invalid factor level")
})

test_that("strings are escaped the same way whatever their length", {
  controls <- vapply(1:31, function(b) rawToChar(as.raw(b)), "")
  escaped <- c("\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
               "\\b", "\\t", "\\n", "\\u000b", "\\f", "\\r",
               sprintf("\\u%04x", 14:31))
  expect_identical(json(controls), paste0("[", paste0("\"", escaped, "\"", collapse = ","), "]"))
  expect_identical(json("a\"b\\c/d\x7f"), "[\"a\\\"b\\\\c/d\x7f\"]")
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  expect_identical(charToRaw(json(latin1)), charToRaw("[\"caf\u00e9\"]"))
  # Around the length where short strings are escaped in one step, and far
  # beyond it, with escapes on both sides of every boundary.
  for (n in c(15, 16, 17, 4095, 4096, 4097, 10000, 70000)) {
    plain <- strrep("x", n - 2)
    for (s in c(paste0("\001", plain, "\037"), paste0(plain, "\"\n"))) {
      expected <- paste0("\"", gsub("\037", "\\u001f", gsub("\001", "\\u0001", gsub("\n", "\\n",
        gsub("\"", "\\\"", s, fixed = TRUE), fixed = TRUE), fixed = TRUE), fixed = TRUE), "\"")
      expect_identical(json(s, auto_unbox = TRUE), expected, info = n)
    }
  }
  expect_identical(json(strrep("\001", 5000), auto_unbox = TRUE),
                   paste0("\"", strrep("\\u0001", 5000), "\""))
})

test_that("dates are proleptic Gregorian calendar days", {
  days <- c(0, -1, 19782, -719528, -719529, 2932897, 1000000000, -0.5, 19782.9)
  text <- c("1970-01-01", "1969-12-31", "2024-02-29", "0000-01-01", "-001-12-31", "10000-01-01",
            "2739877-01-03", "1969-12-31", "2024-02-29")
  expect_identical(json(structure(days, class = "Date")), paste0("[", paste0("\"", text, "\"", collapse = ","), "]"))
  expect_identical(json(structure(c(19782L, -1000000000L, 1000000001L), class = "Date")),
                   "[\"2024-02-29\",\"-2735938-12-29\",null]")
  expect_identical(json(as.Date("2024-01-31") + 0:2), json(c("2024-01-31", "2024-02-01", "2024-02-02")))
})

test_that("length-one vectors are unboxed as the flags say", {
  expect_cases(list(
    list(5, "[5]"),
    list(5, list(auto_unbox = TRUE), "5"),
    list(I(5), list(auto_unbox = TRUE), "[5]"),
    list(structure(5, class = "scalar"), "5"),
    list(structure(5, class = c("scalar", "AsIs")), "5"),
    list(structure(numeric(0), class = "scalar"), list(auto_unbox = TRUE), "[]"),
    list(character(0), list(auto_unbox = TRUE), "[]"),
    list(list(), "[]"),
    list(setNames(list(), character(0)), "{}"),
    list(c(a = 1, b = 2), "[1,2]"),
    list(c(a = 1), list(auto_unbox = TRUE), "1"),
    list(list(NULL), list(null = "null"), "[null]"),
    list(list(NULL), "[{}]"),
    list(factor("a"), list(auto_unbox = TRUE), "\"a\"")
  ))
})

test_that("lists become arrays or objects, keyed by position where unnamed", {
  unnamed <- list(1, "a")
  names(unnamed) <- c("a", NA)
  expect_cases(list(
    list(list(1, "a", TRUE), list(auto_unbox = TRUE), "[1,\"a\",true]"),
    list(setNames(list(1, 2, 3), c("a", "", NA)), list(auto_unbox = TRUE), "{\"a\":1,\"2\":2,\"3\":3}"),
    list(setNames(list(1, 2), c("a", "a")), list(auto_unbox = TRUE), "{\"a\":1,\"a\":2}"),
    list(setNames(list(1), "k\u00e9\n"), list(auto_unbox = TRUE), "{\"k\u00e9\\n\":1}"),
    list(structure(list(a = 1), class = "myclass"), "{\"a\":[1]}"),
    list(list(list(list())), "[[[]]]")
  ))
})

test_that("matrices and arrays are nested arrays, first dimension outermost", {
  x <- array(1:24, 2:4)
  expect_cases(list(
    list(matrix(1:6, 2), "[[1,3,5],[2,4,6]]"),
    list(matrix(1:6, 2), list(pretty = 2), "[\n  [1, 3, 5],\n  [2, 4, 6]\n]"),
    list(matrix(1.5), list(auto_unbox = TRUE), "[[1.5]]"),
    list(array(1L, 1), list(auto_unbox = TRUE), "[1]"),
    list(matrix(integer(0), 2, 0), "[[],[]]"),
    list(matrix(integer(0), 0, 2), "[]"),
    list(matrix(c("a", NA), 1), list(na = "string"), "[[\"a\",\"NA\"]]"),
    list(array(list(1, 2), 2), "unsupported array type"),
    list(structure(list(), dim = 0L), "unsupported array type"),
    list(structure(as.Date("2024-02-29") + 0:1, dim = 1:2), "[[\"2024-02-29\",\"2024-03-01\"]]")
  ))
  expected <- sprintf("[%s]", paste(vapply(1:2, function(i) sprintf("[%s]", paste(vapply(1:3, function(j)
    sprintf("[%s]", paste(x[i, j, ], collapse = ",")), ""), collapse = ",")), ""), collapse = ","))
  expect_identical(json(x), expected)
})

test_that("arrays whose dim does not describe their storage are refused before writing", {
  # R itself keeps dim and length consistent; such values arrive only from
  # outside, for instance through unserialize().
  cases <- list(
    list(1:6, c(2L, 2L), "array dimensions do not match its length"),
    list(integer(0), c(2L, 3L), "array dimensions do not match its length"),
    list(1:6, c(-2L, -3L), "invalid array dimensions"),
    list(1:6, c(NA, 6L), "invalid array dimensions")
  )
  for (case in cases) {
    x <- forge_dim(case[[1]], case[[2]])
    expect_identical(attr(x, "dim"), case[[2]])
    expect_identical(error_text(json(list(1, x))), paste(case[[3]], "at x[[2]]"))
  }
  expect_identical(error_text(json(forge_dim(1:4, c(1048576L, 1048576L, 1048576L)))), "array dimensions are too large")
})

test_that("indented output follows the layout rules", {
  value <- list(a = 1:2, b = list(x = "u"))
  expect_identical(json(value, auto_unbox = TRUE), "{\"a\":[1,2],\"b\":{\"x\":\"u\"}}")
  expect_identical(strsplit(json(value, auto_unbox = TRUE, pretty = 2), "\n")[[1]],
                   c("{", "  \"a\": [1, 2],", "  \"b\": {", "    \"x\": \"u\"", "  }", "}"))
  expect_identical(json(list(list(), setNames(list(), character(0)), 1:2), pretty = 0),
                   "[\n[],\n{},\n[1, 2]\n]")
  expect_identical(json(array(1:8, c(2, 2, 2)), pretty = 1),
                   "[\n [\n  [1, 5],\n  [3, 7]\n ],\n [\n  [2, 6],\n  [4, 8]\n ]\n]")
  expect_identical(json(list(a = "x y", b = NULL), pretty = 2, null = "null"),
                   "{\n  \"a\": [\"x y\"],\n  \"b\": null\n}")
})

test_that("nesting is limited to 1000 levels, arrays counting their dimensions", {
  nest <- function(n, inner) {
    for (i in seq_len(n)) inner <- list(inner)
    inner
  }
  # Where: the first and the last steps of the path.
  too_deep <- paste0("JSON nesting is too deep at x", strrep("[[1]]", 8), "...", strrep("[[1]]", 8))
  expect_identical(json(nest(1000, 1L)), nested_arrays(1001, "1"))
  expect_identical(error_text(json(nest(1001, 1L))), too_deep)
  expect_identical(error_text(to_json_raw(nest(1001, 1L))), "JSON nesting is too deep")
  expect_identical(json(nest(998, matrix(1L))), nested_arrays(1000, "1"))
  expect_identical(error_text(json(nest(999, matrix(1L)))), too_deep)
  expect_identical(error_text(json(nest(1001, NULL))), too_deep)
})

test_that("the result is one UTF-8 string that prints as its text", {
  out <- to_json(list(k = "\u00e9"), auto_unbox = TRUE)
  expect_s3_class(out, "quillet_json")
  expect_identical(Encoding(out), "UTF-8")
  expect_identical(as.character(out), "{\"k\":\"\u00e9\"}")
  expect_identical(attributes(as.character(out)), NULL)
  expect_output(print(out), "{\"k\":\"\u00e9\"}", fixed = TRUE)
  expect_identical(format(out), "{\"k\":\"\u00e9\"}")
  expect_null(attributes(to_json_raw(1)))
  expect_false(grepl("\n$", json(list(1), pretty = TRUE)))
})

test_that("numbers use a decimal point whatever the numeric locale", {
  old <- Sys.getlocale("LC_NUMERIC")
  on.exit(suppressWarnings(Sys.setlocale("LC_NUMERIC", old)))
  set <- FALSE
  for (locale in c("de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR")) {
    if (suppressWarnings(Sys.setlocale("LC_NUMERIC", locale)) != "") {
      set <- TRUE
      break
    }
  }
  skip_if_not(set && sprintf("%.1f", 0.5) == "0,5", "no decimal-comma locale installed")
  expect_identical(json(c(0.5, 1e-20, 1 / 3), digits = NA), "[0.5,1E-20,0.3333333333333333]")
  expect_identical(json(c(0.5, 1e-20, 123456), digits = I(3)), "[0.5,1e-20,1.23e+05]")
  expect_identical(json(c(0.5, 1e-20), digits = 4), "[0.5,1e-20]")
})

test_that("date-times are written in their own time zone, or in UTC", {
  old <- Sys.getenv("TZ", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("TZ") else Sys.setenv(TZ = old))
  Sys.setenv(TZ = "Asia/Tokyo")
  local <- as.POSIXct("2024-02-29 21:30:00")
  in_utc <- as.POSIXct("2024-02-29 12:30:00", tz = "UTC")
  expect_cases(list(
    list(local, "[\"2024-02-29 21:30:00\"]"),
    list(local, list(UTC = TRUE), "[\"2024-02-29 12:30:00\"]"),
    list(in_utc, "[\"2024-02-29 12:30:00\"]"),
    list(as.POSIXct("2024-02-29"), "[\"2024-02-29\"]"),
    list(local, list(POSIXt = "ISO8601"), "[\"2024-02-29T21:30:00\"]"),
    list(local, list(POSIXt = "ISO8601", UTC = TRUE), "[\"2024-02-29T12:30:00Z\"]"),
    list(as.POSIXlt(local), list(POSIXt = "ISO8601", UTC = TRUE), "[\"2024-02-29T12:30:00Z\"]"),
    list(local, list(POSIXt = "epoch", auto_unbox = TRUE), "1709209800000"),
    list(local, list(POSIXt = "mongo", auto_unbox = TRUE), "{\"$date\":1709209800000}"),
    list(local, list(time_format = "%d.%m.%Y %H h"), "[\"29.02.2024 21 h\"]"),
    list(c(local, NA), list(POSIXt = "epoch", na = "string"), "[1709209800000,\"NA\"]")
  ))
})
