# Files larger than is comfortable to hold: an NDJSON file of about 2 GB of
# twelve-column records and a JSON file of about 2 GB, each read once per
# row in an R process of its own (peak_memory), so that every row reports
# its time, the growth of its process's peak memory and of R's heap, beside
# the size of what it returns:
# - read_ndjson() whole, through a handler, its first 1000 records, 1000
#   records after a million and two of the twelve columns, against
#   yyjsonr::read_ndjson_file() (whole, nread, nskip) and
#   jsonlite::stream_in() with a handler;
# - a bzip2 connection, on the first 200 MB of the file compressed with
#   bzip2(1), against jsonlite::stream_in() on the same connection;
# - a JSON pointer query for one record deep inside the JSON file and for
#   the member after its large array, against RcppSimdJson::fload(query).
# The files go to the temporary directory of the first argument, else to
# tempdir(), which needs about 5 GB free; they are removed at the end.
# Linux only (it reads /proc). Takes about a quarter of an hour.
# --bytes=N makes files of N bytes instead, for a quick trial.
# Usage: Rscript bench/big_files.R [dir] [--bytes=N]
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
source(file.path(if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE)), "common.R"))

bench_header("big files")
dir <- if (length(bench_args) && dir.exists(bench_args[1])) bench_args[1] else tempdir()
target_bytes <- as.numeric(sub("^--bytes=", "", grep("^--bytes=", bench_args, value = TRUE)[1]))
if (is.na(target_bytes)) target_bytes <- 2e9

# Twelve columns: the six of gen_records() and six more of every kind, so
# that a read of two columns skips most of every record.
gen_wide_records <- function(n, seed, first_id) {
  set.seed(seed)
  base <- gen_records(n, seed = seed, first_id = first_id)
  more <- sprintf(paste0(',"ts":%.3f,"tag":"%s","score":%d,"lat":%.5f,"lon":%.5f,',
                         '"path":"/srv/data/%08d/part-%03d.json"}'),
                  1.5e9 + stats::runif(n) * 1e8, sample(c("red", "green", "blue", "cyan"), n, TRUE),
                  sample.int(1e5L, n, TRUE), stats::runif(n, -90, 90), stats::runif(n, -180, 180),
                  first_id - 1L + seq_len(n), sample.int(999L, n, TRUE))
  paste0(substr(base, 1L, nchar(base, "bytes") - 1L), more)
}

# Writes batches of records made by `make(n, first_id)` to `path`, each
# prefixed by `between` after the first, until it holds `bytes`; returns the
# number of records.
write_records <- function(path, bytes, make, sep = "\n", open = "", close = "") {
  con <- file(path, "wb")
  on.exit(close(con))
  if (nzchar(open)) writeChar(open, con, eos = NULL)
  batch <- 500000L
  first <- 1L
  while (file.size(path) < bytes) {
    lines <- make(batch, first)
    if (first > 1L) writeChar(sep, con, eos = NULL)
    writeChar(paste(lines, collapse = sep), con, eos = NULL, useBytes = TRUE)
    flush(con)
    first <- first + batch
  }
  writeChar(close, con, eos = NULL)
  first - 1L
}

ndjson <- file.path(dir, "quillet-bench-big.ndjson")
json <- file.path(dir, "quillet-bench-big.json")
slice <- file.path(dir, "quillet-bench-slice.ndjson")
on.exit(unlink(c(ndjson, json, slice, paste0(slice, ".bz2"))), add = TRUE)
records <- write_records(ndjson, target_bytes, function(n, first) gen_wide_records(n, first, first), close = "\n")
cat(sprintf("%s: %.2f GB, %d records of 12 columns\n", basename(ndjson), file.size(ndjson) / 1e9, records))

# Each of these runs in the child, where only base R and the packages exist.
result_size <- function(x) c(result_mb = as.numeric(utils::object.size(x)) / 2^20)
no_result <- function(x) c(result_mb = NA_real_)
rows <- list()
measure <- function(what, impl, f, arg, summarise = result_size) {
  m <- peak_memory(f, arg, summarise)
  rows[[length(rows) + 1L]] <<- data.frame(
    read = what, impl = impl, seconds = round(m$seconds, 3), rss_growth_mb = round(m$rss_mb),
    r_heap_mb = round(m$r_heap_mb), result_mb = round(m$summary[["result_mb"]] %||% NA_real_))
}
`%||%` <- function(a, b) if (is.null(a)) b else a
count_rows <- function(read) {
  force(read)
  function(path) {
    n <- 0
    read(path, function(b) n <<- n + nrow(b))
    n
  }
}

measure("whole file", "quillet read_ndjson", function(p) quillet::read_ndjson(p), ndjson)
if (has_peer("yyjsonr")) measure("whole file", "yyjsonr read_ndjson_file", function(p) yyjsonr::read_ndjson_file(p), ndjson)
measure("handler, batches of 1e5", "quillet read_ndjson", count_rows(function(p, h)
  quillet::read_ndjson(p, handler = h, batch_size = 100000)), ndjson, no_result)
if (has_peer("jsonlite")) measure("handler, batches of 1e5", "jsonlite stream_in", count_rows(function(p, h)
  jsonlite::stream_in(file(p), handler = h, pagesize = 100000, verbose = FALSE)), ndjson, no_result)
measure("first 1000 records", "quillet n_max", function(p) quillet::read_ndjson(p, n_max = 1000), ndjson)
if (has_peer("yyjsonr")) measure("first 1000 records", "yyjsonr nread", function(p)
  yyjsonr::read_ndjson_file(p, nread = 1000), ndjson)
measure("1000 after 1e6", "quillet skip, n_max", function(p)
  quillet::read_ndjson(p, skip = 1e6, n_max = 1000), ndjson)
if (has_peer("yyjsonr")) measure("1000 after 1e6", "yyjsonr nskip, nread", function(p)
  yyjsonr::read_ndjson_file(p, nskip = 1e6, nread = 1000), ndjson)
measure("2 of 12 columns", "quillet columns", function(p) quillet::read_ndjson(p, columns = c("id", "price")), ndjson)

# The first 200 MB, compressed by bzip2(1), read through bzfile().
slice_lines <- readLines(ndjson, n = ceiling(records * min(1, 2e8 / file.size(ndjson))))
writeLines(slice_lines, slice, useBytes = TRUE)
rm(slice_lines)
bz <- paste0(slice, ".bz2")
if (system2("bzip2", c("-kf", shQuote(slice))) == 0) {
  cat(sprintf("%s: %.0f MB, %.0f MB compressed\n", basename(slice), file.size(slice) / 1e6, file.size(bz) / 1e6))
  measure("bzip2 connection, 200 MB", "quillet read_ndjson", function(p) quillet::read_ndjson(bzfile(p)), bz)
  if (has_peer("jsonlite")) measure("bzip2 connection, 200 MB", "jsonlite stream_in", function(p)
    jsonlite::stream_in(bzfile(p), verbose = FALSE), bz)
}
unlink(c(ndjson, slice, bz))

# One document: a small header, the records as one array, and a summary
# after it, so that the summary is found only at the end of the file.
n_json <- write_records(json, target_bytes, function(n, first) gen_wide_records(n, first, first), sep = ",\n",
                        open = '{"meta":{"source":"bench","version":2},"records":[\n',
                        close = '],"summary":{"complete":true,"note":"the last member"}}')
cat(sprintf("%s: %.2f GB, an array of %d records\n", basename(json), file.size(json) / 1e9, n_json))
for (q in c(sprintf("/records/%d", n_json %/% 2L), "/summary")) {
  measure(paste("query", q), "quillet read_json", function(p) quillet::read_json(p[1], query = p[2]), c(json, q))
  if (has_peer("RcppSimdJson")) measure(paste("query", q), "RcppSimdJson fload", function(p)
    RcppSimdJson::fload(p[1], query = p[2]), c(json, q))
}

tab <- do.call(rbind, rows)
cat("\n== big files: one run each in a process of its own ==\n")
print(tab, row.names = FALSE)
whole <- tab[tab$read == "whole file" & tab$impl == "quillet read_ndjson", ]
cat(sprintf("whole read: peak growth %.2f times the result\n", whole$rss_growth_mb / whole$result_mb))
