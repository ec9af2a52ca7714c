# Reads every JSON, GeoJSON and NDJSON file that the installed R packages
# ship with quillet and with jsonlite, as lists and simplified, and counts
# the files whose results are identical; for the others it prints the first
# difference, so that each can be checked against the differences the
# guide for jsonlite users documents. Not part of the test suite: what it
# finds depends on the packages installed.
#   Rscript tools/jsonlite_compare/run.R [library ...]
libraries <- commandArgs(TRUE)
if (!length(libraries)) libraries <- .libPaths()
suppressPackageStartupMessages({
  library(quillet)
  library(jsonlite)
})

files <- unlist(lapply(libraries, list.files, recursive = TRUE, full.names = TRUE,
                       pattern = "\\.(json|geojson|ndjson|jsonl)$"))
files <- files[!grepl("/quillet/", files, fixed = TRUE) & file.size(files) < 5e7]

# The value `read()` gives, or its error's message as a character string of
# class "failed".
outcome <- function(read) {
  tryCatch(read(), error = function(e) structure(conditionMessage(e), class = "failed"))
}

compare <- function(path) {
  records <- grepl("\\.(ndjson|jsonl)$", path)
  ours <- if (records) {
    list(lists = outcome(function() read_ndjson(path, simplifyVector = FALSE)),
         simplified = outcome(function() read_ndjson(path)))
  } else {
    list(lists = outcome(function() read_json(path)),
         simplified = outcome(function() read_json(path, simplifyVector = TRUE)))
  }
  theirs <- if (records) {
    list(lists = outcome(function() lapply(readLines(path, warn = FALSE)[nzchar(readLines(path, warn = FALSE))],
                                            parse_json)),
         simplified = outcome(function() stream_in(file(path), verbose = FALSE)))
  } else {
    list(lists = outcome(function() read_json(path)),
         simplified = outcome(function() fromJSON(path)))
  }
  if (records) {
    # jsonlite's lists of records are unnamed; ours too. Its stream_in()
    # gives a data frame whatever the records hold.
    if (!inherits(ours$lists, "failed")) ours$lists <- unname(ours$lists)
  }
  vapply(c("lists", "simplified"), function(k) {
    same <- identical(ours[[k]], theirs[[k]])
    if (same) return("same")
    if (inherits(theirs[[k]], "failed") && inherits(ours[[k]], "failed")) return("both fail")
    if (inherits(theirs[[k]], "failed")) return("jsonlite fails")
    if (inherits(ours[[k]], "failed")) return(paste("quillet fails:", ours[[k]]))
    difference <- all.equal(ours[[k]], theirs[[k]], check.attributes = TRUE)
    paste(if (isTRUE(difference)) "equal but not identical" else difference[1])
  }, "")
}

results <- lapply(files, compare)
verdicts <- do.call(rbind, results)
for (k in c("lists", "simplified")) {
  cat(sprintf("%s: %d of %d files identical to jsonlite's\n", k, sum(verdicts[, k] == "same"), length(files)))
}
cat("\n")
for (i in which(verdicts[, "lists"] != "same" | verdicts[, "simplified"] != "same")) {
  cat(files[i], "\n")
  for (k in c("lists", "simplified")) if (verdicts[i, k] != "same") cat("  ", k, ": ", verdicts[i, k], "\n", sep = "")
}
