# Whole reads of flat NDJSON (twelve columns, with nulls and keys missing
# from some records) at several sizes: read_ndjson() whole and with two of
# the twelve columns, against yyjsonr::read_ndjson_file() and R's floor, the
# unserialize() of the same result from an uncompressed file. With --arrays,
# the same records as one JSON array instead: read_json(simplifyVector =
# TRUE) against yyjsonr::read_json_file(). With --events, nested records
# instead (bench/events.R: data frame columns two levels deep, list columns
# of records and of strings), as NDJSON. Optionally the
# quillet installed in a second library (an older build) is measured too, as
# "quillet before". Each read runs in an R process of its own, in rounds
# whose order rotates, and reports the median seconds and the median growth
# of the process's peak memory (VmHWM after resetting it, Linux only).
# Usage: Rscript bench/whole_reads.R [--sizes=3e8,1e9,2e9] [--rounds=3]
#        [--before=LIB] [--dir=DIR] [--arrays | --events] [--leave-out=yyjsonr,...]
# --leave-out drops the reads named (as in the table), for sizes at which
# one would need more memory than the machine has (yyjsonr's read of a 2 GB
# array takes about 8 GB).
# quillet is loaded from R_LIBS (or the default libraries). The files go to
# DIR (default tempdir()), are made one size at a time and removed after.
args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^--", name, "="), "", hit[1]) else default
}

if (identical(args[1], "--child")) {
  # One read: args are the library ("" for the defaults), the kind of read
  # and the path; prints seconds, peak growth (MB) and result size (MB).
  lib <- args[2]
  kind <- args[3]
  path <- args[4]
  status_kb <- function(field) {
    line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
    as.numeric(gsub("[^0-9]", "", line))
  }
  two_columns <- strsplit(Sys.getenv("QUILLET_BENCH_COLUMNS", "id,price"), ",")[[1]]
  read <- switch(kind,
    quillet = function(p) quillet::read_ndjson(p, progress = FALSE),
    quillet_columns = function(p) quillet::read_ndjson(p, columns = two_columns, progress = FALSE),
    yyjsonr = function(p) yyjsonr::read_ndjson_file(p),
    quillet_array = function(p) quillet::read_json(p, simplifyVector = TRUE),
    yyjsonr_array = function(p) yyjsonr::read_json_file(p),
    unserialize = function(p) unserialize(readBin(p, "raw", file.size(p))))
  if (startsWith(kind, "quillet")) loadNamespace("quillet", lib.loc = if (nzchar(lib)) lib)
  if (startsWith(kind, "yyjsonr")) loadNamespace("yyjsonr")
  invisible(gc())
  cat("5", file = "/proc/self/clear_refs")
  rss0 <- status_kb("VmRSS")
  t0 <- proc.time()[["elapsed"]]
  x <- read(path)
  seconds <- proc.time()[["elapsed"]] - t0
  grown <- (status_kb("VmHWM") - rss0) / 1024
  cat(seconds, grown, as.numeric(utils::object.size(x)) / 2^20, "\n")
  if (kind == "quillet" && nzchar(opt("save", ""))) saveRDS(x, opt("save", ""), compress = FALSE)
  quit(save = "no")
}

sizes <- as.numeric(strsplit(opt("sizes", "3e8,1e9,2e9"), ",")[[1]])
rounds <- as.integer(opt("rounds", "3"))
before <- opt("before", "")
dir <- opt("dir", tempdir())
arrays <- "--arrays" %in% args
events <- "--events" %in% args
leave_out <- strsplit(opt("leave-out", ""), ",")[[1]]
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
if (events) {
  source(file.path(dirname(script), "events.R"))
  Sys.setenv(QUILLET_BENCH_COLUMNS = "id,type")
}

# n records of twelve columns: integers, doubles, strings (some with
# escapes), logicals, nulls, and a tag that one record in ten lacks.
gen_lines <- function(n, first) {
  set.seed(first)
  id <- first - 1L + seq_len(n)
  maybe_null <- function(x, p) ifelse(stats::runif(n) < p, "null", x)
  tag <- ifelse(stats::runif(n) < 0.1, "",
                sprintf('"tag":"%s",', sample(c("red", "green", "blue", "cyan"), n, TRUE)))
  sprintf(paste0('{"id":%d,"count":%s,"price":%s,"name":%s,"active":%s,"note":null,',
                 '"ts":%.3f,%s"score":%d,"lat":%.5f,"lon":%.5f,"path":"/srv/data/%08d/part-%03d.json"}'),
          id, maybe_null(as.character(sample.int(1000L, n, TRUE)), 0.05),
          maybe_null(sprintf("%.4f", stats::rlnorm(n, 3, 1)), 0.05),
          maybe_null(sprintf('"%s-%d"', sample(c("alpha", "beta", "gamma", "epsilon \\\"q\\\"", "\\u00e9t\\u00e9"),
                                               n, TRUE), id), 0.05),
          maybe_null(ifelse(stats::runif(n) < 0.5, "true", "false"), 0.05),
          1.5e9 + stats::runif(n) * 1e8, tag, sample.int(1e5L, n, TRUE),
          stats::runif(n, -90, 90), stats::runif(n, -180, 180), id, sample.int(999L, n, TRUE))
}

# Writes records to `path` until it holds `bytes`, one a line, or as one
# array; returns their number.
write_file <- function(path, bytes, array = FALSE) {
  con <- file(path, "wb")
  on.exit(close(con))
  if (array) writeChar("[\n", con, eos = NULL)
  first <- 1L
  written <- 0
  while (written < bytes) {
    sep <- if (array) ",\n" else "\n"
    made <- if (events) gen_events(500000L, seed = first) else gen_lines(500000L, first)
    lines <- paste0(if (array && first > 1L) sep, paste(made, collapse = sep),
                    if (!array) "\n")
    writeChar(lines, con, eos = NULL, useBytes = TRUE)
    written <- written + nchar(lines, "bytes")
    first <- first + 500000L
  }
  if (array) writeChar("\n]\n", con, eos = NULL)
  first - 1L
}

child <- function(lib, kind, path, save = "") {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(shQuote(script), "--child", shQuote(lib), kind, shQuote(path),
                   if (nzchar(save)) paste0("--save=", save)), stdout = TRUE)
  as.numeric(strsplit(trimws(out[length(out)]), " ")[[1]])
}

rows <- list()
for (size in sizes) {
  path <- file.path(dir, sprintf("quillet-whole-%g.%s", size, if (arrays) "json" else "ndjson"))
  rds <- file.path(dir, sprintf("quillet-whole-%g.rds", size))
  on.exit(unlink(c(path, rds)), add = TRUE)
  n <- write_file(path, size, arrays)
  if (arrays) {
    cat(sprintf("%.2f GB, an array of %d records\n", file.size(path) / 1e9, n))
    reads <- list(c("", "quillet_array", path), c("", "yyjsonr_array", path))
    if (nzchar(before)) reads <- c(reads, list(c(before, "quillet_array", path)))
    names(reads) <- c("quillet", "yyjsonr", if (nzchar(before)) "quillet before")
  } else {
    # The floor's file: the result as serialize() writes it, uncompressed.
    child("", "quillet", path, save = rds)
    cat(sprintf("%.2f GB, %d records; serialized result %.2f GB\n", file.size(path) / 1e9, n,
                file.size(rds) / 1e9))
    reads <- list(c("", "quillet", path), c("", "quillet_columns", path), c("", "yyjsonr", path),
                  c("", "unserialize", rds))
    if (nzchar(before)) reads <- c(reads, list(c(before, "quillet", path), c(before, "quillet_columns", path)))
    two <- if (events) "columns 2/8" else "columns 2/12"
    names(reads) <- c("quillet", paste("quillet", two), "yyjsonr", "unserialize",
                      if (nzchar(before)) c("quillet before", paste("quillet before", two)))
  }
  reads <- reads[setdiff(names(reads), leave_out)]
  got <- lapply(reads, function(r) NULL)
  for (round in seq_len(rounds)) {
    order <- (seq_along(reads) + round - 2L) %% length(reads) + 1L
    for (k in order) got[[k]] <- rbind(got[[k]], do.call(child, as.list(reads[[k]])))
  }
  for (k in names(reads)) {
    m <- got[[k]]
    rows[[length(rows) + 1L]] <- data.frame(size_gb = round(file.size(path) / 1e9, 2), read = k,
      seconds = round(stats::median(m[, 1]), 2), min_s = round(min(m[, 1]), 2),
      peak_growth_mb = round(stats::median(m[, 2])), result_mb = round(m[1, 3]))
  }
  unlink(c(path, rds))
  tab <- do.call(rbind, rows)
  print(tab, row.names = FALSE)
}
tab <- do.call(rbind, rows)
for (s in unique(tab$size_gb)) {
  t <- tab[tab$size_gb == s, ]
  y <- t[t$read == "yyjsonr", ]
  if (!nrow(y)) next
  for (k in setdiff(t$read, "yyjsonr")) {
    q <- t[t$read == k, ]
    cat(sprintf("%.2f GB %-28s %.2fx yyjsonr's speed, peak growth %.2fx yyjsonr's\n", s, k,
                y$seconds / q$seconds, q$peak_growth_mb / y$peak_growth_mb))
  }
}
