# Runs every benchmark script in turn, each in its own R process so that one
# script's memory does not affect the next one's peaks.
# Usage: Rscript bench/run_all.R [data_dir]
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
dir <- if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE))
args <- commandArgs(trailingOnly = TRUE)
rscript <- file.path(R.home("bin"), "Rscript")
scripts <- c("validate.R", "from_json.R", "read_json.R", "ndjson.R",
             "lazy_strings.R", "text_tools.R", "to_json.R", "data_frames.R")
status <- vapply(scripts, function(s) {
  cat("\n########## ", s, " ##########\n", sep = "")
  system2(rscript, c(shQuote(file.path(dir, s)), shQuote(args)))
}, integer(1))
cat("\n", paste(sprintf("%s: %s", scripts, ifelse(status == 0, "ok", "FAILED")),
                collapse = "\n"), "\n", sep = "")
if (any(status != 0)) quit(save = "no", status = 1)
