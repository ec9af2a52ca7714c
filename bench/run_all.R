# Runs every benchmark script in turn, each in its own R process so that one
# script's memory does not affect the next one's peaks; then saves the peer
# rows of all tables in bench/results.csv, with the date and the machine, and
# draws them into bench/speedup.png (bench/plot.R).
# Usage: Rscript bench/run_all.R [data_dir]
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
dir <- if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE))
args <- commandArgs(trailingOnly = TRUE)
rscript <- file.path(R.home("bin"), "Rscript")
scripts <- c("validate.R", "from_json.R", "read_json.R", "query.R", "ndjson.R", "nested.R",
             "lazy_strings.R", "text_tools.R", "to_json.R", "data_frames.R")

# The processor's model and the number of its logical cores, as the kernel
# names them.
machine <- function() {
  info <- if (file.exists("/proc/cpuinfo")) readLines("/proc/cpuinfo") else character(0)
  model <- sub("^[^:]*:\\s*", "", grep("^model name", info, value = TRUE))
  cores <- length(grep("^processor", info))
  if (!length(model)) model <- R.version$platform
  if (!cores) cores <- parallel::detectCores()
  sprintf("%s, %d cores", model[1], cores)
}

collected <- tempfile("results", fileext = ".csv")
Sys.setenv(QUILLET_BENCH_RESULTS = collected)
started <- format(Sys.time(), "%Y-%m-%d")
status <- vapply(scripts, function(s) {
  cat("\n########## ", s, " ##########\n", sep = "")
  system2(rscript, c(shQuote(file.path(dir, s)), shQuote(args)))
}, integer(1))
cat("\n", paste(sprintf("%s: %s", scripts, ifelse(status == 0, "ok", "FAILED")),
                collapse = "\n"), "\n", sep = "")

if (file.exists(collected)) {
  results <- utils::read.csv(collected, check.names = FALSE)
  results$date <- started
  results$machine <- machine()
  out <- file.path(dir, "results.csv")
  utils::write.csv(results, out, row.names = FALSE)
  cat(sprintf("\n%d peer rows saved in %s\n", nrow(results), out))
  status <- c(status, plot = system2(rscript, shQuote(file.path(dir, "plot.R"))))
} else {
  cat("\nno peer rows measured; ", file.path(dir, "results.csv"), " left as it was\n", sep = "")
}
if (any(status != 0)) quit(save = "no", status = 1)
