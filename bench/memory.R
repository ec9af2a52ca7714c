# Memory ceilings of the file routines: write_ndjson() and read_ndjson() on a
# file of 1e7 records, write_json() and read_json() on a JSON file of about
# 2 GB. Each step runs in a child R process of its own, so that its peak is
# not hidden by memory an earlier step left in the allocator. The child
# builds what the step needs (the data frame to write; nothing to read),
# takes that as its baseline, resets the peak (/proc/self/clear_refs), runs
# the step once and reports VmHWM from /proc/self/status.
#
# Reading through the file window and writing through the file sink should
# never hold the whole text, so a step's peak over its baseline should stay
# within the size of the R value (the one written, or the one read) plus a
# margin; a step above that is flagged in the table.
#
# Files go to the temporary directory of the first argument, else to
# tempdir(); the script checks that it has room for them and removes them at
# the end. Linux only (it reads /proc). quillet is loaded from the usual
# library paths, e.g. R_LIBS=/tmp/lib Rscript bench/memory.R [dir]

options(width = 200)
margin_mb <- 256  # allocator slack, buffers, the record threads' batches
ndjson_records <- 1e7
json_bytes <- 2e9

# ---- the child: one step ----------------------------------------------------

status_mb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}

# Flat records of five kinds of column; the strings come from a small pool,
# as the labels of real data do, so that the value stays compact.
gen_frame <- function(n) {
  set.seed(1)
  pool <- sprintf("label %04d of a record field", seq_len(1000))
  data.frame(id = seq_len(n), value = round(runif(n) * 1e4, 2),
             name = pool[sample.int(1000L, n, replace = TRUE)],
             flag = runif(n) < 0.5, count = sample.int(1e6L, n, replace = TRUE))
}

# The number of records whose JSON array is about `bytes` long.
records_for <- function(bytes) {
  sample <- quillet::to_json(gen_frame(1e4))
  ceiling(bytes / (nchar(sample, "bytes") / 1e4))
}

run_step <- function(step, path, out) {
  library(quillet)
  value <- switch(step,
    write_ndjson = gen_frame(ndjson_records),
    write_json = gen_frame(records_for(json_bytes)),
    NULL)
  invisible(gc())
  writeLines("5", "/proc/self/clear_refs")
  baseline <- status_mb("VmRSS")
  t0 <- proc.time()[["elapsed"]]
  result <- switch(step,
    write_ndjson = write_ndjson(value, path),
    read_ndjson = read_ndjson(path),
    write_json = write_json(value, path),
    read_json = read_json(path, simplifyVector = TRUE))
  seconds <- proc.time()[["elapsed"]] - t0
  peak <- status_mb("VmHWM")
  if (is.null(value)) value <- result
  saveRDS(list(baseline_mb = baseline, peak_mb = peak, seconds = seconds,
               value_mb = as.numeric(utils::object.size(value)) / 2^20,
               rows = nrow(value)), out)
}

args <- commandArgs(trailingOnly = TRUE)
if (identical(args[1], "--step")) {
  run_step(args[2], args[3], args[4])
  quit(save = "no")
}

# ---- the parent: the table --------------------------------------------------

if (!file.exists("/proc/self/clear_refs")) {
  message("bench/memory.R needs Linux's /proc/self/clear_refs and VmHWM")
  quit(save = "no", status = 1)
}
if (!requireNamespace("quillet", quietly = TRUE)) {
  message("quillet is not installed; set R_LIBS to the library that has it")
  quit(save = "no", status = 1)
}

main <- function() {
  dir <- if (length(args) >= 1L) args[1] else tempdir()
  dir <- tempfile("quillet-memory-", tmpdir = dir)
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  free_gb <- local({
    df <- system2("df", c("-Pk", shQuote(dir)), stdout = TRUE)
    as.numeric(strsplit(df[length(df)], "[[:space:]]+")[[1]][4]) / 2^20
  })
  cat(sprintf("files in %s (%.0f GB free)\n", dir, free_gb))
  if (free_gb < 4) {
    message("needs about 3 GB of free space for the files; pass another directory")
    quit(save = "no", status = 1)
  }

  script <- grep("^--file=", commandArgs(FALSE), value = TRUE)
  script <- gsub("~+~", " ", sub("^--file=", "", script[1]), fixed = TRUE)

  child <- function(step, path) {
    out <- tempfile("step", fileext = ".rds")
    on.exit(unlink(out))
    rc <- system2(file.path(R.home("bin"), "Rscript"),
                  c("--vanilla", shQuote(script), "--step", step, shQuote(path), shQuote(out)),
                  env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
    if (rc != 0 || !file.exists(out)) stop("step ", step, " failed")
    readRDS(out)
  }

  steps <- list(c("write_ndjson", "records.ndjson"), c("read_ndjson", "records.ndjson"),
                c("write_json", "records.json"), c("read_json", "records.json"))
  rows <- lapply(steps, function(s) {
    path <- file.path(dir, s[2])
    r <- child(s[1], path)
    growth <- r$peak_mb - r$baseline_mb
    data.frame(step = s[1], records = r$rows, file_mb = round(file.size(path) / 2^20),
               value_mb = round(r$value_mb), baseline_mb = round(r$baseline_mb),
               peak_mb = round(r$peak_mb), growth_mb = round(growth),
               seconds = round(r$seconds, 1),
               within = if (growth <= r$value_mb + margin_mb) "yes" else "NO")
  })
  table <- do.call(rbind, rows)
  cat(sprintf("\npeak RSS (VmHWM) per step, each in a fresh R process; growth = peak - baseline;\n%s\n\n",
              sprintf("within: growth <= value_mb + %d MiB (value_mb: object.size of the value written or read)",
                      margin_mb)))
  print(table, row.names = FALSE)
  for (i in which(table$within == "NO")) {
    cat(sprintf(paste("\n%s: peak grew by %d MiB, more than the value (%d MiB) plus %d MiB;",
                      "the file is %d MiB (the growth is %.1f times the file)\n"),
                table$step[i], table$growth_mb[i], table$value_mb[i], margin_mb, table$file_mb[i],
                table$growth_mb[i] / table$file_mb[i]))
  }
}

main()
