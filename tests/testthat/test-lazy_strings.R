# Long character vectors read with options(quillet.lazy_strings = TRUE) make
# their R strings on access; to R they must be ordinary character vectors.

# `expr` evaluated with lazy strings switched on (or off).
with_lazy <- function(expr, on = TRUE) {
  old <- options(quillet.lazy_strings = on)
  on.exit(options(old))
  expr
}

# How R's inspector describes `x`: "made on access" while elements are
# still packed, "all made" once every one is made, NA for a plain vector.
lazy_state <- function(x) {
  line <- grep("quillet lazy strings", utils::capture.output(.Internal(inspect(x, 0L))),
               value = TRUE)
  if (length(line) == 0L) return(NA_character_)
  sub(".*quillet lazy strings, ", "", line[1])
}

# Strings of every kind: ASCII, escaped, multi-byte, empty, and nulls.
lazy_strings_text <- function(n) {
  s <- sprintf("\"s%d-\\u00e9\\t\\\"q\\\"\\ud83d\\ude00\"", seq_len(n))
  s[seq(3L, n, by = 7L)] <- "null"
  s[seq(5L, n, by = 11L)] <- "\"\""
  s[seq(6L, n, by = 13L)] <- "\"plain ascii\""
  paste0("[", paste(s, collapse = ","), "]")
}

test_that("long character vectors are lazy only when asked, short ones never", {
  long <- lazy_strings_text(20000L)
  short <- lazy_strings_text(100L)
  expect_identical(lazy_state(with_lazy(from_json(long))), "made on access")
  expect_identical(lazy_state(with_lazy(from_json(long), on = FALSE)), NA_character_)
  expect_identical(lazy_state(with_lazy(from_json(long), on = NULL)), NA_character_)
  expect_identical(lazy_state(with_lazy(from_json(short))), NA_character_)
  for (bad in list(NA, "yes", c(TRUE, TRUE), 1)) {
    expect_identical(error_text(with_lazy(from_json("[1]"), on = bad)),
                     "option quillet.lazy_strings must be TRUE or FALSE")
  }
})

test_that("every reader gives lazy results identical to plain ones", {
  text <- lazy_strings_text(20000L)
  records <- sprintf("{\"id\":%d,\"name\":\"n%d\\u00e9\"%s}", 1:20000, 1:20000,
                     ifelse(1:20000 %% 3 == 0, ",\"extra\":\"x\"", ""))
  frame_text <- paste0("[", paste(records, collapse = ","), "]")
  matrix_text <- paste0("[", paste(rep("[\"a\",\"b\\u00e9\",null]", 5000), collapse = ","), "]")
  json_file <- tempfile(fileext = ".json")
  ndjson_file <- tempfile(fileext = ".ndjson")
  on.exit(unlink(c(json_file, ndjson_file)))
  writeLines(text, json_file, useBytes = TRUE)
  writeLines(records, ndjson_file, useBytes = TRUE)
  reads <- list(
    vector = function() from_json(text),
    frame = function() from_json(frame_text),
    matrix = function() from_json(matrix_text),
    file = function() read_json(json_file, simplifyVector = TRUE),
    records = function() from_ndjson(records),
    record_file = function() read_ndjson(ndjson_file))
  for (name in names(reads)) {
    plain <- with_lazy(reads[[name]](), on = FALSE)
    lazy <- with_lazy(reads[[name]]())
    strings <- if (is.list(lazy)) lazy$name else lazy
    expect_identical(lazy_state(strings), "made on access", label = name)
    expect_identical(serialize(lazy, NULL), serialize(plain, NULL), label = name)
    expect_identical(lazy, plain, label = name)
  }
  expect_identical(lazy_state(with_lazy(from_json(frame_text))$extra), "made on access")
})

test_that("a lazy vector answers R's functions as a plain one does", {
  text <- lazy_strings_text(20000L)
  plain <- with_lazy(from_json(text), on = FALSE)
  # As read, and with its packed strings dropped after every element is made.
  states <- list(fresh = function() with_lazy(from_json(text)),
                 all_made = function() { x <- with_lazy(from_json(text)); nchar(x); x })
  probes <- list(
    length = length, nchar = function(x) nchar(x, "bytes"), chars = nchar,
    Encoding = Encoding, is.na = is.na, anyNA = anyNA,
    match = function(x) match(c("plain ascii", "", NA, plain[1]), x),
    in_table = function(x) match(x[1:50], plain), sort = sort, order = order,
    unique = unique, table = function(x) head(table(x)), paste = function(x) paste(x, collapse = "|"),
    paste0 = function(x) paste0(x[1:10], "!"), subset = function(x) x[c(1, 20000, 4:7)],
    element = function(x) x[[9999]], head = head, rev = rev, equal = function(x) x == plain,
    toupper = toupper, as_factor = factor, enc2native = enc2native, enc2utf8 = enc2utf8,
    substr = function(x) substr(x, 2, 4), grepl = function(x) grepl("9", x, fixed = TRUE),
    to_json = function(x) as.character(to_json(x)),
    write_ndjson = function(x) write_ndjson(data.frame(s = x)))
  for (state in names(states)) {
    for (name in names(probes)) {
      expect_identical(probes[[name]](states[[state]]()), probes[[name]](plain),
                       label = paste(state, name))
    }
  }
})

test_that("elements are made on access and kept; whole-vector access makes them all", {
  x <- with_lazy(from_json(lazy_strings_text(20000L)))
  plain <- with_lazy(from_json(lazy_strings_text(20000L)), on = FALSE)
  first <- x[[1]]
  invisible(gc())
  expect_identical(x[c(1, 5, 3, 19999)], plain[c(1, 5, 3, 19999)])
  invisible(gc())
  expect_identical(x[[1]], first)
  expect_identical(lazy_state(x), "made on access")
  expect_identical(lazy_state(x[]), NA_character_)
  invisible(order(x))
  expect_identical(lazy_state(x), "all made")
  invisible(gc())
  expect_identical(x, plain)
})

test_that("a lazy vector is changed in place and by copy as a plain one is", {
  text <- lazy_strings_text(20000L)
  plain <- with_lazy(from_json(text), on = FALSE)
  change <- function(x) {
    x[2] <- ""  # an element not yet made, set to what marks one unmade
    x[5] <- "was empty"
    x[3] <- "was NA"
    x[[4]] <- NA
    x[20001] <- "grown"
    x
  }
  expect_identical(change(with_lazy(from_json(text))), change(plain))

  x <- with_lazy(from_json(text))
  y <- x
  y[1] <- "copy"
  expect_identical(x, plain)
  expect_identical(y, replace(plain, 1, "copy"))

  x <- with_lazy(from_json(text))
  z <- x
  x[7] <- "in place"
  expect_identical(x, replace(plain, 7, "in place"))
  expect_identical(z, plain)

  frame <- with_lazy(from_json(paste0("[", paste(sprintf("{\"s\":\"v%d\"}", 1:20000), collapse = ","), "]")))
  frame$s[2] <- "changed"
  expect_identical(frame$s[1:3], c("v1", "changed", "v3"))
})

test_that("lazy vectors survive saving, reading back and serialisation", {
  text <- lazy_strings_text(20000L)
  plain <- with_lazy(from_json(text), on = FALSE)
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  for (version in 2:3) {
    x <- with_lazy(from_json(text))
    x[[10]]
    expect_identical(serialize(x, NULL, version = version), serialize(plain, NULL, version = version))
    saveRDS(x, path, version = version)
    back <- readRDS(path)
    expect_identical(lazy_state(back), NA_character_)
    expect_identical(back, plain)
    expect_identical(unserialize(serialize(with_lazy(from_json(text)), NULL, version = version)), plain)
  }
})

test_that("a string R cannot hold fails at reading time, not on access", {
  text <- sprintf("[%s,\"a\\u0000b\"]", paste(rep("\"x\"", 20000), collapse = ","))
  expect_identical(error_text(with_lazy(from_json(text))),
                   error_text(with_lazy(from_json(text), on = FALSE)))
  expect_identical(error_text(with_lazy(from_json(text))),
                   "JSON strings containing \\u0000 cannot be represented in R")
})

test_that("lazy vectors hold up when every allocation collects garbage", {
  text <- lazy_strings_text(5000L)
  plain <- with_lazy(from_json(text), on = FALSE)
  run <- function() {
    x <- with_lazy(from_json(text))
    picked <- x[c(4999, 1, 2, 3)]
    y <- x
    y[2] <- "z"
    list(picked, x[[5]], y[1:3], x)
  }
  gctorture2(50)
  tortured <- tryCatch(run(), finally = gctorture(FALSE))
  expect_identical(tortured, list(plain[c(4999, 1, 2, 3)], plain[[5]], c(plain[1], "z", plain[3]), plain))
})

# Finalizers that reach lazy vectors, run by a collection (the object and
# the vector dying together) and at exit (the object alive until then), for
# vectors with no element made, one, and every one (their packed strings
# dropped).
finalizer_script <- '
library(quillet, lib.loc = commandArgs(TRUE)[1])
options(quillet.lazy_strings = TRUE)
text <- paste0("[", paste(sprintf("\\"s%d\\"", 1:2000), collapse = ","), "]")
states <- list(none_made = function(x) x, one_made = function(x) { x[[1]]; x },
               all_made = function(x) { nchar(x); x })
kept <- list()
for (name in names(states)) {
  for (when in c("collected", "exit")) local({
    e <- new.env()
    label <- paste(when, name)
    reg.finalizer(e, function(env) cat(label, length(env$x), env$x[[2000]], "\\n"),
                  onexit = when == "exit")
    e$x <- states[[name]](from_json(text))
    if (when == "exit") kept[[label]] <<- e
  })
  invisible(gc())
}
cat("end\\n")
'

test_that("finalizers may use the lazy vectors they reach, in a collection and at exit", {
  lines <- run_child_script(finalizer_script)
  info <- paste(lines, collapse = "\n")
  for (when in c("collected", "exit")) {
    for (name in c("none_made", "one_made", "all_made")) {
      expect_identical(child_value(lines, paste(when, name)), "2000 s2000", info = info)
    }
  }
  expect_identical(grep("^end$", lines), 4L, info = info)
})

# Reads a lazy vector of 5.9 MB of packed strings 100 times, keeping only
# the last.
discarded_script <- paste0('
library(quillet, lib.loc = commandArgs(TRUE)[1])
options(quillet.lazy_strings = TRUE)
text <- paste0("[", paste(sprintf("\\"%s%07d\\"", strrep("x", 40), 1:1e5), collapse = ","), "]")
x <- from_json(text)
', child_probe_point, '
cat("loop", tryCatch({ for (i in 1:100) x <- from_json(text); "read" }, error = conditionMessage), "\\n")
')

test_that("R counts the packed strings, so discarded lazy vectors are collected", {
  text <- lazy_strings_text(20000L)
  before <- gc()[2, "used"]
  x <- with_lazy(from_json(text))
  held <- (gc()[2, "used"] - before) * 8
  expect_gt(held, nchar(text, "bytes") / 2)
  rm(x)
  expect_lt(gc()[2, "used"], before + 1e4)
  lines <- run_child_with_headroom(discarded_script, 128 * 1024)
  expect_identical(child_value(lines, "loop"), "read", info = paste(lines, collapse = "\n"))
})

test_that("the packed strings are dropped once every element is made", {
  text <- lazy_strings_text(5000L)
  plain <- with_lazy(from_json(text), on = FALSE)
  x <- with_lazy(from_json(text))
  for (i in seq_len(4999L)) x[[i]]
  expect_identical(lazy_state(x), "made on access")
  x[[5000]]
  expect_identical(lazy_state(x), "all made")
  expect_identical(x, plain)
  empty <- with_lazy(from_json(paste0("[", strrep("\"\",", 2000), "\"\"]")))
  expect_identical(nchar(empty), integer(2001))
  invisible(sort(empty))
  expect_identical(lazy_state(empty), "all made")
})
