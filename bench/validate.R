# validate_json() against the peers' validators on the three test files.
# Usage: Rscript bench/validate.R [data_dir]
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
source(file.path(if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE)), "common.R"))

bench_header("validate")
workloads <- lapply(bench_files(), file_workload)
impls <- list(
  quillet = impl_quillet(function(w) quillet::validate_json(w$text)),
  jsonlite = impl_peer("jsonlite", function(w) jsonlite::validate(w$text)),
  yyjsonr = impl_peer("yyjsonr", function(w) yyjsonr::validate_json_str(w$text),
                      needs = "validate_json_str"),
  RcppSimdJson = impl_peer("RcppSimdJson", function(w) RcppSimdJson::is_valid_json(w$text),
                           needs = "is_valid_json")
)
# jsonlite marks its answer with attributes; only the TRUE/FALSE matters here.
both_true <- function(q, p) {
  if (isTRUE(as.vector(q)) && isTRUE(as.vector(p))) "both TRUE" else
    sprintf("DISAGREE: quillet %s, peer %s", format(q), format(as.vector(p)))
}
run_table("validate: is the text one JSON document", workloads, impls,
          check = both_true)
