# Classed vectors: the R functions write a class of a package's own by the
# class beside it that the writer knows, and bit64's integer64 as exact
# integers; the routine, given the options list without the R functions'
# entry for it, refuses every class it does not know.

# bit64's integer64 without bit64: each value given as the 16 hexadecimal
# digits of its 64 bits (two's complement), stored in a double's 8 bytes as
# bit64 stores it.
integer64_from_hex <- function(hex) {
  bytes <- lapply(hex, function(h) rev(as.raw(strtoi(substring(h, seq(1, 15, 2), seq(2, 16, 2)), 16L))))
  structure(readBin(unlist(bytes), "double", n = length(hex), size = 8, endian = "little"),
            class = "integer64")
}

# A data frame of two rows whose column "v" is `column`, its class kept as
# it is (data.frame() would convert some).
frame_of <- function(column) {
  structure(list(v = column), class = "data.frame", row.names = c(NA, -2L))
}

# Each case: a vector of length 2, the arguments of to_json(), the text of
# its two cells as to_json() writes them (or the error it gives instead),
# and what the routine says given the options list without the entry.
stamp <- structure(c(1709208000, NA), class = c("stamp", "POSIXct", "POSIXt"), tzone = "UTC")
class_cases <- list(
  list(structure(c("a", NA), class = c("glue", "character")), list(),
       cells = c("\"a\"", "null"), raw = "unsupported R class: glue"),
  list(structure(1:2, class = c("myclass", "integer")), list(), cells = c("1", "2"),
       raw = "unsupported R class: myclass"),
  list(structure(c(1.5, NA), class = c("numeric", "units", "other")), list(), cells = c("1.5", "null"),
       raw = "unsupported R class: units"),
  list(structure(c(TRUE, NA), class = c("flag", "logical")), list(), cells = c("true", "null"),
       raw = "unsupported R class: flag"),
  list(structure(2:1, levels = c("a", "b"), class = c("labelled", "factor")), list(),
       cells = c("\"b\"", "\"a\""), raw = "unsupported R class: labelled"),
  list(structure(c(19782, NA), class = c("day", "Date")), list(), cells = c("\"2024-02-29\"", "null"),
       raw = "unsupported R class: day"),
  list(stamp, list(POSIXt = "epoch"), cells = c("1709208000000", "null"), raw = "unsupported R class: stamp"),
  list(structure(c("x", "y"), class = c("glue", "character", "AsIs")), list(auto_unbox = TRUE),
       cells = c("\"x\"", "\"y\""), raw = "unsupported R class: glue"),
  # Exact beyond 2^53, both extremes, and NA (the smallest 64-bit integer),
  # written as an integer NA is under the "na" option.
  list(integer64_from_hex(c("0020000000000001", "8000000000000000")), list(),
       cells = c("9007199254740993", "null"), raw = "unsupported R class: integer64"),
  list(integer64_from_hex(c("7FFFFFFFFFFFFFFF", "8000000000000001")), list(),
       cells = c("9223372036854775807", "-9223372036854775807"), raw = "unsupported R class: integer64"),
  list(integer64_from_hex(c("FFFFFFFFFFFFFFFF", "8000000000000000")), list(na = "string"),
       cells = c("-1", "\"NA\""), raw = "unsupported R class: integer64"),
  # Nothing that says what the elements are: refused by the first unknown
  # class, as before.
  list(structure(c(1, 2), class = "foo"), list(), error = "unsupported R class: foo",
       raw = "unsupported R class: foo"),
  list(as.difftime(c(1, 2), units = "secs"), list(), error = "unsupported R class: difftime",
       raw = "unsupported R class: difftime"),
  list(structure(c(1, 2), class = c("foo", "bar", "AsIs")), list(), error = "unsupported R class: foo",
       raw = "unsupported R class: foo"),
  # Known classes that do not fit the storage keep their own errors.
  list(structure(1:2, class = "integer64"), list(), error = "invalid integer64",
       raw = "unsupported R class: integer64"),
  list(structure(complex(2), class = c("foo", "numeric")), list(), error = "unsupported R type: complex",
       raw = "unsupported R class: foo")
)

test_that("classed vectors are written by their known class, alone and as data frame columns", {
  for (case in class_cases) {
    value <- case[[1]]
    info <- paste(deparse(class(value)), deparse(case[[2]]))
    got <- function(x, ...) tryCatch(do.call(json, c(list(x), case[[2]], list(...))), error = conditionMessage)
    df <- frame_of(value)
    if (!is.null(case$error)) {
      expect_identical(got(value), case$error, info = info)
      # In a data frame, the column is named.
      expect_identical(got(df), paste(case$error, "at x$v"), info = info)
      next
    }
    cells <- case$cells
    array <- paste0("[", paste(cells, collapse = ","), "]")
    expect_identical(got(value), array, info = info)
    expect_identical(got(df, dataframe = "columns"), paste0("{\"v\":", array, "}"), info = info)
    expect_identical(got(df, dataframe = "values"), paste0("[[", cells[1], "],[", cells[2], "]]"), info = info)
    # Row objects leave missing cells out.
    members <- ifelse(cells == "null", "", paste0("\"v\":", cells))
    expect_identical(got(df), paste0("[{", members[1], "},{", members[2], "}]"), info = info)
  }
})

test_that("integer64 columns are exact in every layout, their NA left out of row objects", {
  df <- frame_of(integer64_from_hex(c("0020000000000001", "8000000000000000")))
  df$id <- 1:2
  expect_identical(json(df), "[{\"v\":9007199254740993,\"id\":1},{\"id\":2}]")
  expect_identical(json(df, na = "string"), "[{\"v\":9007199254740993,\"id\":1},{\"v\":\"NA\",\"id\":2}]")
  expect_identical(json(df, dataframe = "values"), "[[9007199254740993,1],[null,2]]")
  expect_identical(write_ndjson(df), "{\"v\":9007199254740993,\"id\":1}\n{\"id\":2}\n")
  # As a matrix, and one element unboxed.
  m <- integer64_from_hex(c("0000000000000001", "FFFFFFFFFFFFFFFF", "7FFFFFFFFFFFFFFF", "0000000000000000"))
  dim(m) <- c(2L, 2L)
  expect_identical(json(m), "[[1,9223372036854775807],[-1,0]]")
  expect_identical(json(integer64_from_hex("0020000000000001"), auto_unbox = TRUE), "9007199254740993")
})

test_that("write_json and write_ndjson write classed vectors as to_json does", {
  glue <- structure("a", class = c("glue", "character"))
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  write_json(list(g = glue), path, auto_unbox = TRUE)
  expect_identical(readLines(path, warn = FALSE), "{\"g\":\"a\"}")
  df <- frame_of(structure(1:2, class = c("myclass", "integer")))
  write_ndjson(df, path, batch_size = 1)
  expect_identical(readLines(path), c("{\"v\":1}", "{\"v\":2}"))
  expect_error(write_ndjson(frame_of(structure(c(1, 2), class = "foo")), path), "unsupported R class: foo")
})

test_that("the routine refuses unknown classes unless its options let them through", {
  for (case in class_cases) {
    info <- deparse(class(case[[1]]))
    expect_identical(error_text(to_json_raw(case[[1]])), case$raw, info = info)
    expect_identical(error_text(to_json_raw(frame_of(case[[1]]))), case$raw, info = info)
    expect_identical(error_text(stream_batch(frame_of(case[[1]]))), case$raw, info = info)
  }
  # The first unknown entry is the one named, whatever follows it.
  expect_identical(error_text(to_json_raw(structure(1, class = c("numeric", "foo", "bar")))),
                   "unsupported R class: foo")
  glue <- structure("a", class = c("glue", "character"))
  expect_identical(to_json_raw(glue, c(raw_options(), list(classes = "lenient"))), "[\"a\"]")
  expect_identical(error_text(to_json_raw(glue, c(raw_options(), list(classes = "Lenient")))),
                   "unsupported R class: glue")
  expect_identical(error_text(to_json_raw(glue, c(raw_options(), list(classes = TRUE)))),
                   "invalid JSON option: classes")
})
