# to_json() against jsonlite::toJSON() and yyjsonr::write_json_str() with
# matching settings: the three test files read as lists (shortest exact
# numbers, scalars unboxed, null as null), one million doubles with digits
# NA and with 4 decimals, one million short strings, and a 1000 x 1000
# matrix of doubles (4 decimals). MB/s counts quillet's output bytes.
# Then write_json() of a value whose text exceeds 2^31 bytes, with its peak
# memory next to the size of the value.
# Usage: Rscript bench/to_json.R [data_dir]
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
source(file.path(if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE)), "common.R"))

bench_header("to_json")

value_workload <- function(name, value, settings) {
  text <- if (has_quillet) do.call(quillet::to_json, c(list(value), settings$quillet)) else ""
  list(name = name, value = value, settings = settings, raw = charToRaw(text),
       bytes = if (has_quillet) nchar(text, "bytes") else NA)
}

set.seed(3)
exact <- list(quillet = list(digits = NA, auto_unbox = TRUE, null = "null"),
              jsonlite = list(digits = NA, auto_unbox = TRUE, null = "null"),
              yyjsonr = list(auto_unbox = TRUE))
four <- list(quillet = list(digits = 4), jsonlite = list(digits = 4),
             yyjsonr = list(digits = 4))
doubles <- stats::rnorm(1e6, sd = 1000)
workloads <- c(
  lapply(bench_files(), function(path) {
    value <- if (has_quillet) quillet::read_json(path) else
      jsonlite::fromJSON(path, simplifyVector = FALSE)
    value_workload(paste(basename(path), "(lists)"), value, exact)
  }),
  list(value_workload("1e6 doubles, digits NA", doubles, exact),
       value_workload("1e6 doubles, digits 4", doubles, four),
       value_workload("1e6 short strings",
                      sprintf("item-%d-%s", seq_len(1e6), sample(letters, 1e6, TRUE)), four),
       value_workload("matrix 1000x1000 doubles", matrix(stats::runif(1e6), 1000), four))
)

# "R string floor" makes nothing but the R string of quillet's text from its
# bytes: every writer that returns a string pays at least that.
impls <- list(
  quillet = impl_quillet(function(w) do.call(quillet::to_json, c(list(w$value), w$settings$quillet))),
  `R string floor` = impl_quillet(function(w) rawToChar(w$raw)),
  jsonlite = impl_peer("jsonlite", function(w)
    do.call(jsonlite::toJSON, c(list(w$value), w$settings$jsonlite))),
  yyjsonr = impl_peer("yyjsonr", function(w)
    yyjsonr::write_json_str(w$value, opts = w$settings$yyjsonr))
)

# The texts agree when they are equal, or when they read back as the same
# values (the peers write 1.0 where quillet writes 1, for instance).
agree_json <- function(q, p) {
  q <- as.character(q)
  p <- as.character(p)
  if (identical(q, p)) return("identical")
  read <- function(t) quillet::from_json(t, simplifyVector = FALSE)
  same <- tryCatch(isTRUE(all.equal(read(q), read(p), tolerance = 1e-12)), error = function(e) FALSE)
  if (same) "same values" else agree_text(q, p)
}

run_table("to_json: R values to JSON text", workloads, impls, check = agree_json)

# A text larger than R's largest string, written to a file: the writer holds
# one 96 KiB block at a time, so the peak barely moves beyond the value.
if (has_quillet) {
  path <- file.path(tempdir(), "quillet-bench-large.json")
  big <- list(stats::rnorm(2.3e8, sd = 1000), "end")
  value_mb <- as.numeric(utils::object.size(big)) / 2^20
  mem <- memory_of(function() quillet::write_json(big, path, digits = 4))
  size <- file.size(path)
  unlink(path)
  cat(sprintf("\n== write_json of a %.0f MiB value: %.0f MB written in %.1f s ==\n",
              value_mb, size / 1e6, mem$seconds))
  cat(sprintf("text %.2f GiB (over 2^31 bytes: %s); peak growth while writing: %.1f MiB native, %.1f MiB R heap\n",
              size / 2^30, size > 2^31, mem$rss_mb, mem$r_heap_mb))
}
