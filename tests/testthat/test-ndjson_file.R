# read_ndjson(): record files, plain or gzip, read natively in chunks of
# whole lines of 256 KiB, parsed on parser threads, and converted exactly as
# from_ndjson() converts the file's lines.

read_ndjson_call <- function(path, v = TRUE, df = TRUE, m = TRUE) {
  .Call(quillet:::quillet_read_ndjson, path, v, df, m)
}

chunk <- 262144

# What from_ndjson() makes of the lines R reads from a file holding `content`.
from_lines <- function(content, ...) {
  with_file(content, function(path) {
    from_ndjson(readLines(path, warn = FALSE, encoding = "UTF-8"), ...)
  })
}

truncated <- "gzip data is truncated"

test_that("a file converts as from_ndjson converts its lines, plain and gzip", {
  contents <- list(
    "",
    "\n",
    " \n\t\n\r\n",
    '{"a":1}',
    '{"a":1}\n',
    '{"a":1}\n{"a":2}\n{"a":3}',
    '{"a":1,"b":"x"}\r\n\r\n{"a":2,"b":"y"}\r\n  \r\n{"a":3,"b":null}\r\n',
    '\n\n  {"a":1} \n\t\n{"b":[1,2]}\n\n\n',
    "1\n2.5\nnull\ntrue\n",
    '"\u00e9t\u00e9"\n"\u20ac"\n"\U0001F600"\n{"k\u00e9":"\u00e0"}\n',
    "[1,2]\n[3,4]\n[5,6]\n",
    '[[1,2],[3,4]]\n[[5,6],[7,8]]\n',
    '{"a":[{"b":1},{"b":2}]}\n{}\n',
    '[]\n{}\n"x"\n',
    '{"a":1,"a":2}\n{"b":"\\u00e9\\n"}\n',
    paste0('{"id":', 1:3000, ',"s":"', strrep("x", 1:3000 %% 50), '"}\n', collapse = "")
  )
  flags <- expand.grid(v = c(TRUE, FALSE), df = c(TRUE, FALSE), m = c(TRUE, FALSE))
  for (content in contents) {
    label <- substr(content, 1, 60)
    bytes <- charToRaw(enc2utf8(content))
    for (i in seq_len(nrow(flags))) {
      f <- flags[i, ]
      expected <- from_lines(bytes, f$v, f$df, f$m)
      with_file(bytes, function(path) {
        expect_identical(read_ndjson(path, f$v, f$df, f$m), expected, info = label)
      }, fileext = ".ndjson")
      with_file(gzip_member(bytes), function(path) {
        expect_identical(read_ndjson(path, f$v, f$df, f$m), expected, info = label)
      }, fileext = ".ndjson.gz")
    }
  }
})

test_that("records with the keys of the record before read as each does alone", {
  # Recurring key sets are recognised across records and within one; a
  # repeated key in a record of the same size must still be merged.
  lines <- c('{"a":1,"b":2,"c":3}', '{"a":4,"b":5,"a":6}', '{"a":7,"b":8,"c":9}',
             '{"x":[{"a":1,"b":2,"c":3},{"a":1,"b":2,"c":3,"d":4},{"a":1,"b":2,"c":3}]}',
             '{"c":1,"b":2,"a":3}', '{"a":"\\u0061","b":2,"c":3}', '{"\\u0061":1,"b":2,"c":3}')
  alone <- lapply(lines, from_json, simplifyVector = FALSE)
  expect_identical(from_ndjson(lines, simplifyVector = FALSE), alone)
  bytes <- charToRaw(paste0(lines, "\n", collapse = ""))
  with_file(bytes, function(path) {
    expect_identical(read_ndjson(path, simplifyVector = FALSE), alone)
  }, fileext = ".ndjson")
  expect_identical(names(alone[[2]]), c("a", "b"))
})

test_that("gzip is recognised by its magic bytes, not by the file's name", {
  content <- '{"a":1}\n{"a":2}\n'
  with_file(gzip_member(content), function(path) {
    expect_identical(read_ndjson(path), data.frame(a = 1:2))
  }, fileext = ".ndjson")
  with_file(content, function(path) {
    expect_identical(read_ndjson(path), data.frame(a = 1:2))
  }, fileext = ".ndjson.gz")
  # One byte of the magic is no gzip data, but a (bad) record.
  with_file(as.raw(0x1f), function(path) {
    expect_identical(without_place(error_text(read_ndjson(path))), "invalid JSON in record 1")
  })
})

test_that("every member of a gzip file is read, also one that ends inside a line", {
  path <- tempfile(fileext = ".ndjson.gz")
  on.exit(unlink(path))
  write_ndjson(data.frame(a = 1:2, b = c("x", "y")), path)
  write_ndjson(data.frame(a = 3L, b = "z"), path, append = TRUE)
  write_ndjson(data.frame(a = 4:5, b = c("\u00e9", NA)), path, append = TRUE)
  expect_identical(read_ndjson(path), data.frame(a = 1:5, b = c("x", "y", "z", "\u00e9", NA)))

  split <- c(gzip_member('{"a":1}\n{"a"'), gzip_member(""), gzip_member(':2}\n\n{"a":3}'))
  with_file(split, function(path) expect_identical(read_ndjson(path), data.frame(a = 1:3)))
  with_file(rep(gzip_member(""), 3), function(path) expect_null(read_ndjson(path)))
})

test_that("gzip data cut short anywhere is refused as truncated", {
  first <- gzip_member(paste0('{"a":', 1:200, ',"b":"first"}\n', collapse = ""))
  second <- gzip_member(paste0('{"a":', 1:200, ',"b":"second"}\n', collapse = ""))
  both <- c(first, second)
  n1 <- length(first)
  n <- length(both)
  cuts <- c(2, 5, 10, n1 %/% 2,            # inside the first member: header, data
            n1 - 8, n1 - 5, n1 - 1,        # its trailer missing or cut
            n1 + 2, n1 + 9,                # the second member's header
            n1 + (n - n1) %/% 2,           # its data
            n - 8, n - 4, n - 1)           # its trailer
  for (cut in cuts) {
    with_file(both[seq_len(cut)], function(path) {
      expect_identical(error_text(read_ndjson(path)), truncated, info = cut)
    })
  }
  # A file cut between members is a complete file of fewer members.
  with_file(first, function(path) expect_identical(nrow(read_ndjson(path)), 200L))
  # A record cut along with the data is never read as a record.
  with_file(first[seq_len(n1 - 20)], function(path) {
    expect_identical(error_text(read_ndjson(path)), truncated)
  })
})

test_that("damaged gzip data is refused as corrupt, before the invalid text it inflates to", {
  member <- gzip_member(paste0('{"a":', 1:500, ',"b":"text"}\n', collapse = ""))
  n <- length(member)
  flip <- function(bytes, at) {
    bytes[at] <- xor(bytes[at], as.raw(0x55))
    bytes
  }
  cases <- list(
    list(bytes = flip(member, n - 7), message = "gzip data is corrupt (incorrect data check)"),
    list(bytes = flip(member, n - 1), message = "gzip data is corrupt (incorrect length check)"),
    list(bytes = flip(member, 3), message = "gzip data is corrupt (unknown compression method)"),
    list(bytes = c(member, charToRaw("x\n")), message = "gzip data is corrupt (incorrect header check)"),
    list(bytes = c(member, as.raw(0x1f)), message = truncated)
  )
  for (case in cases) {
    with_file(case$bytes, function(path) {
      expect_identical(error_text(read_ndjson(path)), case$message, info = case$message)
    })
  }
  # Stored data changed inside an early record makes that record invalid
  # text, megabytes before the check that fails; the damage is what is
  # reported.
  text <- paste0('{"a":', 1:100000, ',"b":"text"}\n', collapse = "")
  stored <- gzip_member(text, level = 0)
  at <- 10 + 5 + regexpr('{"a":100,', text, fixed = TRUE)[[1]]
  expect_identical(stored[at], charToRaw("{"))
  with_file(flip(stored, at), function(path) {
    expect_identical(error_text(read_ndjson(path)), "gzip data is corrupt (incorrect data check)")
  })
  # Flipping any byte of the compressed data or trailer is caught, however
  # it changes the text.
  for (at in seq(11, n, by = 7)) {
    with_file(flip(member, at), function(path) {
      expect_match(error_text(read_ndjson(path)), "^gzip data is (corrupt|truncated)", info = at)
    })
  }
})

test_that("a record longer than a chunk is read whole, plain and gzip", {
  long <- function(n) paste0('{"s":"', strrep("x", n - 8), '"}')  # n bytes
  contents <- list(
    paste0(long(3 * chunk), "\n"),
    paste0('{"s":"a"}\n', long(chunk - 1), "\n", long(chunk), "\n", long(chunk + 1), "\n{\"s\":\"b\"}"),
    paste0(strrep(" ", chunk - 5), "\n", long(2 * chunk + 3), "\r\n\n", long(10)),
    paste0("[1]\n1.", strrep("0", chunk + 10), "1\n[", strrep("true,", chunk / 4), "false]\n")
  )
  for (content in contents) {
    expected <- from_lines(content)
    with_file(content, function(path) expect_identical(read_ndjson(path), expected))
    with_file(gzip_member(content), function(path) expect_identical(read_ndjson(path), expected))
  }
})

test_that("an invalid record is named by its number among the non-blank lines", {
  cases <- list(
    list(content = "nope", record = 1),
    list(content = '{"a":1}\n\n{\n', record = 2),
    list(content = "1\n\n2\n{\n", record = 3),
    list(content = "1\r\n  \r\n2\r\n[1,]\r\n3\r\n", record = 3),
    list(content = "1\n2\n1 2\n{", record = 3),
    list(content = "1\n\f\n", record = 2),
    list(content = "1\n\v\n", record = 2),
    list(content = "1\r2\n", record = 1),
    list(content = '{"a":\n1}\n', record = 1),
    list(content = c("1\n", strrep("\n", chunk + 3), "x"), record = 2),
    list(content = c(strrep("[1]\n", 70000), "]\n"), record = 70001),
    list(content = c('{"s":"', strrep("y", 2 * chunk), '"}\n', "[\n"), record = 2),
    list(content = c(charToRaw("1\n"), as.raw(0), charToRaw("\n")), record = 2),
    list(content = c(charToRaw('1\n\n"a'), as.raw(0xff), charToRaw('"\n3\n')), record = 2),
    list(content = c(charToRaw('"\u00e9"\n"'), as.raw(c(0xc3, 0x28)), charToRaw('"\n')), record = 2),
    list(content = c(charToRaw('"'), as.raw(c(0xc0, 0xaf)), charToRaw('"\n')), record = 1),
    list(content = c(charToRaw('1\n"'), as.raw(c(0xed, 0xa0, 0x80)), charToRaw('"')), record = 2),
    list(content = c(as.raw(c(0xef, 0xbb, 0xbf)), charToRaw("1\n2\n")), record = 1),
    list(content = c("1\n", nested_arrays(257), "\n"), record = 2)
  )
  for (case in cases) {
    content <- case$content
    if (is.character(content)) content <- charToRaw(paste(content, collapse = ""))
    expected <- paste0("invalid JSON in record ", case$record)
    label <- substr(paste(content[seq_len(min(40, length(content)))], collapse = " "), 1, 120)
    with_file(content, function(path) {
      expect_identical(without_place(error_text(read_ndjson(path))), expected, info = label)
    })
    with_file(gzip_member(content), function(path) {
      expect_identical(without_place(error_text(read_ndjson(path))), expected, info = label)
    })
  }
  # As from_ndjson numbers the lines R reads.
  with_file("1\n\n2\n{\n", function(path) {
    expect_identical(without_place(error_text(read_ndjson(path))),
                     without_place(error_text(from_ndjson(readLines(path)))))
  })
})

test_that("records read on any number of threads as from_ndjson reads them", {
  # About 1.3 MB of records, blank lines among them: several chunks, each
  # parsed by one of the threads.
  n <- 20000
  i <- seq_len(n)
  records <- sprintf('{"id":%d,"name":"%s","x":%s,"tags":[%s]}', i,
                     c("a", "b\\u00e9", "c \\\"q\\\"", strrep("z", 30))[i %% 4 + 1],
                     ifelse(i %% 7 == 0, "null", format(i / 3, digits = 8)),
                     ifelse(i %% 5 == 0, "", '"p","q"'))
  text <- function(records) {
    paste0(paste0(records, ifelse(i %% 1000 == 0, "\n\n", "\n")), collapse = "")
  }
  content <- text(records)
  expected <- from_lines(content)
  # An invalid record in the first chunk, in one in the middle, in the last.
  broken <- lapply(c(1, 9001, n), function(k) {
    records[k] <- "{"
    text(records)
  })
  errors <- vapply(broken, function(content) error_text(from_lines(content)), "")
  expect_identical(without_place(errors), paste("invalid JSON in record", c(1, 9001, n)))
  old <- options(quillet.threads = NULL)
  on.exit(options(old))
  for (threads in list(NULL, 1, 2L, 4)) {
    options(quillet.threads = threads)
    label <- paste("threads:", format(threads))
    with_file(content, function(path) expect_identical(read_ndjson(path), expected, info = label))
    with_file(gzip_member(content), function(path) {
      expect_identical(read_ndjson(path), expected, info = label)
    })
    for (k in seq_along(broken)) {
      with_file(broken[[k]], function(path) {
        expect_identical(without_place(error_text(read_ndjson(path))), without_place(errors[k]),
                         info = label)
      })
    }
  }
})

test_that("the option quillet.threads must be a whole number of at least 1", {
  old <- options(quillet.threads = NULL)
  on.exit(options(old))
  with_file('{"a":1}\n', function(path) {
    for (bad in list(0, -1, 1.5, Inf, NA, NA_real_, "2", c(1, 2), TRUE)) {
      options(quillet.threads = bad)
      expect_identical(error_text(read_ndjson(path)),
                       "option quillet.threads must be a whole number of at least 1",
                       info = deparse(bad))
    }
    # Before the file is opened.
    expect_identical(error_text(read_ndjson(tempfile())),
                     "option quillet.threads must be a whole number of at least 1")
    options(quillet.threads = 1000L)
    expect_identical(read_ndjson(path), data.frame(a = 1L))
  })
})

test_that("each record may open 256 levels, and strings outlive their chunk", {
  content <- c("1\n", nested_arrays(256), "\n")
  with_file(content, function(path) {
    expect_identical(read_ndjson(path, simplifyVector = FALSE)[[1]], 1L)
  })
  # Every record's strings are still right once their chunk is gone.
  words <- sprintf("w%06d-%s", 1:60000, strrep("\u00e9", 1:60000 %% 7))
  content <- paste0('{"k":"', words, '","e":"\\t', words, '"}\n', collapse = "")
  with_file(gzip_member(content), function(path) {
    expect_identical(read_ndjson(path), data.frame(k = words, e = paste0("\t", words)))
  })
})

test_that("path is checked first, then the switches, then the file", {
  for (path in list(c("a", "b"), NA_character_, 1, NULL, character(0))) {
    expect_identical(error_text(read_ndjson_call(path, NA, 1, "x")), "path must be one string")
    expect_identical(error_text(read_ndjson(path)), "path must be one string")
  }
  missing <- tempfile()
  bad <- list(1L, NA, c(TRUE, TRUE), "TRUE", NULL)
  for (b in bad) {
    label <- deparse(b)
    expect_identical(error_text(read_ndjson_call(missing, b, b, b)),
                     "simplifyMatrix must be TRUE or FALSE", info = label)
    expect_identical(error_text(read_ndjson_call(missing, b, b, TRUE)),
                     "simplifyDataFrame must be TRUE or FALSE", info = label)
    expect_identical(error_text(read_ndjson_call(missing, b, TRUE, FALSE)),
                     "simplifyVector must be TRUE or FALSE", info = label)
  }
  expect_identical(error_text(read_ndjson_call(missing, TRUE, TRUE, TRUE)), "cannot open JSON file")
  expect_identical(error_text(read_ndjson(missing)), "cannot open JSON file: no such file")
  expect_identical(error_text(read_ndjson(tempdir())), "cannot open JSON file: is a directory")
  # The same order as read_json's.
  expect_identical(error_text(read_ndjson_call(missing, TRUE, TRUE, NA)),
                   error_text(.Call(quillet:::quillet_read_json, missing, TRUE, TRUE, NA)))
})

test_that("a file written to, cut or extended while it is read fails, never giving what it held", {
  expect_changes_seen("read_ndjson")
})

test_that("a tilde in the path is expanded", {
  skip_if(Sys.getenv("HOME") == "" || file.access(path.expand("~"), 2) != 0, "needs a writable home")
  name <- basename(tempfile("quillet-", fileext = ".ndjson"))
  path <- file.path(path.expand("~"), name)
  on.exit(unlink(path))
  writeLines('{"a":1}', path)
  expect_identical(read_ndjson(file.path("~", name)), data.frame(a = 1L))
})

test_that("read_ndjson holds up when R collects at every allocation", {
  skip_on_cran()
  content <- '{"a":1,"b":"x"}\n\n{"a":2.5,"b":null}\n{"c":["p","\u00e9"]}\n'
  plain <- tempfile(fileext = ".ndjson")
  packed <- tempfile(fileext = ".ndjson.gz")
  on.exit(unlink(c(plain, packed)))
  writeBin(charToRaw(enc2utf8(content)), plain)
  writeBin(gzip_member(content), packed)
  run <- function() list(read_ndjson(plain), read_ndjson(packed, simplifyVector = FALSE))
  expect_same_under_gctorture(run)
})

interrupt_script <- paste0('
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
', child_interrupt_tools, '
# Files long enough to read for the interrupts sent every 10 ms to land in the
# read on any machine, though neither holds a record to convert:
# 1e9 blank lines, and one line of 250 MB, which a chunk grows for. Each
# is written as copies of one small gzip member.
gzip_copies <- function(bytes, copies) {
  path <- tempfile(fileext = ".ndjson.gz")
  con <- gzfile(path, "wb")
  writeBin(bytes, con)
  close(con)
  member <- readBin(path, "raw", file.size(path))
  writeBin(rep(member, copies), path)
  path
}
blanks <- gzip_copies(as.raw(rep(10L, 1e7)), 100)
long_line <- gzip_copies(charToRaw(strrep(" ", 1e7)), 25)
cat("blanks", interrupted_run(function() read_ndjson(blanks)), "\\n")
cat("long_line", interrupted_run(function() read_ndjson(long_line)), "\\n")
writeLines("{\\"a\\":1}", blanks)
cat("next_ok", identical(read_ndjson(blanks), data.frame(a = 1L)), "\n")
')

test_that("an interrupt while reading lines ends the read with an error", {
  expect_child_interrupted(interrupt_script, c("blanks", "long_line"))
})

memory_script <- '
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
status_kb <- function(key) {
  line <- grep(paste0("^", key, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\\\1", line))
}
small <- args[3]
con <- gzfile(small)
expected <- from_ndjson(readLines(con))
close(con)
invisible(gc())
cat("setup_peak", status_kb("VmPeak"), "\\n")
if (args[2] == "small") cat("small_ok", identical(read_ndjson(small), expected), "\\n")
if (args[2] == "long") {
  attempt <- function() tryCatch({ read_ndjson(args[4]); "read" }, error = conditionMessage)
  cat("long_line", attempt(), "\\n")
  # Under the limit, whether an attempt finds room for the reading thread
  # depends on what R has freed; the first that does leaves a thread stack
  # and an allocator arena, which the C library keeps for the next thread.
  # That is no leak, so the attempts measured come after a collection and
  # five more attempts.
  invisible(gc())
  for (i in 1:5) invisible(attempt())
  before <- status_kb("VmRSS")
  failures <- 0L
  for (i in 1:10) failures <- failures + (attempt() != "read")
  cat("repeat_failures", failures, "\\n")
  cat("rss_growth_kb", status_kb("VmRSS") - before, "\\n")
  cat("next_ok", identical(read_ndjson(small), expected), "\\n")
}
'

test_that("with little memory left, a file is read without another thread, and a line too long for it fails cleanly", {
  skip_without_memory_limits()
  script <- tempfile(fileext = ".R")
  small <- tempfile(fileext = ".ndjson.gz")
  long <- tempfile(fileext = ".ndjson.gz")
  on.exit(unlink(c(script, small, long)))
  writeLines(memory_script, script)
  writeBin(gzip_member(sprintf('{"id":%d,"s":"%s"}\n', 1:3000, strrep("x", 1:3000 %% 40))), small)
  writeBin(rep(gzip_member(strrep("y", 1e7)), 8), long)  # one line of 80 MB
  lib <- dirname(find.package("quillet"))
  peak <- as.numeric(child_value(run_child(script, c(lib, "probe", small, long)), "setup_peak"))
  expect_false(is.na(peak))

  # 4 MB to spare: no room for a thread's stack, but enough to read directly.
  lines <- run_child(script, c(lib, "small", small, long), limit_kb = peak + 4 * 1024)
  expect_identical(child_value(lines, "small_ok"), "TRUE", info = paste(lines, collapse = "\n"))

  # 32 MB to spare: far too little for a chunk of 80 MB.
  lines <- run_child(script, c(lib, "long", small, long), limit_kb = peak + 32 * 1024)
  info <- paste(lines, collapse = "\n")
  expect_identical(child_value(lines, "long_line"), "out of memory while reading JSON", info = info)
  expect_identical(child_value(lines, "repeat_failures"), "10", info = info)
  growth <- as.numeric(child_value(lines, "rss_growth_kb"))
  expect_true(!is.na(growth) && growth < 8 * 1024, info = info)
  expect_identical(child_value(lines, "next_ok"), "TRUE", info = info)
})
