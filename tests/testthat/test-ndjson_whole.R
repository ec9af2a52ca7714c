# read_ndjson() without a handler reads a file's records batch by batch
# (65536 records a batch): a frame of atomic and list columns in two passes
# over the file, the first finding its columns and the second filling them
# in place; any other by joining the batches' frames. Either way the result
# must be identical to converting all the records at once, whatever kinds
# the batches' columns saw.

# All records of `path` converted at once, as the whole read did before it
# went by batches.
at_once <- function(path, flatten = FALSE, bigint_as_char = FALSE, integer64 = FALSE, columns = NULL) {
  options <- c(quillet:::read_options(TRUE, TRUE, TRUE, flatten, bigint_as_char, integer64),
               quillet:::column_options(columns))
  .Call(quillet:::quillet_read, path, "records", options)
}

test_that("a whole read joins its batches into what one conversion of all records makes", {
  old <- options(quillet.threads = NULL, quillet.batched_read_from = 0)
  on.exit(options(old), add = TRUE)
  n <- 150000L  # three batches
  i <- seq_len(n)
  flat <- sprintf('{"id":%d,"name":"n%d","x":%s}', i, i, ifelse(i %% 3 == 0, "null", "1.5"))
  late <- i > 140000L
  cases <- list(
    flat = list(lines = flat),
    nested_late = list(lines = ifelse(late, sprintf('{"id":%d,"o":{"a":%d,"b":{"c":"x"}},"r":[{"k":{"z":%d}}]}', i, i, i), flat),
                       args = list(flatten = TRUE)),
    integer_then_double = list(lines = sprintf(ifelse(late, '{"v":%d.5}', '{"v":%d}'), i)),
    conflict_in_last = list(lines = c(sprintf('{"v":%d,"s":"a"}', i), '{"v":"s","s":true}')),
    frame_then_list = list(lines = sprintf(ifelse(late, '{"o":[%d]}', '{"o":{"a":%d}}'), i)),
    row_names_repeated = list(lines = sprintf('{"_row":"r%d","v":1}', i %% 70000L)),
    row_names_unique = list(lines = sprintf('{"_row":"r%d","o":{"_row":"s%d"}}', i, i %% 5L)),
    not_object_at_end = list(lines = c(flat, "[1]")),
    null_records = list(lines = ifelse(i %% 50000L < 1000L, "null", flat)),
    bigint = list(lines = sprintf(ifelse(late, '{"v":1234567890123456789%d}', '{"v":%d}'), i),
                  args = list(bigint_as_char = TRUE)),
    declared = list(lines = flat, args = list(columns = c(id = "double", x = "list", name = "character"))),
    bigint_spelled = list(lines = sprintf(ifelse(late, '{"v":%de20}', '{"v":%d.5}'), i),
                          args = list(bigint_as_char = TRUE)),
    declared_bigint = list(lines = sprintf(ifelse(late, '{"v":%de20}', '{"v":%d}'), i),
                           args = list(bigint_as_char = TRUE, columns = c(v = "double"))),
    # Empty arrays take the kind of cells that only a later batch holds, or
    # keep list() for kinds that only a later batch mixes.
    empty_typed_late = list(lines = ifelse(late, sprintf('{"t":["x%d"],"r":[{"k":%d}]}', i, i), '{"t":[],"r":[]}')),
    empty_mixed_late = list(lines = ifelse(late, '{"t":[1]}', ifelse(i %% 2 == 0, '{"t":[]}', '{"t":["x"]}'))),
    dates = list(lines = ifelse(late, '{"t":{"$date":"2013-06-17T12:03:44Z"}}', sprintf('{"t":{"$date":%d}}', i))),
    dates_then_other = list(lines = c(sprintf('{"t":{"$date":%d}}', i), '{"t":"x"}')),
    names_repeated_late = list(lines = ifelse(late, '{"a":{"b":2}}', '{"a.b":1}'), args = list(flatten = TRUE))
  )
  if (requireNamespace("bit64", quietly = TRUE)) {
    cases$integer64 <- list(lines = sprintf(ifelse(late, '{"v":%d000000,"w":%d000000}', '{"v":%d,"w":%d.5}'), i, i),
                            args = list(integer64 = TRUE))
  }
  for (name in names(cases)) {
    path <- tempfile(fileext = ".ndjson")
    writeLines(cases[[name]]$lines, path)
    args <- cases[[name]]$args
    expected <- do.call(at_once, c(list(path), args))
    for (threads in c(1L, 4L)) {
      options(quillet.threads = threads)
      expect_identical(do.call(read_ndjson, c(list(path, progress = FALSE), args)), expected,
                       info = paste(name, threads))
    }
    unlink(path)
  }
})

test_that("a frame filled in place is what one conversion makes, whatever its last record holds", {
  n <- 70000L  # two batches
  i <- seq_len(n)
  flat <- sprintf('{"id":%d,"s":"v%d","x":%s}', i, i %% 7L, ifelse(i %% 5L == 0L, "null", "true"))
  last <- function(record) c(flat[-n], record)
  nested <- sprintf('{"id":%d,"o":{"a":%d,"b":"s%d","p":{"q":%d}}}', i, i, i %% 3L, i)
  cases <- list(
    key_in_last = last('{"id":1,"late":"only here"}'),
    double_in_last = last('{"id":0.5,"s":"v","x":false}'),
    string_in_last = last('{"id":"a"}'),
    list_in_last = last('{"id":[1,2],"x":{"a":1}}'),
    null_in_last = last("null"),
    bigint_in_last = last('{"id":12345678901234567890}'),
    keys_reordered = sprintf(ifelse(i %% 2L == 0L, '{"x":true,"id":%d}', '{"id":%d,"x":false}'), i),
    row_names = sprintf('{"_row":"r%d","v":%d}', i, i),
    sparse_keys = sprintf('{"k%d":1}', i),
    # Data frame columns, built in place to any depth.
    nested = nested,
    nested_key_in_last = c(nested[-n], '{"o":{"p":{"late":true}}}'),
    nested_scalar_in_last = c(nested[-n], '{"o":1}'),
    nested_array_in_last = c(nested[-n], '{"o":{"p":[1]}}'),
    frame_only_in_last = last('{"o":{"a":1}}'),
    nested_lists = sprintf('{"o":{"r":[{"k":%d}],"t":[],"_row":"r%d"}}', i, i),
    nested_sparse = sprintf('{"o":{"k%d":1}}', i),
    nested_dates = sprintf('{"o":{"t":{"$date":%d}}}', i)
  )
  path <- tempfile(fileext = ".ndjson")
  gzip <- paste0(path, ".gz")
  on.exit(unlink(c(path, gzip)))
  # A small plain file's batches are held from the first pass; a gzip file
  # is always inflated twice, its second pass filling the columns.
  write_both <- function(lines) {
    writeLines(lines, path)
    gz <- gzfile(gzip, "wb")
    writeLines(lines, gz)
    close(gz)
  }
  for (name in names(cases)) {
    write_both(cases[[name]])
    expected <- at_once(path)
    for (file in c(path, gzip)) {
      expect_identical(read_ndjson(file, progress = FALSE), expected, info = paste(name, file))
      expect_identical(read_ndjson(file, bigint_as_char = TRUE, progress = FALSE),
                       at_once(path, bigint_as_char = TRUE), info = paste(name, file))
      expect_identical(read_ndjson(file, flatten = TRUE, progress = FALSE), at_once(path, flatten = TRUE),
                       info = paste(name, file))
    }
  }
  # A connection is read once, as it comes.
  write_both(cases$list_in_last)
  expected <- at_once(path)
  expect_identical(read_ndjson(file(path)), expected)
  for (file in c(path, gzip)) {
    # Chosen columns are read in one pass: the gzip file's batches are
    # converted and joined.
    expect_identical(read_ndjson(file, columns = c(x = "list", s = "character"), progress = FALSE),
                     at_once(path, columns = c(x = "list", s = "character")), info = file)
    expect_identical(read_ndjson(file, skip = 60000, n_max = 5000, progress = FALSE),
                     from_ndjson(cases$list_in_last[60001:65000]), info = file)
  }
})

test_that("data frame columns as deep as JSON nests are built in place", {
  # 255 levels of objects: each level a frame below the one above.
  record <- function(i) paste0(strrep('{"a":', 254L), i, strrep("}", 254L))
  lines <- vapply(1:3, record, "")
  path <- tempfile(fileext = ".ndjson")
  array <- tempfile(fileext = ".json")
  on.exit(unlink(c(path, array)))
  writeLines(lines, path)
  writeLines(paste0("[", paste(lines, collapse = ","), "]"), array)
  expected <- from_ndjson(lines)
  expect_identical(read_ndjson(path), expected)
  expect_identical(read_json(array, simplifyVector = TRUE), expected)
  expect_identical(read_ndjson(path, flatten = TRUE), from_ndjson(lines, flatten = TRUE))
})

test_that("skip and n_max without a handler take the records a handler would", {
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  old <- options(quillet.batched_read_from = 0)
  on.exit(options(old), add = TRUE)
  n <- 140000L
  writeLines(sprintf('{"id":%d,"v":%s}', seq_len(n), ifelse(seq_len(n) > 100000L, "0.5", "1")), path)
  taken <- list()
  read_ndjson(path, skip = 70000, n_max = 50000, batch_size = 20000,
              handler = function(batch) taken[[length(taken) + 1L]] <<- batch)
  expect_identical(read_ndjson(path, skip = 70000, n_max = 50000),
                   from_ndjson(readLines(path)[70001:120000]))
  expect_identical(sum(vapply(taken, nrow, 0L)), 50000L)
})

test_that("progress shows a bar by bytes read for reads of more than one batch", {
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  writeLines(sprintf('{"id":%d}', seq_len(140000L)), path)
  shown <- capture.output(x <- read_ndjson(path, progress = TRUE))
  expect_match(paste(shown, collapse = ""), "100%", fixed = TRUE)
  # Records read batch by batch and joined show it too.
  writeLines(sprintf('{"id":%d,"p":{"x":1}}', seq_len(140000L)), path)
  old <- options(quillet.batched_read_from = 0)
  on.exit(options(old), add = TRUE)
  shown <- capture.output(x <- read_ndjson(path, progress = TRUE))
  expect_match(paste(shown, collapse = ""), "100%", fixed = TRUE)
  options(old)
  writeLines(sprintf('{"id":%d}', seq_len(140000L)), path)
  expect_identical(capture.output(x <- read_ndjson(path, progress = FALSE)), character())
  expect_identical(capture.output(x <- read_ndjson(path, n_max = 10, progress = TRUE)), character())
  expect_error(read_ndjson(path, progress = NA), "`progress` must be TRUE or FALSE", fixed = TRUE)
  options(quillet.batched_read_from = "big")
  expect_error(read_ndjson(path), "option quillet.batched_read_from must be a number of bytes", fixed = TRUE)
})
