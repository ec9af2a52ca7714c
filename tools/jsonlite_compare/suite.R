# Runs jsonlite's own test suite against quillet: each test block of the
# test files of jsonlite's source package, with fromJSON(), toJSON() and the
# other functions its tests call bound to quillet's. Prints, block by block,
# whether it passes, and the counts; the blocks that fail should each follow
# a difference the guide for jsonlite users documents, or a function quillet
# does not offer. Not part of the test suite.
#   Rscript tools/jsonlite_compare/suite.R path/to/jsonlite/tests/testthat
args <- commandArgs(TRUE)
if (length(args) != 1L) stop("usage: suite.R <jsonlite's tests/testthat directory>")
suppressPackageStartupMessages({
  library(testthat)
  library(quillet)
})

# jsonlite's names, bound to quillet's functions where quillet has one.
bindings <- function() {
  env <- new.env(parent = globalenv())
  has <- function(name) exists(name, envir = asNamespace("quillet"), inherits = FALSE)
  env$fromJSON <- function(txt, simplifyVector = TRUE, ...) {
    # jsonlite takes a file name or a URL in place of text.
    if (is.character(txt) && length(txt) == 1L && !grepl("^\\s*[\\[{\"0-9tfn-]", txt) && file.exists(txt)) {
      return(quillet::read_json(txt, simplifyVector = simplifyVector, ...))
    }
    quillet::from_json(paste(txt, collapse = "\n"), simplifyVector = simplifyVector, ...)
  }
  env$parse_json <- function(json, simplifyVector = FALSE, ...) quillet::from_json(json, simplifyVector = simplifyVector, ...)
  env$toJSON <- function(x, ...) quillet::to_json(x, ...)
  env$validate <- function(txt) quillet::validate_json(txt)
  env$minify <- function(txt) quillet::minify_json(txt)
  env$prettify <- function(txt, indent = 4) quillet::prettify_json(txt, indent = indent)
  for (name in c("unbox", "flatten")) if (has(name)) assign(name, get(name, asNamespace("quillet")), env)
  env$stream_in <- function(con, ...) quillet::read_ndjson(con, ...)
  env$stream_out <- function(x, con, ...) quillet::write_ndjson(x, con, ...)
  env
}

files <- list.files(args[1], pattern = "^test.*\\.R$", full.names = TRUE)
verdicts <- character(0)
reasons <- character(0)
for (file in files) {
  reporter <- ListReporter$new()
  with_reporter(reporter, {
    # jsonlite's tests are written for testthat's second edition.
    local_edition(2)
    env <- bindings()
    for (helper in list.files(args[1], pattern = "^helper", full.names = TRUE)) sys.source(helper, env)
    tryCatch(sys.source(file, env), error = function(e) NULL)
  })
  for (result in reporter$get_results()) {
    failed <- any(vapply(result$results, function(r) !inherits(r, c("expectation_success", "expectation_skip")),
                         logical(1)))
    name <- paste0(basename(file), ": ", result$test)
    verdicts[name] <- if (failed) "fails" else "passes"
    if (failed) {
      first <- Filter(function(r) !inherits(r, c("expectation_success", "expectation_skip")), result$results)[[1]]
      reasons[name] <- gsub("\\s+", " ", substr(conditionMessage(first), 1, 160))
    }
  }
}
for (name in names(verdicts)) {
  cat(sprintf("%-6s %s\n", verdicts[[name]], name))
  if (!is.na(reasons[name])) cat("         ", reasons[[name]], "\n")
}
cat(sprintf("\n%d of %d blocks pass\n", sum(verdicts == "passes"), length(verdicts)))
