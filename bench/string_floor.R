# The nested events (bench/events.R) against R's floor: the time of a read
# outside R's collector (elapsed time less the collector's) beside
# that of unserialize() of quillet's result, which makes the same strings
# and vectors and nothing else, and beside the peers' reads of the text.
# Every call is timed in an R process of its own, in rounds that rotate the
# calls: "fresh" as the first read of a session, "warm" beside the results
# of quillet, yyjsonr and RcppSimdJson, whose heap makes R collect seldom
# and whose strings R already holds. Medians of the rounds are printed.
# Usage: Rscript bench/string_floor.R [--events=N] [--rounds=N]
args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  value <- sub(paste0("^--", name, "="), "", grep(paste0("^--", name, "="), args, value = TRUE)[1])
  if (is.na(value)) default else as.integer(value)
}

if (identical(args[1], "--child")) {
  job <- readRDS(args[2])
  suppressMessages(for (p in c("quillet", "yyjsonr", "RcppSimdJson")) requireNamespace(p))
  txt <- readRDS(job$text)
  calls <- list(
    from_json = function() quillet::from_json(txt),
    read_json = function() quillet::read_json(job$path, simplifyVector = TRUE),
    yyjsonr = function() yyjsonr::read_json_str(txt),
    RcppSimdJson = function() RcppSimdJson::fparse(txt),
    floor = local({
      serialized <- readRDS(job$serialized)
      function() unserialize(serialized)
    }))
  beside <- if (job$warm) list(quillet::from_json(txt), yyjsonr::read_json_str(txt), RcppSimdJson::fparse(txt))
  invisible(gc())
  # The collector's elapsed time: its first element, CPU time, counts every
  # thread's, parser threads' too.
  gc0 <- gc.time()[3]
  t0 <- proc.time()[[3]]
  result <- calls[[job$call]]()
  t1 <- proc.time()[[3]]
  saveRDS(c(total = t1 - t0, outside = t1 - t0 - (gc.time()[3] - gc0)), args[3])
  quit(save = "no")
}

bench_dir <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  if (is.na(f)) "bench" else dirname(gsub("~+~", " ", f, fixed = TRUE))
})
source(file.path(bench_dir, "events.R"))
n_events <- option("events", 100000L)
rounds <- option("rounds", 5L)

events <- gen_events(n_events)
Encoding(events) <- "UTF-8"
txt <- paste0("[", paste(events, collapse = ",\n"), "]")
job <- list(text = tempfile(fileext = ".rds"), path = tempfile(fileext = ".json"),
            serialized = tempfile(fileext = ".rds"))
saveRDS(txt, job$text, compress = FALSE)
writeChar(txt, job$path, eos = NULL, useBytes = TRUE)
saveRDS(serialize(quillet::from_json(txt), NULL), job$serialized, compress = FALSE)
rm(events, txt)
on.exit(unlink(unlist(job)))

calls <- c("from_json", "read_json", "floor", "yyjsonr", "RcppSimdJson")
times <- NULL
for (round in seq_len(rounds)) {
  for (warm in c(FALSE, TRUE)) {
    for (call in calls[(seq_along(calls) + round - 2L) %% length(calls) + 1L]) {
      io <- c(tempfile(fileext = ".rds"), tempfile(fileext = ".rds"))
      saveRDS(c(job, call = call, warm = warm), io[1])
      system2(file.path(R.home("bin"), "Rscript"),
              c(shQuote(file.path(bench_dir, "string_floor.R")), "--child", shQuote(io)))
      t <- readRDS(io[2])
      unlink(io)
      times <- rbind(times, data.frame(call = call, session = if (warm) "warm" else "fresh",
                                       total = t[["total"]], outside = t[["outside"]]))
    }
  }
}
medians <- aggregate(cbind(total, outside) ~ call + session, times, stats::median)
floor_of <- with(medians[medians$call == "floor", ], stats::setNames(outside, session))
medians$outside_vs_floor <- round(medians$outside / floor_of[medians$session], 2)
cat(sprintf("%d events, %d rounds; seconds (medians), outside = time outside R's collector\n", n_events, rounds))
print(medians[order(medians$session, medians$total), ], row.names = FALSE)
