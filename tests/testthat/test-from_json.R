# from_json(): JSON values to R values, with vector, data frame and array
# simplification.

# The registered routine, called with exactly the arguments given.
raw_from_json <- function(txt, vector = TRUE, data_frame = TRUE, matrix = TRUE) {
  .Call(quillet:::quillet_from_json, txt, vector, data_frame, matrix)
}

# Checks that each input text (the names of `cases`) converts to its value
# by `read`.
expect_conversions <- function(cases, ..., read = from_json) {
  for (input in names(cases)) {
    expect_identical(read(input, ...), cases[[input]], info = input)
  }
}

empty_object <- setNames(list(), character(0))

test_that("each kind of JSON value has its R value", {
  expect_conversions(list(
    "null" = NULL,
    "true" = TRUE,
    "false" = FALSE,
    "0" = 0L,
    "-0" = 0L,
    "42" = 42L,
    "1e3" = 1000L,
    "1E+2" = 100L,
    "1.0" = 1,
    "1.5" = 1.5,
    "-2.5e-3" = -0.0025,
    '"x"' = "x",
    '""' = "",
    '"a\\"b\\\\c\\n\\u00e9"' = "a\"b\\c\n\u00e9",
    "[]" = list(),
    "{}" = empty_object,
    '{"a":[1,2],"b":null}' = list(a = 1:2, b = NULL),
    '{"b":{"c":"x"},"a":true}' = list(b = list(c = "x"), a = TRUE),
    '{"a":1,"b":2,"a":[3]}' = list(a = 3L, b = 2L)
  ))
})

test_that("values that repeat in a document are independent R values", {
  x <- from_json('[1,"a",1,"a",2.5,2.5,{"a":1}]')
  x[[1]][1] <- 9L
  x[[2]][2] <- "b"
  attr(x[[5]], "k") <- TRUE
  x[[7]]$a[1] <- 0L
  expect_identical(x, list(9L, c("a", "b"), 1L, "a", structure(2.5, k = TRUE), 2.5,
                           list(a = 0L)))

  z <- from_json('[[],[],{"a":[]}]')
  z[[1]][[1]] <- 1L
  expect_identical(z, list(list(1L), list(), list(a = list())))

  # Objects with the same keys: renaming one leaves the others as they were.
  y <- raw_from_json('[{"a":1,"b":[2]},{"a":3,"b":[4]},{"a":5,"b":[6]}]')
  names(y[[1]])[2] <- "z"
  y[[2]]$c <- 7L
  expect_identical(y, list(list(a = 1L, z = 2L), list(a = 3L, b = 4L, c = 7L),
                           list(a = 5L, b = 6L)))

  # Objects with the same members: changing one, its names or its
  # attributes leaves the others as they were.
  w <- raw_from_json(paste0("[", paste(rep('{"a":1,"b":[]}', 4), collapse = ","), "]"))
  w[[1]]$a <- 2L
  names(w[[2]])[1] <- "z"
  attr(w[[3]], "k") <- TRUE
  expect_identical(w, list(list(a = 2L, b = list()), list(z = 1L, b = list()),
                           structure(list(a = 1L, b = list()), k = TRUE),
                           list(a = 1L, b = list())))
})

test_that("objects that repeat convert as each does alone", {
  set.seed(11)
  keys <- c('"a"', '"b"', '"ab"', '"\u00e9"')
  leaves <- c("1", "1.0", "0", "0.0", "-0.0", "2147483648", '"1"', '"a"', "true", "false",
              "null", "[]")
  objects <- replicate(3000, {
    n <- sample(9, 1)
    paste0("{", paste0(sample(keys, n, TRUE), ":", sample(leaves, n, TRUE), collapse = ","), "}")
  })
  text <- paste0("[", paste(objects, collapse = ","), "]")
  whole <- from_json(text, simplifyVector = FALSE)
  expect_identical(whole, lapply(objects, from_json, simplifyVector = FALSE))
  # identical() takes -0 for 0; the sign must not be shared away either.
  signs <- from_json('[{"a":-0.0},{"a":0.0},{"a":-0.0},{"a":0.0}]', simplifyVector = FALSE)
  expect_identical(1 / vapply(signs, `[[`, 0, "a"), c(-Inf, Inf, -Inf, Inf))
  some <- paste0("[", paste(objects[1:60], collapse = ","), "]")
  expect_same_under_gctorture(function() from_json(some, simplifyVector = FALSE))
})

test_that("integers outside R's integer range become the nearest double", {
  expect_conversions(list(
    "2147483647" = 2147483647L,
    "-2147483647" = -2147483647L,
    "-2147483648" = -2147483648,
    "2147483648" = 2147483648,
    "1e18" = 1e18,
    "9007199254740993" = 9007199254740992,
    "9223372036854775807" = 2^63,
    "-9223372036854775808" = -2^63
  ))
})

test_that("arrays of scalars become atomic vectors when their kinds mix", {
  expect_conversions(list(
    "[1,2,3]" = 1:3,
    "[1,2.5]" = c(1, 2.5),
    "[2.5,1]" = c(2.5, 1),
    "[1,null,3]" = c(1L, NA, 3L),
    "[null,1.5]" = c(NA, 1.5),
    "[true,null]" = c(TRUE, NA),
    "[false]" = FALSE,
    '[null,"a"]' = c(NA, "a"),
    '["a","b\\u00e9"]' = c("a", "b\u00e9"),
    "[1e3,-0]" = c(1000L, 0L),
    "[2147483647,-2147483647]" = c(2147483647L, -2147483647L),
    "[1,3000000000]" = c(1, 3e9),
    "[-2147483648,1]" = c(-2147483648, 1),
    "[3000000000]" = 3e9,
    "[0.5,9007199254740993]" = c(0.5, 9007199254740992)
  ))
})

test_that("arrays whose kinds do not mix become lists", {
  expect_conversions(list(
    '[1,"a"]' = list(1L, "a"),
    '[1.5,"a"]' = list(1.5, "a"),
    "[true,1]" = list(TRUE, 1L),
    "[true,1.5]" = list(TRUE, 1.5),
    '[true,"x"]' = list(TRUE, "x"),
    '[null,true,"x"]' = list(NULL, TRUE, "x"),
    "[1,[2]]" = list(1L, 2L),
    "[1,{}]" = list(1L, empty_object),
    '["a",["b","c"]]' = list("a", c("b", "c")),
    "[null]" = list(NULL),
    "[null,null]" = list(NULL, NULL)
  ))
})

test_that("in the routine, only the first element decides which simplification is tried", {
  expect_conversions(list(
    '[null,{"a":1}]' = list(NULL, list(a = 1L)),
    '[1,{"a":1},{"a":2}]' = list(1L, list(a = 1L), list(a = 2L)),
    "[null,[1,2]]" = list(NULL, 1:2),
    "[null,[1,2],[3,4]]" = list(NULL, 1:2, 3:4),
    '[{"a":1},1]' = list(list(a = 1L), 1L),
    "[[1,2],3]" = list(1:2, 3L)
  ), read = raw_from_json)
})

test_that("records become a data frame with compact row names", {
  df <- from_json('[{"a":1,"b":"x"},{"a":2,"b":"y"}]')
  expect_identical(df, data.frame(a = 1:2, b = c("x", "y")))
  expect_identical(names(attributes(df)), c("names", "row.names", "class"))
  expect_identical(class(df), "data.frame")
  expect_identical(attributes(df)$row.names, 1:2)
  expect_identical(.row_names_info(df, type = 0L), c(NA, -2L))

  none <- from_json("[{},{}]")
  expect_identical(none, structure(empty_object, row.names = c(NA, -2L),
                                   class = "data.frame"))
  expect_identical(dim(none), c(2L, 0L))
})

test_that("columns follow first appearance and missing keys are NA", {
  expect_conversions(list(
    '[{"a":1},{"b":2,"a":3}]' = data.frame(a = c(1L, 3L), b = c(NA, 2L)),
    '[{"b":1,"a":"x"},{"a":"y","c":true,"b":2}]' =
      data.frame(b = 1:2, a = c("x", "y"), c = c(NA, TRUE)),
    '[{},{"a":1}]' = data.frame(a = c(NA, 1L)),
    '[{"a":1},{},{"a":2}]' = data.frame(a = c(1L, NA, 2L)),
    '[{"k1":1,"k10":2},{"k10":3,"k1":4}]' = data.frame(k1 = c(1L, 4L), k10 = c(2L, 3L))
  ))
})

test_that("columns are matched by name whatever the order of the keys", {
  # 40 records over 60 keys, each record with up to 9 keys in its own order.
  keys <- lapply(1:40, function(r) {
    paste0("k", (r * 7 + seq_len(r %% 9 + 1) * 13) %% 60 + 1)
  })
  keys[[41]] <- keys[[40]]  # the same key order as the record before
  values <- lapply(seq_along(keys), function(r) r * 100L + seq_along(keys[[r]]))
  json <- paste0("[", paste0("{", vapply(seq_along(keys), function(r) {
    paste0('"', keys[[r]], '":', values[[r]], collapse = ",")
  }, ""), "}", collapse = ","), "]")

  columns <- unique(unlist(keys))
  expected <- lapply(columns, function(key) {
    vapply(seq_along(keys), function(r) {
      hit <- match(key, keys[[r]])
      if (is.na(hit)) NA_integer_ else values[[r]][hit]
    }, 0L)
  })
  expected <- structure(setNames(expected, columns), row.names = c(NA, -41L),
                        class = "data.frame")
  expect_identical(from_json(json), expected)
})

test_that("keys that share their length and both ends are told apart", {
  # Numbered keys differ only in the middle. The first half appears twice:
  # the member stays where its key first appears, with the value of the last.
  n <- 200000L
  keys <- sprintf("prefix__%07d__suffix", seq_len(n))
  half <- seq_len(n %/% 2L)
  txt <- paste0("{", paste0('"', keys, '":', seq_len(n), collapse = ","), ",",
                paste0('"', keys[rev(half)], '":', -rev(half), collapse = ","), "}")
  expect_identical(from_json(txt), setNames(as.list(c(-half, seq.int(n %/% 2L + 1L, n))), keys))

  # As columns: three records hold every key, each in another order.
  m <- 100000L
  orders <- list(seq_len(m), rev(seq_len(m)), c(seq(2L, m, 2L), seq(1L, m, 2L)))
  records <- vapply(1:3, function(r) {
    paste0("{", paste0('"', keys[orders[[r]]], '":', r * m + orders[[r]], collapse = ","), "}")
  }, "")
  expected <- structure(setNames(lapply(seq_len(m), function(j) 1:3 * m + j), keys[seq_len(m)]),
                        row.names = c(NA, -3L), class = "data.frame")
  expect_identical(from_json(paste0("[", paste(records, collapse = ","), "]")), expected)
})

test_that("column types: integers widen to doubles, nulls fit any type", {
  expect_conversions(list(
    '[{"a":1},{"a":2.5}]' = data.frame(a = c(1, 2.5)),
    '[{"a":1.5},{"a":2}]' = data.frame(a = c(1.5, 2)),
    '[{"a":1},{"a":3000000000}]' = data.frame(a = c(1, 3e9)),
    '[{"a":-2147483648}]' = data.frame(a = -2147483648),
    '[{"a":null},{"a":null}]' = data.frame(a = c(NA, NA)),
    '[{"a":true},{"a":null},{"a":false}]' = data.frame(a = c(TRUE, NA, FALSE)),
    '[{"a":null},{"a":"x"}]' = data.frame(a = c(NA, "x")),
    '[{"a":null},{"a":1.5}]' = data.frame(a = c(NA, 1.5)),
    '[{"a":2147483647,"b":"\\u00e9"}]' = data.frame(a = 2147483647L, b = "\u00e9")
  ))
})

test_that("in the routine, records that cannot form a data frame of scalars become a list", {
  expect_conversions(list(
    '[{"a":1},{"a":"x"}]' = list(list(a = 1L), list(a = "x")),
    '[{"a":true},{"a":1}]' = list(list(a = TRUE), list(a = 1L)),
    '[{"a":1.5},{"a":"x"}]' = list(list(a = 1.5), list(a = "x")),
    '[{"a":true},{"a":2.5}]' = list(list(a = TRUE), list(a = 2.5)),
    '[{"a":"x"},{"b":1},{"a":true}]' = list(list(a = "x"), list(b = 1L), list(a = TRUE)),
    '[{"a":[1,2]}]' = list(list(a = 1:2)),
    '[{"a":{"b":1}}]' = list(list(a = list(b = 1L))),
    '[{"a":1},null]' = list(list(a = 1L), NULL),
    '[{"a":1},2]' = list(list(a = 1L), 2L),
    '[{"a":1},[2]]' = list(list(a = 1L), 2L),
    '[[{"a":1}]]' = list(data.frame(a = 1L))
  ), read = raw_from_json)
})

test_that("records that share few keys stay a list when their frame would be mostly empty", {
  # `n` records of one key each ask for a frame of n * n cells.
  one_key_each <- function(n) {
    keys <- sprintf("prefix__%07d__suffix", seq_len(n))
    list(keys = keys, txt = paste0("[", paste0('{"', keys, '":', seq_len(n), "}", collapse = ","), "]"))
  }
  many <- one_key_each(80000L)
  expect_identical(from_json(many$txt), lapply(seq_len(80000L), function(i) setNames(list(i), many$keys[i])))
  expect_type(from_json(one_key_each(4097L)$txt), "list")

  # Up to 2^24 cells a frame is made however empty: 4096 records, one key each.
  skip_on_cran()
  edge <- one_key_each(4096L)
  df <- from_json(edge$txt)
  expect_identical(dim(df), c(4096L, 4096L))
  expect_identical(names(df), edge$keys)
  expect_identical(vapply(seq_along(df), function(j) df[[j]][j], 0L), seq_len(4096L))
  expect_identical(sum(vapply(df, function(column) sum(!is.na(column)), 0L)), 4096L)
  rm(df)
  # More cells need a member in one of every 64: 64 records of 4096 keys
  # each, the last with one more, fill 262145 of 64 * 262145 cells.
  keys <- sprintf("k%06d", seq_len(262145L))
  record_of <- pmin((seq_along(keys) - 1L) %/% 4096L + 1L, 64L)
  txt <- paste0("[", paste0("{", vapply(split(paste0('"', keys, '":true'), record_of), paste, "",
                                        collapse = ","), "}", collapse = ","), "]")
  df <- from_json(txt)
  expect_s3_class(df, "data.frame")
  expect_identical(dim(df), c(64L, 262145L))
  expect_identical(sum(!is.na(unlist(df, use.names = FALSE))), 262145L)
  for (j in c(1L, 4096L, 4097L, 262144L, 262145L)) {
    expect_identical(which(!is.na(df[[j]])), record_of[j], info = j)
  }
})

test_that("rectangular arrays become matrices filled in column-major order", {
  expect_conversions(list(
    "[[1,2],[3,4]]" = matrix(c(1L, 3L, 2L, 4L), 2),
    "[[1,2],[3,4],[5,6]]" = matrix(1:6, 3, byrow = TRUE),
    "[[1,2.5],[3,4]]" = matrix(c(1, 3, 2.5, 4), 2),
    "[[1,3000000000]]" = matrix(c(1, 3e9), 1),
    "[[true,null]]" = matrix(c(TRUE, NA), 1),
    '[["a"],["b"]]' = matrix(c("a", "b"), 2),
    '[["a",null],[null,"\\u00e9"]]' = matrix(c("a", NA, NA, "\u00e9"), 2),
    "[[null,1],[2,null]]" = matrix(c(NA, 2L, 1L, NA), 2),
    "[[[1,2],[3,4]],[[5,6],[7,8]]]" = array(c(1L, 5L, 3L, 7L, 2L, 6L, 4L, 8L), c(2, 2, 2)),
    "[[7]]" = matrix(7L, 1, 1)
  ))
})

test_that("a three-dimensional array keeps each cell at its indices", {
  x <- array(seq_len(24L), c(2, 3, 4))
  rows <- vapply(1:2, function(i) {
    paste0("[", paste0("[", vapply(1:3, function(j) paste(x[i, j, ], collapse = ","), ""),
                       "]", collapse = ","), "]")
  }, "")
  expect_identical(from_json(paste0("[", paste(rows, collapse = ","), "]")), x)
})

test_that("arrays that are not rectangular or mix kinds become lists", {
  expect_conversions(list(
    "[[1,2],[3]]" = list(1:2, 3L),
    "[[1,2],null]" = list(1:2, NULL),
    "[[]]" = list(list()),
    "[[],[]]" = list(list(), list()),
    "[[null,null],[null,null]]" = list(list(NULL, NULL), list(NULL, NULL)),
    '[[1,"a"]]' = list(list(1L, "a")),
    "[[true],[1]]" = list(TRUE, 1L),
    "[[1],[[2]]]" = list(1L, matrix(2L, 1, 1)),
    "[[[1]],[2]]" = list(matrix(1L, 1, 1), 2L),
    '[[1],{"a":1}]' = list(1L, list(a = 1L)),
    '[[1,{"a":1}]]' = list(list(1L, list(a = 1L)))
  ))
})

test_that("arrays have at most 64 dimensions", {
  innermost <- array(1L, rep(1L, 64))
  expect_identical(from_json(nested_arrays(64, "1")), innermost)
  expect_identical(from_json(nested_arrays(65, "1")), list(innermost))
  deep <- from_json(nested_arrays(70, "1"))
  for (level in 1:6) {
    expect_true(is.list(deep) && length(deep) == 1L && is.null(attributes(deep)))
    deep <- deep[[1]]
  }
  expect_identical(deep, innermost)
})

test_that("simplifyVector = FALSE gives lists everywhere", {
  cases <- list(
    "[1,2]" = list(1L, 2L),
    '[{"a":1}]' = list(list(a = 1L)),
    "[[1,2],[3,4]]" = list(list(1L, 2L), list(3L, 4L)),
    '{"a":[true,null],"b":"x"}' = list(a = list(TRUE, NULL), b = "x"),
    "[]" = list(),
    "7" = 7L
  )
  expect_conversions(cases, simplifyVector = FALSE)
  for (input in names(cases)) {
    expect_identical(raw_from_json(input, FALSE, TRUE, TRUE), cases[[input]], info = input)
  }
})

test_that("the data frame and matrix switches each turn off their own step", {
  expect_identical(from_json('[{"a":[1,2]},{"a":[3]}]', simplifyDataFrame = FALSE),
                   list(list(a = 1:2), list(a = 3L)))
  expect_identical(from_json("[[1,2],[3,4]]", simplifyMatrix = FALSE), list(1:2, 3:4))
  expect_identical(from_json('[{"a":[[1]]}]', simplifyMatrix = FALSE),
                   structure(list(a = list(list(1L))), row.names = 1L, class = "data.frame"))
  expect_identical(from_json('[[{"a":1}],[{"a":2}]]', simplifyMatrix = FALSE),
                   list(data.frame(a = 1L), data.frame(a = 2L)))
})

test_that("txt must be one non-missing string", {
  bad <- list(NA_character_, c("[1]", "[2]"), character(0), 1, NULL, list("[1]"), TRUE)
  for (txt in bad) {
    expect_identical(error_text(raw_from_json(txt)), "txt must be one JSON string",
                     info = deparse(txt))
  }
  expect_identical(error_text(from_json(c("[1]", NA))), "txt must be one JSON string")
  expect_identical(error_text(from_json(NA_character_)), "txt must be one JSON string")
})

test_that("the R function reads a character vector as lines of one text", {
  expect_identical(from_json(c("[1,", "2]")), 1:2)
  expect_identical(from_json(c("{", '"a": "x"', "}")), list(a = "x"))
  expect_identical(error_text(from_json(c("[1]", "[2]"))),
                   syntax_error("invalid JSON input", 2, 1, 4,
                                "expected the end of the text after the JSON value, found '['"))
})

test_that("flags must be TRUE or FALSE", {
  bad <- list(1L, 1, NA, c(TRUE, FALSE), logical(0), "TRUE", NULL)
  for (flag in bad) {
    info <- deparse(flag)
    expect_identical(error_text(raw_from_json("[1]", matrix = flag)),
                     "simplifyMatrix must be TRUE or FALSE", info = info)
    expect_identical(error_text(raw_from_json("[1]", data_frame = flag)),
                     "simplifyDataFrame must be TRUE or FALSE", info = info)
    expect_identical(error_text(raw_from_json("[1]", vector = flag)),
                     "simplifyVector must be TRUE or FALSE", info = info)
  }
})

test_that("arguments are checked txt, simplifyMatrix, simplifyDataFrame, simplifyVector", {
  expect_identical(error_text(raw_from_json(c("[1]", "[2]"), NA, NA, NA)),
                   "txt must be one JSON string")
  expect_identical(error_text(raw_from_json("[1", NA, NA, NA)),
                   "simplifyMatrix must be TRUE or FALSE")
  expect_identical(error_text(raw_from_json("[1", NA, NA, TRUE)),
                   "simplifyDataFrame must be TRUE or FALSE")
  expect_identical(error_text(raw_from_json("[1", NA, TRUE, TRUE)),
                   "simplifyVector must be TRUE or FALSE")
  expect_identical(error_text(raw_from_json("[1", TRUE, TRUE, TRUE)), "invalid JSON input")
})

test_that("text that is not one JSON value is refused", {
  for (txt in c("", " ", "[1,]", "{", "nul", "[1] [2]", "{'a':1}", "1e400",
                nested_arrays(257))) {
    expect_identical(without_place(error_text(from_json(txt))), "invalid JSON input", info = txt)
  }
  expect_true(is.list(from_json(nested_arrays(256))))
})

test_that("strings holding a zero byte cannot be converted", {
  inputs <- c('"a\\u0000b"', '{"a\\u0000":1}', '["x","\\u0000"]', '[1,"\\u0000"]',
              '[{"a":"\\u0000"}]', '[{"\\u0000":1}]', '[["\\u0000"]]',
              # after other escapes, in strings already met, and past
              # thousands of distinct escaped strings
              '["a\\n","a\\n","a\\n\\u0000"]', '[{"a\\t":1},{"a\\t\\u0000":2}]',
              sprintf('[%s,{"a":"\\"\\u0000"}]', paste0('{"a":"\\"', 1:3000, '"}', collapse = ",")))
  for (txt in inputs) {
    expect_identical(error_text(from_json(txt)),
                     "JSON strings containing \\u0000 cannot be represented in R",
                     info = txt)
  }
})

test_that("strings and names are marked UTF-8", {
  x <- from_json('{"caf\\u00e9":["\\u00e9t\\u00e9","plain"],"b":"\u00fc"}')
  expect_identical(x, list("caf\u00e9" = c("\u00e9t\u00e9", "plain"), b = "\u00fc"))
  expect_identical(Encoding(names(x)), c("UTF-8", "unknown"))
  expect_identical(Encoding(x[[1]]), c("UTF-8", "unknown"))
  expect_identical(Encoding(x$b), "UTF-8")

  df <- from_json('[{"\\u00e9":"\\ud83d\\ude00"}]')
  expect_identical(df, data.frame("\u00e9" = "\U0001F600", check.names = FALSE))
  expect_identical(Encoding(c(names(df), df[[1]])), c("UTF-8", "UTF-8"))

  m <- from_json('[["\\u00e9"]]')
  expect_identical(Encoding(m), "UTF-8")
})

test_that("a latin1 text is read as the characters it holds", {
  txt <- '{"\xe9":["\xe9t\xe9"]}'
  Encoding(txt) <- "latin1"
  x <- from_json(txt)
  expect_identical(x, list("\u00e9" = "\u00e9t\u00e9"))
  expect_identical(Encoding(c(names(x), x[[1]])), c("UTF-8", "UTF-8"))
})
