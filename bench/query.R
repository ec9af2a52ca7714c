# A JSON pointer query into a large file: quillet's read_json(query = ),
# which builds only the value named and validates the rest as it streams
# through the window, against RcppSimdJson::fload(query = ), which takes a
# JSON pointer too, and jsonlite, which reads the whole file and is then
# indexed. Two pointers: one near the start of the file, one at its end.
# Time side by side and the peak memory of one call in a fresh process.
# Usage: Rscript bench/query.R
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
source(file.path(if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE)), "common.R"))

bench_header("query")

# About 60 MB: records with a nested object, an array and a string each,
# between a small object at the start and a summary at the end.
write_query_file <- function(path, records = 4e5L, chunk = 10000L) {
  con <- file(path, "wb")
  on.exit(close(con))
  writeChar('{"meta":{"source":"generated","version":[1,2]},"records":[', con, eos = NULL)
  for (first in seq(0L, records - 1L, by = chunk)) {
    id <- first + seq_len(chunk)
    rec <- sprintf(paste0('{"id":%d,"name":"record %d","value":%.3f,',
                          '"tags":["a","b","c"],"owner":{"login":"user%d","admin":false}}'),
                   id, id, id / 7, id %% 1000L)
    writeChar(paste0(if (first > 0L) ",", paste(rec, collapse = ",")), con, eos = NULL)
  }
  writeChar(sprintf('],"summary":{"count":%d,"last":"record %d"}}', records, records), con, eos = NULL)
}

path <- file.path(tempdir(), "quillet-bench-query.json")
write_query_file(path)
size <- file.size(path)
pointers <- c(start = "/meta/version", end = "/summary")
workloads <- lapply(names(pointers), function(at) {
  list(name = sprintf("%s, %.0f MB, %s", pointers[[at]], size / 1e6, at), path = path,
       query = pointers[[at]], bytes = size)
})
impls <- list(
  `quillet read_json(query =)` = impl_quillet(function(w)
    quillet::read_json(w$path, simplifyVector = TRUE, query = w$query)),
  RcppSimdJson = impl_peer("RcppSimdJson", function(w) RcppSimdJson::fload(w$path, query = w$query)),
  # jsonlite has no pointer: the whole file, then the value by its names.
  jsonlite = impl_peer("jsonlite", function(w) {
    x <- jsonlite::read_json(w$path, simplifyVector = TRUE)
    for (token in strsplit(sub("^/", "", w$query), "/", fixed = TRUE)[[1]]) x <- x[[token]]
    x
  })
)
run_table("pointer query into a large file", workloads, impls)
unlink(path)
