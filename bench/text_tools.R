# minify_json() and prettify_json() against jsonlite::minify() and
# jsonlite::prettify() on the three test files (indent 4 for both), and
# minify_json() against RcppSimdJson::fminify(), which does not validate.
# Usage: Rscript bench/text_tools.R [data_dir]
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
source(file.path(if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE)), "common.R"))

bench_header("text tools")
workloads <- lapply(bench_files(), file_workload)
run_table("minify", workloads, check = agree_text, impls = list(
  quillet = impl_quillet(function(w) quillet::minify_json(w$text)),
  jsonlite = impl_peer("jsonlite", function(w) jsonlite::minify(w$text)),
  RcppSimdJson = impl_peer("RcppSimdJson", function(w) RcppSimdJson::fminify(w$text),
                           needs = "fminify")))
run_table("prettify (indent 4)", workloads, check = agree_text, impls = list(
  quillet = impl_quillet(function(w) quillet::prettify_json(w$text, indent = 4)),
  jsonlite = impl_peer("jsonlite", function(w) jsonlite::prettify(w$text, indent = 4))))
