# How the writers replace and append to files: what a failure leaves, what
# a replaced file keeps of the old one, and what concurrent writers see.

# A value, or records, whose writing fails after a long text is written.
fails_late <- list(strrep("x", 2e5), sum)
fails_late_message <- "unsupported R type: builtin (a function) at x[[2]]"

test_that("a file whose directory takes no new file is replaced in place, only once the text is whole", {
  check <- function(dir) {
    path <- file.path(dir, strrep("p", 243))
    writeLines('["precious"]', path)
    expect_identical(error_text(write_json(fails_late, path)), fails_late_message)
    expect_identical(readLines(path), '["precious"]')
    expect_identical(error_text(write_ndjson(fails_late, path)), fails_late_message)
    expect_identical(readLines(path), '["precious"]')
    write_json(list(1, "a"), path)
    expect_identical(readLines(path, warn = FALSE), '[[1],["a"]]')
    write_ndjson(list(1, 2), path)
    expect_identical(readLines(path), c("[1]", "[2]"))
    # Shorter text than before: nothing of the old text is left after it.
    write_json(1, path)
    expect_identical(file_bytes(path), charToRaw("[1]"))
    expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), basename(path))
  }
  # A long name, which once left no room for a temporary name beside it.
  dir <- tempfile("quillet-long-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  check(dir)
  # A file system with no inode left for a temporary file.
  with_small_filesystem(function(dir) {
    writeLines("[]", file.path(dir, strrep("p", 243)))
    check(dir)
  }, options = "size=1m,nr_inodes=2")
})

test_that("a replaced file keeps its owner, group and mode, set-group bit included", {
  skip_if(Sys.info()[["effective_user"]] != "root", "needs root to give a file to another user")
  dir <- tempfile("quillet-owner-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  for (name in c("a.json", "a.ndjson", "a.ndjson.gz")) {
    path <- file.path(dir, name)
    writeLines("[]", path)
    skip_if_not(system2("chown", c("65534:65534", shQuote(path))) == 0L, "cannot change the owner")
    Sys.chmod(path, "2640", use_umask = FALSE)
    before <- file.info(path)[c("uid", "gid", "mode")]
    if (name == "a.json") write_json(1, path) else write_ndjson(list(1), path)
    expect_identical(file.info(path)[c("uid", "gid", "mode")], before, info = name)
    expect_identical(readLines(path, warn = FALSE), "[1]", info = name)
  }
})

test_that("an empty regular file is replaced through a temporary file, a device written in place", {
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  file.create(path)
  inode <- function() system2("stat", c("-c", "%i", shQuote(path)), stdout = TRUE)
  before <- inode()
  expect_identical(error_text(write_ndjson(fails_late, path)), fails_late_message)
  expect_identical(file.size(path), 0)
  write_ndjson(list(1), path)
  expect_false(identical(inode(), before))
  expect_identical(readLines(path), "[1]")
  skip_if_not(file.exists("/dev/null"))
  expect_null(write_ndjson(list(1), "/dev/null"))
  expect_null(write_json(1, "/dev/null"))
})

test_that("appending adds the line feed a last record lacks, and only then, gzip files included", {
  cases <- list(
    list(before = '{"a":1}', lines = c('{"a":1}', '{"a":2}')),
    list(before = '{"a":1}\n', lines = c('{"a":1}', '{"a":2}')),
    list(before = "", lines = '{"a":2}'))
  for (ext in c(".ndjson", ".ndjson.gz")) {
    path <- tempfile(fileext = ext)
    on.exit(unlink(path), add = TRUE)
    # The text as it is stored; a gzip text also as two members, the last
    # one empty, whose line is that of the member before.
    stored <- if (ext == ".ndjson") function(text) list(charToRaw(text))
              else function(text) list(gzip_member(text), c(gzip_member(text), gzip_member("")))
    appends <- list(function() write_ndjson(list(list(a = 2)), path, append = TRUE, auto_unbox = TRUE))
    if (ext == ".ndjson") {
      appends <- c(appends, function() stream_batch(list(list(a = 2)), path, options = raw_options(auto_unbox = TRUE)))
    }
    for (case in cases) {
      for (bytes in stored(case$before)) {
        for (append in appends) {
          writeBin(bytes, path)
          append()
          expect_identical(readLines(path), case$lines, info = paste(ext, case$before))
          expect_identical(nrow(read_ndjson(path)), length(case$lines), info = paste(ext, case$before))
        }
      }
    }
    # A write that adds no record adds no line feed either.
    writeBin(charToRaw('{"a":1}'), path <- tempfile(fileext = ".ndjson"))
    write_ndjson(list(), path, append = TRUE)
    expect_identical(file_bytes(path), charToRaw('{"a":1}'))
  }
})

# Runs fun(i) for each of `ids` in a process of its own, all of them let go
# at the same moment, and waits for them all.
run_together <- function(ids, fun) {
  go <- tempfile("quillet-go-")
  on.exit(unlink(go))
  jobs <- lapply(ids, function(i) parallel::mcparallel({
    while (!file.exists(go)) Sys.sleep(0.001)
    fun(i)
  }))
  file.create(go)
  invisible(parallel::mccollect(jobs))
}

test_that("concurrent replacements of one file each leave one whole text", {
  skip_on_os("windows")
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  # Records in many small batches, so that the writers' batches overlap.
  texts <- lapply(1:4, function(w) lapply(1:3000, function(i) list(writer = w, i = i, pad = strrep("z", 2000))))
  for (round in 1:3) {
    file.create(path)
    run_together(1:4, function(w) write_ndjson(texts[[w]], path, batch_size = 50, auto_unbox = TRUE))
    written <- read_ndjson(path)
    expect_identical(nrow(written), 3000L)
    expect_length(unique(written$writer), 1L)
    expect_identical(written$i, 1:3000)
  }
})

test_that("concurrent appends never interleave, and a failed one cuts off only its own records", {
  skip_on_os("windows")
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  # Lines beyond the 64 KiB a write hands over, which once split records.
  long <- strrep("y", 70000)
  run_together(1:4, function(w) {
    for (call in 1:8) {
      records <- lapply(1:5, function(i) list(writer = w, call = call, i = i, pad = long))
      # Writer 4 fails each call after most of its text is written.
      if (w == 4L) records[[5]] <- sum
      try(write_ndjson(records, path, append = TRUE, batch_size = 2, auto_unbox = TRUE), silent = TRUE)
    }
  })
  lines <- readLines(path)
  expect_identical(validate_json(paste0("[", paste(lines, collapse = ","), "]")), TRUE)
  written <- from_ndjson(lines)
  expect_identical(nrow(written), 3L * 8L * 5L)
  expect_false(any(written$writer == 4L))
  # Each call's records together and in order.
  runs <- rle(paste(written$writer, written$call))
  expect_identical(runs$lengths, rep(5L, 24))
  expect_identical(written$i, rep(1:5, 24))
})

test_that("a user who may write a file but not its directory, or not keep its owner, replaces it in place", {
  skip_if(Sys.info()[["effective_user"]] != "root", "needs root to set up another user's files")
  base <- tempfile("quillet-inplace-", tmpdir = dirname(tempdir()))
  closed <- file.path(base, "closed")
  open <- file.path(base, "open")
  dir.create(closed, recursive = TRUE)
  dir.create(open)
  on.exit(unlink(base, recursive = TRUE))
  Sys.chmod(c(base, closed), "0755", use_umask = FALSE)
  Sys.chmod(open, "0777", use_umask = FALSE)
  theirs <- file.path(closed, "theirs.json")  # the user's own file, in root's directory
  shared <- file.path(open, "shared.json")    # root's file, which the user's group may write
  for (path in c(theirs, shared)) writeLines('["precious"]', path)
  system2("chown", c("65534:65534", shQuote(theirs)))
  system2("chown", c("0:65534", shQuote(shared)))
  Sys.chmod(c(theirs, shared), c("0644", "0664"), use_umask = FALSE)
  before <- file.info(c(theirs, shared))[c("uid", "gid", "mode")]
  lines <- run_unprivileged_script(sprintf('
    library(quillet, lib.loc = commandArgs(TRUE)[1])
    for (path in c("%s", "%s")) {
      failed <- tryCatch(write_json(list(strrep("x", 2e5), sum), path), error = conditionMessage)
      kept <- identical(readLines(path), "[\\"precious\\"]")
      write_ndjson(list(1, 2), path)
      cat(basename(path), failed, kept, paste(readLines(path), collapse = "|"), "\\n")
    }', theirs, shared))
  info <- paste(lines, collapse = "\n")
  expect_identical(child_value(lines, "theirs.json"), "unsupported R type: builtin (a function) at x[[2]] TRUE [1]|[2]", info = info)
  expect_identical(child_value(lines, "shared.json"), "unsupported R type: builtin (a function) at x[[2]] TRUE [1]|[2]", info = info)
  expect_identical(file.info(c(theirs, shared))[c("uid", "gid", "mode")], before)
  expect_identical(c(temporary_files(closed), temporary_files(open)), character(0))
})

test_that("an interrupt while another writer holds the file ends the wait, the file unchanged", {
  skip_if(Sys.which("flock") == "", "needs flock")
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path))
  writeLines("[0]", path)
  lines <- run_child_script(paste0('
    library(quillet, lib.loc = commandArgs(TRUE)[1])
    ', child_interrupt_tools, '
    path <- "', path, '"
    holder <- tempfile()
    # -o: the lock stays with flock itself, so that killing it ends the lock.
    system(sprintf("flock -o %s sleep 120 >/dev/null 2>&1 & echo $! >%s", shQuote(path), holder))
    while (system2("flock", c("-n", shQuote(path), "true")) == 0L) Sys.sleep(0.01)
    cat("waiting", interrupted_run(function() write_ndjson(list(1), path, append = TRUE)), "\\n")
    cat("unchanged", identical(readLines(path), "[0]"), "\\n")
    tools::pskill(as.integer(readLines(holder)))
    write_ndjson(list(1), path, append = TRUE)
    cat("next_ok", identical(readLines(path), c("[0]", "[1]")), "\\n")
  '), c("flock", "kill"))
  info <- paste(lines, collapse = "\n")
  expect_identical(child_value(lines, "waiting"), "JSON operation interrupted", info = info)
  expect_identical(child_value(lines, "unchanged"), "TRUE", info = info)
  expect_identical(child_value(lines, "next_ok"), "TRUE", info = info)
})

test_that("an output kept across calls refuses what is not open, and undoes a write dropped unclosed", {
  routine <- function(name) getNativeSymbolInfo(name, "quillet")
  open <- routine("quillet_output_open")
  records <- routine("quillet_output_records")
  close <- routine("quillet_output_close")
  dir <- tempfile("quillet-output-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  path <- file.path(dir, "a.ndjson")
  output <- .Call(open, path, FALSE, FALSE)
  .Call(records, output, list(1), raw_options(), NULL)
  expect_null(.Call(close, output, TRUE))
  expect_identical(readLines(path), "[1]")
  expect_error(.Call(records, output, list(2), raw_options(), NULL), "the output file is closed")
  expect_error(.Call(close, output, TRUE), "the output file is closed")
  expect_null(.Call(close, output, FALSE))
  expect_error(.Call(records, 1, list(2), raw_options(), NULL), "`handle` is not an output file")
  expect_error(.Call(open, path, NA, FALSE), "append")
  # Dropped without a close, as when R exits mid-write: the file stays.
  output <- .Call(open, path, FALSE, TRUE)
  .Call(records, output, list(2), raw_options(), NULL)
  rm(output)
  invisible(gc())
  expect_identical(readLines(path), "[1]")
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "a.ndjson")
})

# A named pipe made in `dir`; skips where none can be made.
make_pipe <- function(dir) {
  skip_on_os("windows")
  skip_if(Sys.which("mkfifo") == "", "needs mkfifo")
  path <- file.path(dir, "pipe")
  skip_if_not(system2("mkfifo", shQuote(path)) == 0L, "cannot make a pipe")
  path
}

test_that("a pipe takes the records while a process reads it, and fails to open without one", {
  dir <- tempfile("quillet-pipe-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  pipe <- make_pipe(dir)
  no_reader <- sprintf('cannot open output file "%s": no process is reading the pipe', pipe)
  cases <- list(
    list(write = function() write_ndjson(list(1, 2), pipe, append = TRUE), message = no_reader),
    list(write = function() write_ndjson(list(1, 2), pipe), message = no_reader),
    list(write = function() stream_batch(list(1, 2), pipe), message = "cannot open output file"),
    list(write = function() write_json(1:2, pipe), message = no_reader))
  for (i in seq_along(cases)) {
    expect_identical(error_text(cases[[i]]$write()), cases[[i]]$message, info = i)
  }
  # A reader in this process, opened without waiting for a writer.
  reader <- fifo(pipe, "rb", blocking = FALSE)
  on.exit(close(reader), add = TRUE, after = FALSE)
  for (case in cases) case$write()
  expect_identical(readLines(reader, warn = FALSE), c("[1]", "[2]", "[1]", "[2]", "[1]", "[2]", "[1,2]"))
})

test_that("a pipe whose reader stops early fails the write, and R goes on", {
  skip_if(Sys.which("head") == "", "needs head")
  dir <- tempfile("quillet-pipe-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  pipe <- make_pipe(dir)
  no_reader <- sprintf('cannot open output file "%s": no process is reading the pipe', pipe)
  # The reader opens the pipe at some moment after it starts, reads a few
  # bytes of a text far larger than a pipe holds and exits: the write is
  # made again until the reader is there.
  system(sprintf("head -c 1000 %s >/dev/null &", shQuote(pipe)))
  deadline <- Sys.time() + 60
  repeat {
    outcome <- error_text(write_ndjson(list(strrep("x", 1e6)), pipe))
    if (!identical(outcome, no_reader) || Sys.time() > deadline) break
    Sys.sleep(0.01)
  }
  expect_identical(outcome, "error writing JSON file")
  expect_identical(json(1), "[1]")
})

test_that("a file replaced in place on a full disk keeps its old bytes, and takes a text that fits", {
  skip_if(Sys.which("head") == "", "needs head")
  with_small_filesystem(function(dir) {
    path <- file.path(dir, "a.json")
    old <- charToRaw(paste0('["', strrep("o", 20000), '"]'))
    writeBin(old, path)
    # The filler takes the last free block and the last inode, so that no
    # temporary file can be made and the file is written in place.
    filler <- file.path(dir, "filler")
    system(sprintf("head -c 2000000 /dev/zero >%s 2>/dev/null", shQuote(filler)))
    longer <- strrep("n", 1e5)
    expect_identical(error_text(write_json(longer, path)), "error writing JSON file")
    expect_identical(file_bytes(path), old)
    expect_identical(error_text(write_ndjson(list(longer), path)), "error writing JSON file")
    expect_identical(file_bytes(path), old)
    # A shorter text needs no block the file does not hold already.
    write_json("short", path)
    expect_identical(file_bytes(path), charToRaw('["short"]'))
    expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), c("a.json", "filler"))
  }, options = "size=1m,nr_inodes=3")
})

test_that("an append goes by the file's content, not its name, and refuses other compressions", {
  dir <- tempfile("quillet-formats-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  appends <- list(
    write_ndjson = function(path, a) write_ndjson(list(list(a = a)), path, append = TRUE, auto_unbox = TRUE),
    stream_batch = function(path, a) stream_batch(list(list(a = a)), path, options = raw_options(auto_unbox = TRUE)))
  # Plain text under a gzip name, gzip data under a plain name, each with
  # its last line ended and not.
  cases <- list(
    list(name = "plain.ndjson.gz", bytes = charToRaw('{"a":1}\n')),
    list(name = "plain_open.ndjson.gz", bytes = charToRaw('{"a":1}')),
    list(name = "gzip.ndjson", bytes = gzip_member('{"a":1}\n')),
    list(name = "gzip_open.ndjson", bytes = gzip_member('{"a":1}')))
  for (case in cases) {
    for (routine in names(appends)) {
      path <- file.path(dir, case$name)
      writeBin(case$bytes, path)
      appends[[routine]](path, 2L)
      appends[[routine]](path, 3L)
      info <- paste(case$name, routine)
      expect_identical(read_ndjson(path)$a, 1:3, info = info)
      # The format kept: plain stays plain, gzip gzip.
      expect_identical(file_bytes(path)[1] == as.raw(0x1f), case$bytes[1] == as.raw(0x1f), info = info)
    }
  }
  for (type in c("bzip2", "xz")) {
    path <- file.path(dir, paste0("records.ndjson.", type))
    bytes <- memCompress(charToRaw('{"a":1}\n'), type)
    writeBin(bytes, path)
    expect_identical(error_text(appends$write_ndjson(path, 2L)),
                     sprintf('cannot open output file "%s": the file is %s-compressed, and only gzip files take appended records',
                             path, type))
    expect_identical(error_text(appends$stream_batch(path, 2L)), "cannot open output file", info = type)
    expect_identical(file_bytes(path), bytes, info = type)
  }
})

test_that("appending through a link to no file makes the file it names, removed again on failure", {
  skip_on_os("windows")
  dir <- tempfile("quillet-link-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  target <- file.path(dir, "target.ndjson")
  link <- file.path(dir, "link.ndjson")
  file.symlink(target, link)
  expect_identical(error_text(write_ndjson(fails_late, link, append = TRUE)),
                   "unsupported R type: builtin (a function) at x[[2]]")
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "link.ndjson")
  write_ndjson(list(1), link, append = TRUE)
  write_ndjson(list(2), link, append = TRUE)
  expect_identical(readLines(target), c("[1]", "[2]"))
  expect_identical(Sys.readlink(link), target)
})
