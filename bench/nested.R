# Nested records into data frames with data frame and list columns: 1e5
# generated events shaped like GitHub's (objects inside objects, an array of
# commits that hold an object each, an array of labels) and twitter.json.
# from_json() on the text, read_json(simplifyVector = TRUE) on a file and
# read_ndjson() on one event per line, against jsonlite, yyjsonr and
# RcppSimdJson at their defaults; and from_json() and read_ndjson() with
# flatten = TRUE against jsonlite's fromJSON(flatten = TRUE) and
# stream_in() followed by jsonlite::flatten(), the only peer that flattens.
# Every run is timed in an R session of its own, as the first read of a
# user's session: R's collector keeps the thresholds a heap grew to, so
# runs in one process, even from a collected heap, inherit how seldom the
# collector ran after the largest run before them (jsonlite's, here). The
# text table is timed once more in this process beside the warm-up results
# of all four, R's collector then running far less often (see run_table).
# jsonlite takes close to a minute a call on the events, so its calls are
# timed once after their warm-up (the others at least five times), and no
# peak memory is taken, which would cost one more call per row.
# --events=N generates N events instead.
# Usage: Rscript bench/nested.R [data_dir] [--events=N]
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
source(file.path(if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE)), "common.R"))

# One timed run for jsonlite on the events, which takes most of a minute;
# at least five, and three seconds of them, for the rest.
formals(time_side_by_side)[c("min_time", "min_runs", "once_above")] <- list(3, 5L, 20)
n_events <- as.integer(as.numeric(sub("^--events=", "", grep("^--events=", bench_args, value = TRUE)[1])))
if (is.na(n_events)) n_events <- 100000L

bench_header("nested records")

source(file.path(bench_dir, "events.R"))

events <- gen_events(n_events)
Encoding(events) <- "UTF-8"
as_array <- text_workload(sprintf("%d events", n_events), paste0("[", paste(events, collapse = ",\n"), "]"))
as_array$path <- tempfile("quillet-bench-events-", fileext = ".json")
writeChar(as_array$text, as_array$path, eos = NULL, useBytes = TRUE)
as_lines <- list(name = sprintf("%d events, ndjson", n_events),
                 path = tempfile("quillet-bench-events-", fileext = ".ndjson"))
writeLines(events, as_lines$path, useBytes = TRUE)
as_lines$bytes <- file.size(as_lines$path)
rm(events)
texts <- list(as_array, file_workload(bench_files()[1]))  # twitter.json or its stand-in

# jsonlite::flatten() puts the columns it makes after the other columns,
# where quillet's stay in the place of their object, down to the data frames
# in list columns. The peer's result is compared with its columns put in
# quillet's order, and a verdict of equal says when that was needed.
in_order_of <- function(p, q) {
  if (!is.list(p) || !is.list(q) || length(p) != length(q)) return(p)
  if (!is.null(names(p))) {
    if (!setequal(names(p), names(q))) return(p)
    p <- p[names(q)]
  }
  p[] <- Map(in_order_of, p, unname(q))
  p
}

# all.equal() takes many minutes to list, one by one, the differences of
# 100000 nested data frames, so the first 100 rows are compared first and
# the whole results only when those agree.
agree_nested <- function(q, p) {
  ordered <- in_order_of(p, q)
  first <- function(x) if (is.data.frame(x) && nrow(x) > 100L) x[1:100, , drop = FALSE] else x
  verdict <- agree_values(first(q), first(ordered))
  if (!verdict %in% c("identical", "equal")) {
    label <- if (identical(shape(q), shape(p))) paste("same shape,", shape(p))
             else paste("differs:", shape(q), "vs", shape(p))
    return(structure(label, note = attr(verdict, "note")))
  }
  verdict <- agree_values(q, ordered)
  if (verdict %in% c("identical", "equal") && !identical(ordered, p)) "equal, columns in another order" else verdict
}

text_impls <- list(
  quillet = impl_quillet(function(w) quillet::from_json(w$text)),
  jsonlite = impl_peer("jsonlite", function(w) jsonlite::fromJSON(w$text)),
  yyjsonr = impl_peer("yyjsonr", function(w) yyjsonr::read_json_str(w$text)),
  RcppSimdJson = impl_peer("RcppSimdJson", function(w) RcppSimdJson::fparse(w$text))
)
run_table("nested: JSON text to data frames", texts, text_impls, check = agree_nested,
          memory = FALSE, fresh_session = TRUE)
run_table("nested: JSON text to data frames, beside every result", texts, text_impls,
          check = agree_nested, memory = FALSE)
run_table("nested: JSON text, flatten = TRUE", texts, list(
  `quillet flatten` = impl_quillet(function(w) quillet::from_json(w$text, flatten = TRUE)),
  `jsonlite flatten` = impl_peer("jsonlite", function(w) jsonlite::fromJSON(w$text, flatten = TRUE))
), check = agree_nested, memory = FALSE, fresh_session = TRUE)
run_table("nested: a JSON file to data frames", list(as_array), list(
  `quillet read_json` = impl_quillet(function(w) quillet::read_json(w$path, simplifyVector = TRUE)),
  `jsonlite read_json` = impl_peer("jsonlite", function(w) jsonlite::read_json(w$path, simplifyVector = TRUE)),
  `yyjsonr read_json_file` = impl_peer("yyjsonr", function(w) yyjsonr::read_json_file(w$path)),
  `RcppSimdJson fload` = impl_peer("RcppSimdJson", function(w) RcppSimdJson::fload(w$path))
), check = agree_nested, memory = FALSE, fresh_session = TRUE)
run_table("nested: NDJSON file to a data frame", list(as_lines), list(
  `quillet read_ndjson` = impl_quillet(function(w) quillet::read_ndjson(w$path)),
  `jsonlite stream_in` = impl_peer("jsonlite", function(w) jsonlite::stream_in(file(w$path), verbose = FALSE)),
  `yyjsonr read_ndjson_file` = impl_peer("yyjsonr", function(w) yyjsonr::read_ndjson_file(w$path))
), check = agree_nested, memory = FALSE, fresh_session = TRUE)
run_table("nested: NDJSON file, flatten = TRUE", list(as_lines), list(
  `quillet read_ndjson flatten` = impl_quillet(function(w) quillet::read_ndjson(w$path, flatten = TRUE)),
  `jsonlite stream_in + flatten` = impl_peer("jsonlite", function(w)
    jsonlite::flatten(jsonlite::stream_in(file(w$path), verbose = FALSE)))
), check = agree_nested, memory = FALSE, fresh_session = TRUE)
unlink(c(as_array$path, as_lines$path))
