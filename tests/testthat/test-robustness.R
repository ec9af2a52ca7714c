# Conversions under garbage-collector stress and under memory exhaustion.

test_that("conversions give the same values when R collects at every allocation", {
  skip_on_cran()
  inputs <- c(
    '[{"a":1,"b":"x","c":null},{"b":"\\u00e9","a":2.5,"d":true},{"e":"y"}]',
    '[{"k1":"a","k2":"b","k3":"c"},{"k3":"d","k1":"e"}]',
    '[["a","b"],["c",null]]',
    '[[[1,2],[3,4]],[[5,6],[7,8]]]',
    '{"k\\u00e9":[1,"a",{"x":[null,[true]]}],"m":[[1.5,2],[3,4]],"s":["p","q"]}',
    '["a","b\\u00e9",null,"c"]',
    '[null,{"a":"x"},["y","z"],[{"b":"w"}]]',
    '[1,"a",1,"a",{"a":"a","b":2.5},2.5,"a",[["a","a"]],[{"a":"a"},{"a":1}]]'
  )
  expect_same_under_gctorture(function() lapply(inputs, from_json))
})

test_that("the file, record and text routines hold up when R collects at every allocation", {
  skip_on_cran()
  path <- tempfile(fileext = ".json")
  on.exit(unlink(path))
  writeLines('[{"a":1,"b":"x"},{"a":2,"b":"y","c":[1,2]}]', path)
  lines <- c('{"a":1,"b":"x"}', "", '{"a":2.5,"b":null}', '{"c":["p"]}')
  run <- function() {
    list(read_json(path), read_json(path, simplifyVector = TRUE), from_ndjson(lines),
         minify_json(' [1, {"a": "b"}] '), prettify_json('{"a":[1,2],"b":{}}', 2L))
  }
  expect_same_under_gctorture(run)
})

child_script <- paste0('
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
status_kb <- function(key) {
  line <- grep(paste0("^", key, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\\\1", line))
}
# 4000 records with a key each: a small document, but a data frame of 4000
# columns of 4000 doubles (128 MB, as sparse as a frame of its size may be),
# far more than R can allocate here.
n <- 4000L
txt <- paste0("[", paste0("{\\"k", seq_len(n), "\\":1.5}", collapse = ","), "]")
', child_probe_point, '
memory_error <- function(e) {
  inherits(e, "error") && grepl("memory|cannot allocate", conditionMessage(e))
}
attempt <- function() tryCatch(from_json(txt), error = identity)

first <- attempt()
cat("first_is_memory_error", memory_error(first), "\\n")
cat("first_message", if (inherits(first, "error")) conditionMessage(first) else "none", "\\n")
invisible(gc())
records <- from_json(txt, simplifyDataFrame = FALSE)
cat("next_ok", length(records) == n && identical(records[[n]], list(k4000 = 1.5)) &&
      identical(from_json("[{\\"a\\":1,\\"b\\":\\"x\\"},{\\"a\\":2}]"),
                data.frame(a = 1:2, b = c("x", NA))), "\\n")
rm(records)

invisible(attempt())
invisible(gc())
before <- status_kb("VmRSS")
memory_errors <- 0L
for (i in 1:30) {
  memory_errors <- memory_errors + memory_error(attempt())
  invisible(gc())
}
cat("repeat_memory_errors", memory_errors, "\\n")
cat("rss_growth_kb", status_kb("VmRSS") - before, "\\n")
')

test_that("running out of R memory mid-conversion fails cleanly and leaks nothing", {
  # The limit leaves 48 MB above what the child needs before converting.
  lines <- run_child_with_headroom(child_script, 48 * 1024)
  info <- paste(lines, collapse = "\n")

  expect_identical(child_value(lines, "first_is_memory_error"), "TRUE", info = info)
  expect_identical(child_value(lines, "next_ok"), "TRUE", info = info)
  expect_identical(child_value(lines, "repeat_memory_errors"), "30", info = info)
  growth <- as.numeric(child_value(lines, "rss_growth_kb"))
  expect_true(!is.na(growth) && growth < 16 * 1024, info = info)
})

interrupt_script <- paste0('
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
', child_interrupt_tools, '
# A conversion long enough for the interrupts sent every 10 ms to land in it
# on any machine; then texts whose parse, validation or layout alone is,
# with nothing to convert.
records <- paste0("[", paste(rep("{\\"a\\":[1,2,3],\\"b\\":{\\"c\\":\\"x\\"}}", 2e6), collapse = ","), "]")
cat("conversion", interrupted_run(function() from_json(records, simplifyVector = FALSE)), "\\n")
zeros <- paste0("[", strrep("0,", 5e7), "0]")
cat("validate", interrupted_run(function() validate_json(zeros)), "\\n")
cat("minify", interrupted_run(function() minify_json(zeros)), "\\n")
cat("prettify", interrupted_run(function() prettify_json(zeros)), "\\n")
cat("diagnose", interrupted_run(function() .Call(quillet:::quillet_diagnose, zeros, "text")), "\\n")
cat("next_ok", identical(from_json("[1,2]"), 1:2), "\\n")
')

test_that("an interrupt during a conversion or a long pass over a text ends it, and the next call works", {
  expect_child_interrupted(interrupt_script, c("conversion", "validate", "minify", "prettify", "diagnose"))
})

native_memory_script <- paste0('
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
# Texts whose documents or layout need far more memory than is left here:
# 10^7 numbers (160 MB of document), as text, as a file and as record lines,
# and 400 KB of arrays nested 256 deep, 800 MB laid out with an indent of 16.
numbers <- paste0("[", strrep("1,", 1e7), "1]")
path <- tempfile(fileext = ".json")
writeLines(numbers, path)
lines <- rep(paste0("[", strrep("1,", 1e6), "1]"), 10)
unit <- paste0(strrep("[", 255), "1", strrep("]", 255))
nested <- paste0("[", paste(rep(unit, 780), collapse = ","), "]")
', child_probe_point, '
failure <- function(expr) tryCatch({ expr; "none" }, error = conditionMessage)
cat("from_json", failure(from_json(numbers)), "\\n")
cat("read_json", failure(read_json(path)), "\\n")
cat("from_ndjson", failure(from_ndjson(lines)), "\\n")
cat("prettify_json", failure(prettify_json(nested, 16L)), "\\n")
cat("next_ok", identical(from_json("[1,2]"), 1:2), "\\n")
')

test_that("running out of native memory while reading says so", {
  lines <- run_child_with_headroom(native_memory_script, 64 * 1024)
  info <- paste(lines, collapse = "\n")
  for (routine in c("from_json", "read_json", "from_ndjson", "prettify_json")) {
    expect_identical(child_value(lines, routine), "out of memory while reading JSON",
                     info = paste(routine, info, sep = "\n"))
  }
  expect_identical(child_value(lines, "next_ok"), "TRUE", info = info)
})
