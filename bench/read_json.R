# read_json() on the three test files against from_json() on the same text
# and the peers' file readers at their defaults. The peers simplify by
# default, so quillet is timed with simplification too, like for like (with
# read_json's own default, simplifyVector = FALSE, the two quillet rows compare
# the same way);
# then the peak native memory of read_json() on a ~200 MB generated file,
# against the size of its result, to show the text is never held whole, and
# on a ~300 MB dense array of small numbers, per value.
# Usage: Rscript bench/read_json.R [data_dir]
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
source(file.path(if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE)), "common.R"))

bench_header("read_json")
# The three files, and two generated ones: a 1000 x 1000 matrix of doubles
# and 1e6 distinct strings, where making R's strings is most of the work.
gen_strings <- function(n = 1e6L, seed = 3L) {
  set.seed(seed)
  sprintf("s%07d-%s", seq_len(n),
          vapply(seq_len(n), function(i) paste(sample(letters, 8, TRUE), collapse = ""), ""))
}
generated_workload <- function(name, text, strings = NULL) {
  path <- tempfile("quillet-bench-", fileext = ".json")
  writeChar(text, path, eos = NULL, useBytes = TRUE)
  w <- text_workload(name, text)
  w$path <- path
  if (!is.null(strings)) w$raw <- charToRaw(paste(strings, collapse = "\n"))
  w
}
strings <- gen_strings()
workloads <- c(lapply(bench_files(), file_workload), list(
  generated_workload("1000x1000 matrix", gen_matrix()),
  generated_workload("1e6 strings",
                     paste0("[\"", paste(strings, collapse = "\",\""), "\"]"), strings)))
rm(strings)
impls <- list(
  `quillet read_json` = impl_quillet(function(w)
    quillet::read_json(w$path, simplifyVector = TRUE)),
  `quillet from_json` = impl_quillet(function(w)
    quillet::from_json(w$text, simplifyVector = TRUE)),
  yyjsonr = impl_peer("yyjsonr", function(w) yyjsonr::read_json_file(w$path)),
  RcppSimdJson = impl_peer("RcppSimdJson", function(w) RcppSimdJson::fload(w$path))
)
run_table("read_json: file to R values", workloads, impls)

# The floor under any reader that returns R strings: making the same 1e6
# CHARSXPs from their bytes alone (split out of one string by R's C code).
strings_workload <- workloads[[length(workloads)]]
run_table("read_json: 1e6 strings against R's own string creation", list(strings_workload),
          list(`quillet read_json` = impls[[1]],
               `R string floor` = impl_quillet(function(w)
                 strsplit(rawToChar(w$raw), "\n", fixed = TRUE)[[1]])))
for (w in workloads) if (!is.null(w$raw) || grepl("^1000x", w$name)) unlink(w$path)

# Records with a long unique string each, so the result is not much larger
# than the file and a second copy of the text would stand out in the peak.
write_big_file <- function(path, target_bytes = 200e6, chunk = 10000L) {
  con <- file(path, "wb")
  on.exit(close(con))
  pad <- paste(rep("lorem ipsum dolor sit amet", 35), collapse = " ")
  writeChar("[", con, eos = NULL)
  written <- 1
  first <- 0L
  while (written < target_bytes) {
    id <- first + seq_len(chunk)
    rec <- sprintf("{\"id\":%d,\"value\":%.3f,\"text\":\"%s %d\"}", id,
                   id / 7, pad, id)
    txt <- paste0(if (first > 0L) ",\n", paste(rec, collapse = ",\n"))
    writeChar(txt, con, eos = NULL, useBytes = TRUE)
    written <- written + nchar(txt, "bytes")
    first <- first + chunk
  }
  writeChar("]\n", con, eos = NULL)
  first
}

if (has_quillet) {
  big <- file.path(tempdir(), "quillet-bench-big.json")
  n <- write_big_file(big)
  size_mb <- file.size(big) / 1e6
  mem <- peak_memory(function(p) quillet::read_json(p), big,
                     summarise = function(x) as.numeric(utils::object.size(x)))
  # The same data through a string first, for contrast: here the text is
  # held whole while it is parsed.
  mem_text <- peak_memory(function(p) quillet::from_json(read_text(p),
                                                         simplifyVector = FALSE),
                          big,
                          summarise = function(x) as.numeric(utils::object.size(x)))
  unlink(big)
  cat(sprintf("\n== read_json on a %.1f MB file of %d records ==\n", size_mb, n))
  show <- function(label, m) {
    res_mb <- if (is.null(m$summary)) NA_real_ else m$summary / 2^20
    cat(sprintf(paste0("%-26s %6.2f s  peak RSS growth %7.1f MiB  result ",
                       "object.size %7.1f MiB  peak - result %7.1f MiB\n"),
                label, m$seconds, m$rss_mb, res_mb, m$rss_mb - res_mb))
  }
  show("read_json(path)", mem)
  show("from_json(readChar(path))", mem_text)
  cat("(object.size counts shared strings such as the names once per record,",
      "so it overstates the result a little)\n")

  # A file that is almost all whitespace: its document and result are tiny,
  # so the peak of read_json is the window alone, while reading the text into
  # a string first holds all of it.
  sparse <- file.path(tempdir(), "quillet-bench-sparse.json")
  con <- file(sparse, "wb")
  pad <- strrep(" ", 1e6)
  writeChar("[1,", con, eos = NULL)
  for (i in seq_len(200)) writeChar(pad, con, eos = NULL)
  writeChar("2]", con, eos = NULL)
  close(con)
  cat(sprintf("\n== read_json on a %.1f MB file of two numbers and whitespace ==\n",
              file.size(sparse) / 1e6))
  size_of <- function(x) as.numeric(utils::object.size(x))
  show("read_json(path)", peak_memory(function(p) quillet::read_json(p), sparse,
                                      summarise = size_of))
  show("from_json(readChar(path))",
       peak_memory(function(p) quillet::from_json(read_text(p)), sparse,
                   summarise = size_of))
  unlink(sparse)

  # A dense array of small numbers: every value is one 16-byte node of the
  # document, so the peak is the document (16 bytes per value) plus the
  # R vector it becomes.
  dense <- file.path(tempdir(), "quillet-bench-dense.json")
  con <- file(dense, "wb")
  set.seed(4L)
  chunk <- paste0(paste(sample(0:9, 1e6, TRUE), collapse = ","), ",")
  writeChar("[", con, eos = NULL)
  for (i in seq_len(150)) writeChar(chunk, con, eos = NULL)
  writeChar("0]", con, eos = NULL)
  close(con)
  n_dense <- 150e6 + 1
  cat(sprintf("\n== read_json on a %.1f MB dense array of %.0f small numbers ==\n",
              file.size(dense) / 1e6, n_dense))
  m <- peak_memory(function(p) quillet::read_json(p, simplifyVector = TRUE), dense,
                   summarise = function(x) as.numeric(utils::object.size(x)))
  show("read_json(path)", m)
  cat(sprintf("peak RSS growth per value %.1f bytes (the result takes %.1f)\n",
              m$rss_mb * 2^20 / n_dense, m$summary / n_dense))
  unlink(dense)
} else {
  cat("\nread_json large-file memory: unavailable (quillet not installed)\n")
}
