# 100000 flat records as NDJSON: read_ndjson() on the file and from_ndjson()
# on the lines in memory, against jsonlite::stream_in() and
# yyjsonr::read_ndjson_file(); readLines() alone shows how much of the time
# goes to reading the lines. Usage: Rscript bench/ndjson.R
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
source(file.path(if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE)), "common.R"))

bench_header("ndjson")
path <- file.path(tempdir(), "quillet-bench-records.ndjson")
lines <- gen_records(100000L)
Encoding(lines) <- "UTF-8"
writeLines(lines, path, useBytes = TRUE)
w <- list(name = "ndjson 100000 records", path = path, lines = lines,
          bytes = file.size(path))
impls <- list(
  `quillet read_ndjson` = impl_quillet(function(w) quillet::read_ndjson(w$path)),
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
tab <- run_table("ndjson: records to a data frame", list(w), impls,
                 check = lines_check)
t_read <- tab$median_ms[tab$impl == "quillet read_ndjson"]
t_lines <- tab$median_ms[tab$impl == "readLines only"]
if (length(t_read) && !is.na(t_read)) {
  cat(sprintf("readLines alone is %.0f%% of read_ndjson's time\n",
              100 * t_lines / t_read))
}
unlink(path)
