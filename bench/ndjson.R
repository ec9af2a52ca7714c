# 100000 flat records as NDJSON, in a plain and in a gzip file: read_ndjson()
# on the file (on its default parser threads, and on R's thread alone) and
# from_ndjson() on the lines in memory, against
# jsonlite::stream_in() and yyjsonr::read_ndjson_file(); readLines() alone
# shows what reading the lines as R strings costs. MB/s counts the
# uncompressed bytes for both files.
# Parts of the plain file (two of six columns, the first 1000 records, 1000
# records further on) against yyjsonr's nread and nskip.
# With --big, it also writes a file of about 2 GB of such records to
# tempdir() and reports the peak memory and time of read_ndjson() on it, in a
# fresh R process, beside the size of the result, and through a handler, and
# the time of n_max = 1000; then deletes the file.
# Usage: Rscript bench/ndjson.R [--big]
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
source(file.path(if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE)), "common.R"))

# Writes `lines` to a plain file and a gzip file; returns both paths.
write_both <- function(lines, stem) {
  paths <- file.path(tempdir(), paste0(stem, c(".ndjson", ".ndjson.gz")))
  writeLines(lines, paths[1], useBytes = TRUE)
  con <- gzfile(paths[2], "wb")
  writeLines(lines, con, useBytes = TRUE)
  close(con)
  paths
}

bench_header("ndjson")
lines <- gen_records(100000L)
Encoding(lines) <- "UTF-8"
paths <- write_both(lines, "quillet-bench-records")
workloads <- lapply(seq_along(paths), function(i) {
  list(name = paste("ndjson 100000 records", c("plain", "gzip")[i]), path = paths[i],
       lines = lines, bytes = file.size(paths[1]))
})
impls <- list(
  `quillet read_ndjson` = impl_quillet(function(w) quillet::read_ndjson(w$path)),
  `quillet read_ndjson, 1 thread` = impl_quillet(function(w) {
    old <- options(quillet.threads = 1)
    on.exit(options(old))
    quillet::read_ndjson(w$path)
  }),
  `quillet from_ndjson` = impl_quillet(function(w) quillet::from_ndjson(w$lines)),
  `jsonlite stream_in` = impl_peer("jsonlite", function(w)
    jsonlite::stream_in(file(w$path), verbose = FALSE)),
  `yyjsonr read_ndjson_file` = impl_peer("yyjsonr", function(w)
    yyjsonr::read_ndjson_file(w$path)),
  `readLines only` = function(w) readLines(w$path, encoding = "UTF-8")
)
lines_check <- function(q, p) {
  if (is.character(p)) {
    return(if (length(p) == nrow(q)) "one line per row" else "line count differs")
  }
  agree_values(q, p)
}
tab <- run_table("ndjson: records to a data frame", workloads, impls,
                 check = lines_check)
for (w in workloads) {
  rows <- tab[tab$workload == w$name, ]
  t_read <- rows$median_ms[rows$impl == "quillet read_ndjson"]
  t_yy <- rows$median_ms[rows$impl == "yyjsonr read_ndjson_file"]
  if (length(t_read) && length(t_yy) && !is.na(t_read) && !is.na(t_yy)) {
    cat(sprintf("%s: read_ndjson runs at %.2f times the speed of yyjsonr\n",
                w$name, t_yy / t_read))
  }
}
# Parts of the plain file: two of its six columns, its first 1000 records,
# and 1000 records after the first 50000, each part a table of its own, so
# that a peer's row is timed against quillet's read of the same part.
parts <- list(
  "ndjson: two of six columns" = list(
    `quillet 2 of 6 columns` = impl_quillet(function(w) quillet::read_ndjson(w$path, columns = c("id", "price"))),
    `quillet all columns` = impl_quillet(function(w) quillet::read_ndjson(w$path))),
  "ndjson: the first 1000 records" = list(
    `quillet n_max = 1000` = impl_quillet(function(w) quillet::read_ndjson(w$path, n_max = 1000)),
    `yyjsonr nread = 1000` = impl_peer("yyjsonr", function(w) yyjsonr::read_ndjson_file(w$path, nread = 1000))),
  "ndjson: 1000 records after the first 50000" = list(
    `quillet skip 50000, n_max 1000` = impl_quillet(function(w) quillet::read_ndjson(w$path, skip = 50000, n_max = 1000)),
    `yyjsonr nskip 50000, nread 1000` = impl_peer("yyjsonr", function(w)
      yyjsonr::read_ndjson_file(w$path, nskip = 50000, nread = 1000))))
for (title in names(parts)) {
  run_table(title, workloads[1], parts[[title]], check = function(q, p) shape(p), memory = FALSE)
}
unlink(paths)

if ("--big" %in% bench_args) {
  # 2 GB in batches of 500000 records, ids running on so that every name is
  # distinct.
  big <- file.path(tempdir(), "quillet-bench-big.ndjson")
  batch <- 500000L
  first <- 1L
  con <- file(big, "wb")
  while (file.size(big) < 2e9) {
    writeLines(gen_records(batch, seed = first, first_id = first), con, useBytes = TRUE)
    flush(con)
    first <- first + batch
  }
  close(con)
  cat(sprintf("\n== read_ndjson on a %.2f GB file of %d records ==\n",
              file.size(big) / 1e9, first - 1L))
  mem <- peak_memory(function(path) quillet::read_ndjson(path), big,
                     summarise = function(x) c(object_mb = as.numeric(utils::object.size(x)) / 2^20,
                                               rows = nrow(x)))
  cat(sprintf("peak RSS growth %.0f MiB, R heap peak %.0f MiB, %.1f s; result %.0f MiB (%d rows)\n",
              mem$rss_mb, mem$r_heap_mb, mem$seconds, mem$summary[["object_mb"]],
              as.integer(mem$summary[["rows"]])))
  # Through a handler that keeps only a sum, in batches of 100000 records.
  mem <- peak_memory(function(path) {
    total <- 0
    quillet::read_ndjson(path, batch_size = 100000, handler = function(b) total <<- total + nrow(b))
    total
  }, big, summarise = function(x) c(rows = x))
  cat(sprintf("through a handler: peak RSS growth %.0f MiB, R heap peak %.0f MiB, %.1f s (%d rows)\n",
              mem$rss_mb, mem$r_heap_mb, mem$seconds, as.integer(mem$summary[["rows"]])))
  first <- peak_memory(function(path) nrow(quillet::read_ndjson(path, n_max = 1000)), big)
  cat(sprintf("n_max = 1000: %.3f s\n", first$seconds))
  unlink(big)
}
