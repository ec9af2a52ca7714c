# Data frames and record batches: to_json() of a 1e5 x 5 data frame (int,
# double, string, logical, string with NAs) in each layout against
# jsonlite::toJSON() and yyjsonr::write_json_str(); write_ndjson() of the
# same frame and of 1e6 rows to a file against jsonlite::stream_out() and
# yyjsonr::write_ndjson_file(); then the peak memory of write_ndjson() of
# 1e7 rows, next to the size of the data frame. MB/s counts quillet's output.
# Usage: Rscript bench/data_frames.R
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
source(file.path(if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE)), "common.R"))

bench_header("data frames")

gen_frame <- function(n, seed = 4L) {
  set.seed(seed)
  data.frame(id = seq_len(n), price = round(stats::rlnorm(n, 3, 1), 2),
             name = sprintf("item-%d", sample.int(1e6, n, replace = TRUE)),
             active = stats::runif(n) < 0.5,
             note = ifelse(stats::runif(n) < 0.2, NA, sample(c("red", "green", "blue"), n, TRUE)))
}

frame <- gen_frame(1e5)
layout_workload <- function(layout) {
  text <- if (has_quillet) quillet::to_json(frame, dataframe = layout) else ""
  list(name = sprintf("1e5 x 5, %s", layout), layout = layout, df = frame, raw = charToRaw(text),
       bytes = if (has_quillet) nchar(text, "bytes") else NA)
}
# "R string floor" makes nothing but the R string of quillet's text from its
# bytes: every writer that returns a string pays at least that.
impls <- list(
  quillet = impl_quillet(function(w) quillet::to_json(w$df, dataframe = w$layout)),
  `R string floor` = impl_quillet(function(w) rawToChar(w$raw)),
  jsonlite = impl_peer("jsonlite", function(w) jsonlite::toJSON(w$df, dataframe = w$layout)),
  # yyjsonr knows the rows and columns layouts only; it writes columns for
  # "values", so it is left out of that row.
  yyjsonr = impl_peer("yyjsonr", function(w) {
    if (w$layout == "values") stop("no values layout")
    yyjsonr::write_json_str(w$df, opts = list(dataframe = w$layout, digits = 4))
  })
)
agree_json <- function(q, p) {
  q <- as.character(q)
  p <- as.character(p)
  if (identical(q, p)) return("identical")
  read <- function(t) quillet::from_json(t)
  same <- tryCatch(isTRUE(all.equal(read(q), read(p), check.attributes = FALSE)), error = function(e) FALSE)
  if (same) "same values" else agree_text(q, p)
}
run_table("to_json: a data frame in each layout", lapply(c("rows", "columns", "values"), layout_workload),
          impls, check = agree_json)

big <- gen_frame(1e6)
path <- file.path(tempdir(), "quillet-bench.ndjson")
file_workload_of <- function(name, df) {
  bytes <- if (has_quillet) { quillet::write_ndjson(df, path); file.size(path) } else NA
  list(name = name, df = df, bytes = bytes, path = path)
}
file_impls <- list(
  quillet = impl_quillet(function(w) quillet::write_ndjson(w$df, w$path, progress = FALSE)),
  jsonlite = impl_peer("jsonlite", function(w) {
    con <- file(w$path, "w")
    on.exit(close(con))
    jsonlite::stream_out(w$df, con, verbose = FALSE)
  }),
  yyjsonr = impl_peer("yyjsonr", function(w) yyjsonr::write_ndjson_file(w$df, w$path))
)
# Each writes the same file, so the check reads back what the last one wrote.
same_file <- function(q, p) "-"
run_table("write_ndjson: records to a file",
          list(file_workload_of("1e5 rows", frame), file_workload_of("1e6 rows", big)),
          file_impls, check = same_file, memory = FALSE)
unlink(path)

if (has_quillet) {
  huge <- gen_frame(1e7)
  size_mb <- as.numeric(utils::object.size(huge)) / 2^20
  mem <- memory_of(function() quillet::write_ndjson(huge, path, progress = FALSE))
  cat(sprintf("\n== write_ndjson of 1e7 rows (a %.0f MiB data frame): %.0f MB in %.1f s ==\n",
              size_mb, file.size(path) / 1e6, mem$seconds))
  cat(sprintf("peak growth while writing: %.1f MiB native, %.1f MiB R heap\n", mem$rss_mb, mem$r_heap_mb))
  unlink(path)
}
