# Integers beyond R's: reading them as bit64's integer64 (integer64 = TRUE)
# or as their digits (bigint_as_char = TRUE) against reading them as
# doubles, and against the peers' own integer64 readers (RcppSimdJson's
# int64_policy = "integer64", yyjsonr's int64 = "bit64"): an array of 1e6
# 64-bit integers, and 1e5 records whose id is one, from text and as
# newline-delimited records. The first row of each table is the reference
# the others are compared with (integer64 results agree exactly with each
# other; doubles and digits only in value).
# Usage: Rscript bench/numbers.R [data_dir]
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
source(file.path(if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE)), "common.R"))

bench_header("64-bit integers")

if (!have_pkg("bit64")) stop("bench/numbers.R needs the bit64 package")

# Identifiers of 19 digits, beyond 2^53 and within 64 bits.
ids <- function(n) sprintf("%d%015d", 4000L + seq_len(n) %% 5000L, seq_len(n))
records <- function(n) sprintf('{"id":%s,"n":%d,"x":%.3f}', ids(n), seq_len(n), seq_len(n) / 7)
array_workload <- text_workload("1e6 integers of 64 bits", paste0("[", paste(ids(1e6L), collapse = ","), "]"))
records_workload <- text_workload("1e5 records, a 64-bit id", paste0("[", paste(records(1e5L), collapse = ","), "]"))
records_workload$lines <- records(1e5L)
records_workload$ndjson <- paste(records_workload$lines, collapse = "\n")

from_text <- list(
  `quillet integer64` = impl_quillet(function(w) quillet::from_json(w$text, integer64 = TRUE)),
  RcppSimdJson = impl_peer("RcppSimdJson", function(w) RcppSimdJson::fparse(w$text, int64_policy = "integer64")),
  yyjsonr = impl_peer("yyjsonr", function(w) {
    yyjsonr::read_json_str(w$text, opts = yyjsonr::opts_read_json(int64 = "bit64"))
  }),
  `quillet doubles` = impl_quillet(function(w) quillet::from_json(w$text)),
  `quillet bigint_as_char` = impl_quillet(function(w) quillet::from_json(w$text, bigint_as_char = TRUE)))
run_table("from_json(): 64-bit integers", list(array_workload, records_workload), from_text, memory = FALSE)

from_lines <- list(
  `quillet integer64` = impl_quillet(function(w) quillet::from_ndjson(w$lines, integer64 = TRUE)),
  yyjsonr = impl_peer("yyjsonr", function(w) {
    yyjsonr::read_ndjson_str(w$ndjson, opts = yyjsonr::opts_read_json(int64 = "bit64"))
  }),
  `quillet doubles` = impl_quillet(function(w) quillet::from_ndjson(w$lines)),
  `quillet bigint_as_char` = impl_quillet(function(w) quillet::from_ndjson(w$lines, bigint_as_char = TRUE)))
run_table("from_ndjson(): records with a 64-bit id", list(records_workload), from_lines, memory = FALSE)
