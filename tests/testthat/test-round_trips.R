# Randomized round trips with fixed seeds: generated values go through the
# writer and back through the reader. The text always validates; values
# JSON can hold exactly come back identical: scalars and lists (read without
# simplification), atomic vectors without NaN or infinities (doubles written
# with a decimal mark so that they stay doubles), matrices, and data frames
# of atomic columns. Factors and dates come back as their text.

random_double <- function(n) {
  bits <- readBin(as.raw(sample(0:255, 8 * n, replace = TRUE)), "double", n)
  special <- c(0, -0, 5e-324, -2.2250738585072014e-308, .Machine$double.xmax, 1e16, 0.1, -123.456, 2^53 + 2)
  x <- ifelse(stats::runif(n) < 0.3, sample(special, n, replace = TRUE), bits)
  x[!is.finite(x)] <- 1.5
  x
}

random_string <- function(n) {
  pieces <- c("a", "Z", " ", "\"", "\\", "/", "\n", "\t", "\001", "\u00e9", "\u4e2d", "\U0001F600", "x y")
  vapply(seq_len(n), function(i) paste(sample(pieces, sample(0:12, 1), replace = TRUE), collapse = ""), "")
}

random_atomic <- function(n) {
  switch(sample(4, 1),
         ifelse(stats::runif(n) < 0.2, NA, stats::runif(n) < 0.5),
         ifelse(stats::runif(n) < 0.2, NA_integer_, sample(-2147483647:2147483647, n)),
         ifelse(stats::runif(n) < 0.2, NA_real_, random_double(n)),
         ifelse(stats::runif(n) < 0.2, NA_character_, random_string(n)))
}

# Nested lists with scalar leaves, unique non-empty names where named. A
# missing scalar would be a bare null, which reads back as NULL.
random_tree <- function(depth) {
  if (depth == 0 || stats::runif(1) < 0.3) {
    return(switch(sample(5, 1), NULL, sample(-5:5, 1), random_double(1), random_string(1), FALSE))
  }
  n <- sample(0:4, 1)
  children <- lapply(seq_len(n), function(i) random_tree(depth - 1))
  if (n > 0 && stats::runif(1) < 0.5) names(children) <- paste0("k", seq_len(n), random_string(n))
  children
}

test_that("generated lists, vectors, matrices and data frames read back as they were written", {
  set.seed(20261221)
  for (i in 1:150) {
    tree <- random_tree(5)
    text <- to_json(tree, digits = NA, auto_unbox = TRUE, null = "null", always_decimal = TRUE)
    expect_true(validate_json(text))
    expect_identical(from_json(text, simplifyVector = FALSE), tree)

    x <- random_atomic(sample(1:40, 1))
    if (all(is.na(x))) next
    text <- to_json(x, digits = NA, always_decimal = TRUE)
    expect_true(validate_json(text))
    expect_identical(from_json(text), x)

    m <- matrix(x, nrow = if (length(x) %% 2 == 0) 2 else 1)
    expect_identical(from_json(to_json(m, digits = NA, always_decimal = TRUE)), m)
  }
  for (i in 1:40) {
    rows <- sample(1:30, 1)
    columns <- lapply(seq_len(sample(1:6, 1)), function(j) random_atomic(rows))
    names(columns) <- paste0("c", seq_along(columns))
    df <- as.data.frame(columns, stringsAsFactors = FALSE)
    # A column of NA alone reads back as logical, whatever it was; columns
    # are read in the order their keys first appear, so row 1 has them all.
    df[] <- lapply(df, function(column) {
      if (all(is.na(column))) return(NA)
      column[1] <- column[!is.na(column)][1]
      column
    })
    text <- to_json(df, digits = NA, always_decimal = TRUE)
    expect_true(validate_json(text))
    back <- from_json(text)
    # Keys of cells that are missing in every row never reach the reader.
    kept <- vapply(df, function(column) !all(is.na(column)), TRUE)
    expect_identical(back, df[kept], info = text)
  }
})

test_that("factors and dates come back as their text, through files too", {
  set.seed(7)
  f <- factor(sample(c("lo", "mid", "hi", NA), 50, replace = TRUE))
  d <- as.Date("2024-02-29") + sample(-100000:100000, 50)
  expect_identical(from_json(to_json(f)), as.character(f))
  expect_identical(from_json(to_json(d)), format(d))
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  value <- list(f = f, d = d, tree = list(a = "\u00e9", b = list(1.5, NULL)))
  write_json(value, path, digits = NA, null = "null", pretty = TRUE)
  expect_true(validate_json(readLines(path)))
  back <- read_json(path, simplifyVector = TRUE)
  expect_identical(back$f, as.character(f))
  expect_identical(back$d, format(d))
  expect_identical(back$tree, list(a = "\u00e9", b = list(1.5, NULL)))
})

test_that("generated data frames go through NDJSON files and back", {
  set.seed(11)
  for (ext in c(".ndjson", ".ndjson.gz")) {
    for (i in 1:5) {
      rows <- sample(1:200, 1)
      df <- data.frame(i = sample(c(NA, 1:9), rows, TRUE), d = random_double(rows),
                       s = random_string(rows), l = sample(c(TRUE, FALSE, NA), rows, TRUE))
      df[1, ] <- list(1L, 0.5, "first", TRUE)
      path <- tempfile(fileext = ext)
      write_ndjson(df, path, batch_size = 37, digits = NA, always_decimal = TRUE)
      expect_identical(read_ndjson(path), df, info = ext)
      unlink(path)
    }
  }
})

test_that("generated arrays of two to four dimensions read back as they were written", {
  set.seed(3)
  for (i in 1:100) {
    dims <- sample(1:4, sample(2:4, 1), replace = TRUE)
    x <- random_atomic(prod(dims))
    if (all(is.na(x))) next
    a <- array(x, dims)
    text <- to_json(a, digits = NA, always_decimal = TRUE)
    expect_true(validate_json(text))
    expect_identical(from_json(text), a, info = text)
  }
})

test_that("values JSON cannot hold exactly come back as documented", {
  # Non-finite doubles become strings (or null); -0 keeps its sign in the
  # text but reads back as the integer 0; the smallest subnormal survives.
  x <- c(NaN, Inf, -Inf, -0, 5e-324, NA)
  expect_identical(as.character(to_json(x, digits = NA, na = "string")),
                   '["NaN","Inf","-Inf",-0,5E-324,"NA"]')
  expect_identical(from_json(to_json(x, digits = NA)), c(NA, NA, NA, 0, 5e-324, NA))
  # Latin-1 input is written as UTF-8 and reads back equal, marked UTF-8.
  latin1 <- c("caf\xe9", "na\xefve", "plain")
  Encoding(latin1) <- "latin1"
  back <- from_json(to_json(latin1))
  expect_identical(back, latin1)
  expect_identical(Encoding(back), c("UTF-8", "UTF-8", "unknown"))
})

test_that("data frames with list, matrix and data frame columns come back as frames", {
  # The list column comes back as it was, the data frame column too, and
  # the matrix as a list column of its rows.
  set.seed(5)
  for (i in 1:20) {
    rows <- sample(1:20, 1)
    df <- data.frame(id = seq_len(rows))
    df$l <- lapply(seq_len(rows), function(r) sample(1:9, sample(1:3, 1)))
    df$m <- matrix(random_double(2 * rows), rows)
    df$n <- data.frame(s = random_string(rows), b = sample(c(TRUE, FALSE), rows, TRUE))
    text <- to_json(df, digits = NA, always_decimal = TRUE)
    expect_true(validate_json(text))
    back <- from_json(text)
    expected <- df
    expected$m <- lapply(seq_len(rows), function(r) df$m[r, ])
    expect_identical(back, expected, info = text)
  }
})

test_that("row names written as \"_row\" read back as row names, where they can be", {
  df <- data.frame(a = 1:3, b = c("x", "y", "z"), row.names = c("r1", "r2", "r3"))
  expect_identical(from_json(to_json(df)), df)
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  write_ndjson(df, path)
  expect_identical(read_ndjson(path), df)
  nested <- from_json('[{"_row":"a","o":{"_row":"k","z":1}},{"_row":"b","o":{"_row":"m","z":2}}]')
  expect_identical(rownames(nested), c("a", "b"))
  expect_identical(rownames(nested$o), c("k", "m"))
  # Repeated or missing names, or names that are not strings, stay a column.
  for (text in c('[{"_row":"a","v":1},{"_row":"a","v":2}]', '[{"_row":"a","v":1},{"v":2}]',
                 '[{"_row":1,"v":1},{"_row":2,"v":2}]')) {
    expect_identical(names(from_json(text)), c("_row", "v"), info = text)
  }
  # The routines of the fixed interface keep the column.
  routine <- getNativeSymbolInfo("quillet_from_json", "quillet")
  expect_identical(names(.Call(routine, to_json(df), TRUE, TRUE, TRUE)), c("a", "b", "_row"))
})
