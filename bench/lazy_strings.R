# Lazy character vectors (options(quillet.lazy_strings = TRUE)) against plain
# ones and the peers, on the string-heavy workloads: 1e6 distinct strings, the
# 100000-record data frame and twitter.json, read from text (from_json) and
# from a file (read_json with simplifyVector = TRUE, like the peers). Each
# table is timed twice: the read alone, and the read followed by a touch of
# every string of the result (nchar of every character vector), so that the
# saving of the read is not merely moved to the first use. Then: arrays of n
# strings for n around the length from which vectors are made lazy; scans of
# a lazy vector whose every element is made against a plain one (the lasting
# cost of laziness); and the peak memory of the 1e6 strings read and touched,
# and read 30 times in a loop, lazy and plain.
# Usage: Rscript bench/lazy_strings.R [data_dir]
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
source(file.path(if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE)), "common.R"))

bench_header("lazy strings")

# Every string of `x`, wherever it sits in lists and data frames, asked for.
touch <- function(x) {
  if (is.character(x)) nchar(x, "bytes")
  else if (is.list(x)) lapply(x, touch)
  invisible(x)
}

gen_strings <- function(n = 1e6L, seed = 3L) {
  set.seed(seed)
  sprintf("s%07d-%s", seq_len(n),
          vapply(seq_len(n), function(i) paste(sample(letters, 8, TRUE), collapse = ""), ""))
}
file_backed <- function(w) {
  if (is.null(w$path)) {
    w$path <- tempfile("quillet-bench-", fileext = ".json")
    writeChar(w$text, w$path, eos = NULL, useBytes = TRUE)
  }
  w
}
workloads <- lapply(list(
  text_workload("1e6 distinct strings", paste0("[\"", paste(gen_strings(), collapse = "\",\""), "\"]")),
  text_workload("records 100000 (data frame)",
                paste0("[", paste(gen_records(100000L), collapse = ",\n"), "]")),
  file_workload(bench_files()[1])), file_backed)  # twitter.json or its stand-in

lazily <- function(on, read) {
  force(read)
  function(w) {
    old <- options(quillet.lazy_strings = on)
    on.exit(options(old))
    read(w)
  }
}
readers <- list(
  from_json = list(
    quillet = function(w) quillet::from_json(w$text),
    yyjsonr = function(w) yyjsonr::read_json_str(w$text),
    RcppSimdJson = function(w) RcppSimdJson::fparse(w$text)),
  read_json = list(
    quillet = function(w) quillet::read_json(w$path, simplifyVector = TRUE),
    yyjsonr = function(w) yyjsonr::read_json_file(w$path),
    RcppSimdJson = function(w) RcppSimdJson::fload(w$path)))

for (reader in names(readers)) {
  r <- readers[[reader]]
  for (touched in c(FALSE, TRUE)) {
    then <- if (touched) function(read) function(w) touch(read(w)) else identity
    impls <- list(
      `quillet lazy` = impl_quillet(then(lazily(TRUE, r$quillet))),
      `quillet plain` = impl_quillet(then(lazily(FALSE, r$quillet))),
      yyjsonr = impl_peer("yyjsonr", then(r$yyjsonr)),
      RcppSimdJson = impl_peer("RcppSimdJson", then(r$RcppSimdJson)))
    run_table(sprintf("%s: %s", reader, if (touched) "read, then every string touched" else "read alone"),
              workloads, impls, memory = FALSE)
  }
}

# Vectors shorter than the lazy length stay plain, so both rows of the first
# workload do the same work; above it, the touch costs what the read saved.
arrays_workload <- function(n, total = 2^20) {
  s <- sprintf("s%07d-abcdefgh", seq_len(total))
  arrays <- vapply(split(s, rep(seq_len(total / n), each = n)),
                   function(v) paste0("[\"", paste(v, collapse = "\",\""), "\"]"), "")
  text_workload(sprintf("%d arrays of %d strings", total / n, n),
                paste0("[", paste(arrays, collapse = ","), "]"))
}
read_arrays <- function(w) quillet::from_json(w$text, simplifyMatrix = FALSE)
run_table("arrays of n strings, read and every string touched",
          lapply(c(256L, 1024L, 16384L), arrays_workload),
          list(`quillet lazy` = impl_quillet(function(w) touch(lazily(TRUE, read_arrays)(w))),
               `quillet plain` = impl_quillet(function(w) touch(lazily(FALSE, read_arrays)(w)))),
          memory = FALSE)

# Once every element is made a lazy vector is a plain one behind a method
# call per element (for R code that asks for elements one by one).
if (has_quillet) {
  made_vectors <- function(on) {
    x <- lazily(on, function(w) quillet::from_json(w$text))(workloads[[1]])
    touch(x)
  }
  scanned <- list(lazy = made_vectors(TRUE), plain = made_vectors(FALSE))
  scan_workload <- function(name, scan) list(name = name, scan = scan, bytes = workloads[[1]]$bytes)
  run_table("1e6 distinct strings, every element made: scans",
            list(scan_workload("nchar", function(x) nchar(x, "bytes")),
                 scan_workload("== a string", function(x) x == "s0000001-abcdefgh"),
                 scan_workload("is.na", is.na),
                 scan_workload("paste0", function(x) paste0(x, "!")),
                 scan_workload("match", function(x) match(x, "s0000001-abcdefgh"))),
            list(`quillet lazy, all made` = function(w) w$scan(scanned$lazy),
                 `quillet plain` = function(w) w$scan(scanned$plain)),
            memory = FALSE)
  rm(scanned)
}

if (has_quillet) {
  cat("\n== peak memory of from_json on 1e6 distinct strings ==\n")
  read_strings <- function(on, touched) {
    force(on)
    force(touched)
    function(w) {
      options(quillet.lazy_strings = on)
      x <- quillet::from_json(w$text)
      if (touched) nchar(x, "bytes")
      x
    }
  }
  for (on in c(TRUE, FALSE)) {
    for (touched in c(FALSE, TRUE)) {
      m <- peak_memory(read_strings(on, touched), workloads[[1]])
      cat(sprintf("%-6s %-16s peak R heap %6.1f MiB  peak RSS growth %6.1f MiB\n",
                  if (on) "lazy" else "plain", if (touched) "read + touch" else "read alone",
                  m$r_heap_mb, m$rss_mb))
    }
  }
  # Results dropped at once: their memory must prompt collections.
  read_in_loop <- function(on) {
    force(on)
    function(w) {
      options(quillet.lazy_strings = on)
      for (i in 1:30) x <- quillet::from_json(w$text)
      x
    }
  }
  for (on in c(TRUE, FALSE)) {
    m <- peak_memory(read_in_loop(on), workloads[[1]])
    cat(sprintf("%-6s %-16s peak R heap %6.1f MiB  peak RSS growth %6.1f MiB  %5.2f s\n",
                if (on) "lazy" else "plain", "30 reads, loop", m$r_heap_mb, m$rss_mb, m$seconds))
  }
}
for (w in workloads[1:2]) unlink(w$path)
