# from_json() against the peers' string parsers, all at their defaults, on the
# three test files and three generated workloads: 100000 flat records (a data
# frame), a 1000 x 1000 matrix of doubles, and one object of 10^6 keys that
# differ only in the middle ("prefix__0000001__suffix", ...), which a key hash
# that misses the middle bytes would make quadratic: its MB/s should stay
# near that of the other workloads. Peak memory is reported too.
# Usage: Rscript bench/from_json.R [data_dir]
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
source(file.path(if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE)), "common.R"))

bench_header("from_json")
workloads <- c(
  lapply(bench_files(), file_workload),
  list(text_workload("records 100000 (data frame)",
                     paste0("[", paste(gen_records(100000L), collapse = ",\n"), "]")),
       text_workload("matrix 1000x1000 doubles", gen_matrix(1000L, 1000L)),
       text_workload("object of 10^6 keys differing in the middle", gen_middle_keys(1000000L)))
)
impls <- list(
  quillet = impl_quillet(function(w) quillet::from_json(w$text)),
  jsonlite = impl_peer("jsonlite", function(w) jsonlite::fromJSON(w$text)),
  yyjsonr = impl_peer("yyjsonr", function(w) yyjsonr::read_json_str(w$text)),
  RcppSimdJson = impl_peer("RcppSimdJson", function(w) RcppSimdJson::fparse(w$text))
)
run_table("from_json: JSON text to R values (defaults)", workloads, impls)
