# Shared helpers for the benchmark scripts in bench/. Each script sources this
# file, builds its workloads and implementations, and calls run_table(), so
# every implementation is timed side by side in the same process and run.

options(stringsAsFactors = FALSE, width = 200)

# ---- locations --------------------------------------------------------------

# The directory of this file: from source()'s frame when a script sources it,
# else from Rscript's --file= (spaces come as "~+~") when it runs as the
# memory child; interactively, we assume the repo root is the working dir.
script_dir <- function() {
  for (i in rev(seq_len(sys.nframe()))) {
    f <- sys.frame(i)$ofile
    if (is.character(f) && length(f) == 1L) {
      return(normalizePath(dirname(f), mustWork = FALSE))
    }
  }
  f <- grep("^--file=", commandArgs(FALSE), value = TRUE)
  if (!length(f)) return(normalizePath("bench", mustWork = FALSE))
  f <- gsub("~+~", " ", sub("^--file=", "", f[1]), fixed = TRUE)
  normalizePath(dirname(f), mustWork = FALSE)
}

bench_dir <- script_dir()
repo_root <- dirname(bench_dir)
bench_args <- commandArgs(trailingOnly = TRUE)
memory_child <- identical(bench_args[1], "--memory-child")

# ---- benchmark files --------------------------------------------------------

# The JSON test files (twitter.json, citm_catalog.json, canada.json) are not
# in the repository. They are taken from the directory given as the first
# argument that is not an option, else from ../shared/data/bench beside the
# repository root; without either, stand-ins of the same three kinds (a
# search result of tweets, a catalogue of integer-keyed objects, a polygon of
# long coordinates) are generated into tempdir(), so the scripts still run.
# Decided once per process and said on stderr.
bench_files <- local({
  chosen <- NULL
  function() {
    if (is.null(chosen)) chosen <<- choose_bench_files()
    chosen
  }
})

data_files <- c("twitter.json", "citm_catalog.json", "canada.json")

choose_bench_files <- function() {
  given <- grep("^--", bench_args, value = TRUE, invert = TRUE)
  shared <- normalizePath(file.path(repo_root, "..", "shared", "data", "bench"),
                          mustWork = FALSE)
  if (length(given)) {
    dir <- normalizePath(given[1], mustWork = FALSE)
    origin <- "the directory given as argument"
  } else if (dir.exists(shared)) {
    dir <- shared
    origin <- "../shared/data/bench beside the repository"
  } else {
    dir <- file.path(tempdir(), "generated")
    message("benchmark files: no directory given and none at ", shared,
            "; using generated stand-ins (pass a directory holding ",
            paste(data_files, collapse = ", "), " as the first argument ",
            "for the standard files)")
    return(write_stand_ins(dir))
  }
  paths <- file.path(dir, data_files)
  missing <- paths[!file.exists(paths)]
  if (length(missing)) {
    message("benchmark files not found: ", paste(missing, collapse = ", "))
    quit(save = "no", status = 1)
  }
  message("benchmark files: ", dir, " (", origin, ")")
  paths
}

# ---- packages ---------------------------------------------------------------

# Peers, and quillet itself when it must be built, are installed into
# bench/.lib (ignored by git) so a benchmark run never touches the user's own
# library. A peer that cannot be installed is reported and left out of the
# tables.
peer_lib <- file.path(bench_dir, ".lib")
dir.create(peer_lib, showWarnings = FALSE)
.libPaths(c(peer_lib, .libPaths()))

have_pkg <- function(p) suppressWarnings(requireNamespace(p, quietly = TRUE))

# Rscript without a chosen mirror has repos "@CRAN@", which install.packages
# can only resolve interactively.
cran_repos <- function() {
  repos <- getOption("repos")
  if (!length(repos)) return(c(CRAN = "https://cloud.r-project.org"))
  repos[repos == "@CRAN@"] <- "https://cloud.r-project.org"
  repos
}

ensure_peers <- function(peers = c("jsonlite", "yyjsonr", "RcppSimdJson")) {
  missing <- peers[!vapply(peers, have_pkg, logical(1))]
  if (length(missing) && !memory_child) {
    message("installing benchmark peers into ", peer_lib, ": ",
            paste(missing, collapse = ", "))
    # A lock left by an install that was killed would fail this one.
    unlink(file.path(peer_lib, paste0("00LOCK-", missing)), recursive = TRUE)
    try(utils::install.packages(missing, lib = peer_lib, repos = cran_repos(),
                                Ncpus = min(4L, parallel::detectCores()),
                                quiet = TRUE))
  }
  ok <- vapply(peers, have_pkg, logical(1))
  if (any(!ok) && !memory_child) {
    message("peer(s) unavailable, left out of the tables: ",
            paste(peers[!ok], collapse = ", "))
  }
  peers[ok]
}

# The quillet measured is the one of this checkout. An installed copy is used
# when it is at least as new as the source: its version is not below the
# source's and it was built after the last change to DESCRIPTION, NAMESPACE,
# R/ or src/. The library paths are searched in order (bench/.lib, R_LIBS,
# the user's and the site library, where `R CMD INSTALL .` puts it). When no
# copy is current, the source is installed into bench/.lib, from a copy of the
# tree so that no object files are left in src/. Outside a package tree, any
# installed quillet is used. TRUE when quillet is loaded.
ensure_quillet <- function() {
  found <- file.path(.libPaths(), "quillet")
  found <- found[file.exists(file.path(found, "DESCRIPTION"))]
  source_desc <- file.path(repo_root, "DESCRIPTION")
  in_tree <- file.exists(source_desc) &&
    identical(unname(read.dcf(source_desc, "Package")[1, 1]), "quillet")
  current <- if (in_tree) found[vapply(found, is_current, NA)] else found
  if (!length(current) && in_tree && !memory_child) {
    if (length(found)) {
      message("quillet in ", paste(dirname(found), collapse = ", "),
              " is older than the source in ", repo_root)
    }
    current <- install_quillet()
  }
  if (!length(current)) {
    message("quillet is not installed and could not be built; its rows show ",
            "as unavailable")
    return(FALSE)
  }
  lib <- dirname(current[1])
  loadNamespace("quillet", lib.loc = lib)
  if (!memory_child) message("quillet ", pkg_version("quillet"), " from ", lib)
  TRUE
}

is_current <- function(pkg_path) {
  desc <- read.dcf(file.path(pkg_path, "DESCRIPTION"), c("Version", "Built"))
  source <- read.dcf(file.path(repo_root, "DESCRIPTION"), "Version")[1, 1]
  built <- as.POSIXct(trimws(strsplit(desc[1, "Built"], ";")[[1]][3]),
                      tz = "UTC")
  files <- c(file.path(repo_root, c("DESCRIPTION", "NAMESPACE")),
             list.files(file.path(repo_root, c("R", "src")), recursive = TRUE,
                        full.names = TRUE))
  files <- files[!grepl("[.](o|so|dll)$", files)]
  # Built times are whole seconds.
  package_version(desc[1, "Version"]) >= package_version(source) &&
    !is.na(built) && built + 1 >= max(file.mtime(files))
}

install_quillet <- function() {
  build <- file.path(tempfile("quillet-src"), "quillet")
  dir.create(build, recursive = TRUE)
  parts <- c("DESCRIPTION", "NAMESPACE", "LICENSE", "R", "src", "man", "inst")
  parts <- parts[file.exists(file.path(repo_root, parts))]
  file.copy(file.path(repo_root, parts), build, recursive = TRUE)
  unlink(list.files(file.path(build, "src"), "[.](o|so|dll)$",
                    recursive = TRUE, full.names = TRUE))
  log <- tempfile("quillet-install", fileext = ".log")
  message("installing quillet from ", repo_root, " into ", peer_lib, " ...")
  if (!nzchar(Sys.getenv("MAKEFLAGS"))) Sys.setenv(MAKEFLAGS = "-j4")
  rc <- system2(file.path(R.home("bin"), "R"),
                c("CMD", "INSTALL", "--no-test-load", "-l", shQuote(peer_lib),
                  shQuote(build)), stdout = log, stderr = log)
  unlink(dirname(build), recursive = TRUE)
  if (rc != 0) {
    message("installing quillet failed; the end of ", log, ":\n",
            paste(utils::tail(readLines(log), 20), collapse = "\n"))
    return(character(0))
  }
  file.path(peer_lib, "quillet")
}

# The version of the copy loaded, else of the first one installed.
pkg_version <- function(p) {
  if (isNamespaceLoaded(p)) return(unname(getNamespaceVersion(p)))
  tryCatch(as.character(utils::packageVersion(p)), error = function(e) "-")
}

peers <- ensure_peers()
has_peer <- function(p) p %in% peers
has_quillet <- ensure_quillet()

# ---- implementations --------------------------------------------------------

# An implementation is a named function of one workload. quillet rows are
# always kept (shown as unavailable until the package loads); a peer row is
# dropped when its package, or the one function it needs, is missing.
impl_quillet <- function(fun) {
  if (has_quillet) fun else structure(list(), class = "unavailable")
}

impl_peer <- function(pkg, fun, needs = NULL) {
  if (!has_peer(pkg)) return(NULL)
  if (!is.null(needs) &&
      !exists(needs, envir = asNamespace(pkg), inherits = FALSE)) {
    message(pkg, " ", pkg_version(pkg), " has no ", needs, "(); row left out")
    return(NULL)
  }
  # Marks the row as a peer's, for the results file of run_all.R.
  attr(fun, "peer") <- pkg
  fun
}

# Reads a file as one UTF-8 string, once, outside any timed region.
read_text <- function(path) {
  txt <- readChar(path, file.size(path), useBytes = TRUE)
  Encoding(txt) <- "UTF-8"
  txt
}

# A file workload: its path, its text and its size in bytes.
file_workload <- function(path) {
  list(name = basename(path), path = path, text = read_text(path),
       bytes = file.size(path))
}

# ---- measurement ------------------------------------------------------------

now <- function() unclass(Sys.time())

# Median seconds per run of each function in `calls`, timed side by side:
# one warm-up run each first (its result is returned for the agreement
# checks, or the error it raised), then rounds in which every function runs
# once, in an order that rotates, until each has at least min_runs runs and
# min_time seconds (a function that has both drops out of later rounds),
# or, when its first timed run took more than once_above seconds, that one.
# Interleaving gives every implementation the same state of R's heap and of
# the machine, which timing them one after another does not.
# fresh_heap = TRUE keeps no result (result is NULL) and collects before each
# timed run: every run then starts from the heap a user's session has before
# a read, where R collects often while a large result grows, rather than
# beside the warm-up results of every peer, whose size makes R collect far
# less often than it would for the call alone. Yet R's collector keeps the
# thresholds a heap grew to and lowers them only a fifth a collection, so
# after one implementation's large run the others still collect seldom.
# fresh_session = TRUE therefore times every run in an R process of its own
# (peak_memory's child), as the first read of a session: no other run's heap,
# results or strings are there, and nothing is warmed up but the packages.
time_side_by_side <- function(calls, min_time = 0.3, min_runs = 5L,
                              max_runs = 10000L, fresh_heap = FALSE,
                              fresh_session = FALSE, once_above = Inf) {
  fresh_heap <- fresh_heap || fresh_session
  # A process a run: short runs stop at a few, not at min_time.
  if (fresh_session) max_runs <- min(max_runs, 7L)
  out <- lapply(calls, function(f) {
    tryCatch({
      result <- f()
      list(result = if (!fresh_heap) result, times = numeric(0))
    }, error = function(e) e)
  })
  # The child calls the function it is given; defined at the top level so
  # that only the call and what it refers to are sent with it.
  call_it <- function(call) call()
  environment(call_it) <- globalenv()
  timed_run <- function(nm) {
    if (fresh_session) {
      seconds <- peak_memory(call_it, calls[[nm]])$seconds
      if (is.na(seconds)) stop(nm, " failed in a session of its own")
      return(seconds)
    }
    if (fresh_heap) invisible(gc())
    t0 <- now()
    calls[[nm]]()
    now() - t0
  }
  live <- names(calls)[!vapply(out, inherits, NA, "error")]
  invisible(gc())
  finished <- function(nm) {
    tm <- out[[nm]]$times
    (length(tm) >= min_runs && sum(tm) >= min_time) || length(tm) >= max_runs ||
      (length(tm) >= 1L && tm[1] > once_above)
  }
  round <- 0L
  while (length(live)) {
    order <- live[(seq_along(live) + round - 1L) %% length(live) + 1L]
    for (nm in order) out[[nm]]$times <- c(out[[nm]]$times, timed_run(nm))
    round <- round + 1L
    live <- Filter(Negate(finished), live)
  }
  lapply(out, function(o) {
    if (inherits(o, "error")) return(o)
    list(result = o$result, median = stats::median(o$times), runs = length(o$times))
  })
}

proc_status_kb <- function(field) {
  if (!file.exists("/proc/self/status")) return(NA_real_)
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"),
               value = TRUE)
  if (!length(line)) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", line))
}

# Resets the process peak RSS to the current RSS; FALSE where the kernel does
# not offer it, in which case native peaks are reported as NA.
reset_peak_rss <- function() {
  isTRUE(tryCatch({
    writeLines("5", "/proc/self/clear_refs")
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE))
}

# Peak memory of one run of f(), in MiB: the R heap ("max used" growth over
# what was in use before) and the native peak (growth of VmHWM, which counts
# everything the process touched, R vectors included). summarise(result) runs
# after the peak is read, for callers that want a fact about the result.
memory_of <- function(f, summarise = NULL) {
  before <- gc(reset = TRUE)
  rss_ok <- reset_peak_rss()
  rss0 <- proc_status_kb("VmRSS")
  t0 <- now()
  result <- f()
  elapsed <- now() - t0
  hwm <- proc_status_kb("VmHWM")
  after <- gc()
  # Ncells are 56 bytes and Vcells 8 bytes each on 64-bit builds.
  cell_bytes <- c(if (.Machine$sizeof.pointer == 8L) 56 else 28, 8)
  out <- list(
    r_heap_mb = sum((after[, 5] - before[, 1]) * cell_bytes) / 2^20,
    rss_mb = if (rss_ok) (hwm - rss0) / 1024 else NA_real_,
    seconds = elapsed
  )
  if (!is.null(summarise)) out$summary <- summarise(result)
  out
}

# Runs f(arg) once in a fresh R process (this file started with
# --memory-child), so the peak is not hidden by memory that earlier work left
# cached in this process's allocator: in a long-running process most
# allocations reuse freed pages and VmHWM barely moves. f must not depend on
# variables of the calling script other than the helpers defined here.
peak_memory <- function(f, arg, summarise = NULL) {
  na <- list(r_heap_mb = NA_real_, rss_mb = NA_real_, seconds = NA_real_)
  io <- c(tempfile("job", fileext = ".rds"), tempfile("res", fileext = ".rds"))
  on.exit(unlink(io))
  saveRDS(list(f = f, arg = arg, summarise = summarise, libs = .libPaths()),
          io[1], compress = FALSE)
  rc <- system2(file.path(R.home("bin"), "Rscript"),
                c(shQuote(file.path(bench_dir, "common.R")), "--memory-child",
                  shQuote(io)))
  if (rc != 0 || !file.exists(io[2])) return(na)
  readRDS(io[2])
}

# ---- agreement checks ------------------------------------------------------

shape <- function(x) {
  d <- dim(x)
  if (is.data.frame(x)) sprintf("data.frame %dx%d", nrow(x), ncol(x))
  else if (!is.null(d)) sprintf("%s %s", class(x)[1], paste(d, collapse = "x"))
  else sprintf("%s[%d]", typeof(x), length(x))
}

# How a peer's result compares with quillet's: identical, equal (all.equal,
# ignoring attributes such as jsonlite's classes), the same shape, or not.
# Short of equal, the first difference all.equal finds goes into a note.
agree_values <- function(q, p) {
  if (identical(q, p)) return("identical")
  eq <- tryCatch(all.equal(q, p, check.attributes = FALSE),
                 error = function(e) conditionMessage(e))
  if (isTRUE(eq)) return("equal")
  label <- if (identical(shape(q), shape(p))) paste("same shape,", shape(p))
           else paste("differs:", shape(q), "vs", shape(p))
  structure(label, note = eq[1])
}

# For text output: the same bytes, or the same tokens once both are minified.
# Otherwise a note shows both texts around the first character that differs.
agree_text <- function(q, p) {
  q <- as.character(q)
  p <- as.character(p)
  if (identical(q, p)) return("identical")
  same <- tryCatch(identical(quillet::minify_json(q), quillet::minify_json(p)),
                   error = function(e) FALSE)
  if (same) return("same tokens, other layout")
  a <- utf8ToInt(q)
  b <- utf8ToInt(p)
  n <- min(length(a), length(b))
  i <- c(which(a[seq_len(n)] != b[seq_len(n)]), n + 1L)[1]
  around <- function(x) encodeString(substr(x, max(1L, i - 20L), i + 20L), quote = "\"")
  structure(sprintf("differs (%d vs %d bytes)", nchar(q, "bytes"),
                    nchar(p, "bytes")),
            note = sprintf("at char %d: quillet %s, peer %s", i, around(q),
                           around(p)))
}

# ---- tables -----------------------------------------------------------------

# Times every implementation on every workload and prints one row per
# workload x implementation. The ratio column is the speed of the reference
# row (the first quillet implementation) over this row's speed, so a value
# above 1 means quillet is faster. memory = FALSE skips the peak measurement.
# fresh_heap = TRUE times every run from a collected heap, fresh_session =
# TRUE every run in an R process of its own (time_side_by_side); either makes
# the results for the checks afterwards, one peer's at a time beside the
# reference's.
run_table <- function(title, workloads, impls, check = agree_values,
                      memory = TRUE, bytes = function(w) w$bytes,
                      fresh_heap = FALSE, fresh_session = FALSE) {
  impls <- Filter(Negate(is.null), impls)
  ref <- names(impls)[1]
  rows <- list()
  notes <- character(0)
  for (w in workloads) {
    results <- list()
    ref_time <- NA_real_
    available <- Filter(Negate(function(f) inherits(f, "unavailable")), impls)
    calls <- lapply(available, function(fun) { force(fun); function() fun(w) })
    timings <- time_side_by_side(calls, fresh_heap = fresh_heap, fresh_session = fresh_session)
    result_of <- function(nm) if (fresh_heap || fresh_session) calls[[nm]]() else timings[[nm]]$result
    for (nm in names(impls)) {
      fun <- impls[[nm]]
      row <- data.frame(workload = w$name, impl = nm, MB_s = NA_real_,
                        median_ms = NA_real_, runs = NA_integer_,
                        r_heap_mb = NA_real_, rss_mb = NA_real_,
                        ratio = NA_real_, check = "")
      if (inherits(fun, "unavailable")) {
        row$check <- "unavailable (quillet not installed)"
        rows[[length(rows) + 1L]] <- row
        next
      }
      tm <- timings[[nm]]
      if (inherits(tm, "error")) {
        row$check <- paste("error:", conditionMessage(tm))
        rows[[length(rows) + 1L]] <- row
        next
      }
      if (memory) {
        mem <- peak_memory(fun, w)
        row$r_heap_mb <- mem$r_heap_mb
        row$rss_mb <- mem$rss_mb
      }
      row$median_ms <- tm$median * 1000
      row$runs <- tm$runs
      row$MB_s <- bytes(w) / 1e6 / tm$median
      if (nm == ref) {
        ref_time <- tm$median
        results$ref <- result_of(nm)
        row$check <- "(reference)"
      } else {
        row$ratio <- tm$median / ref_time
        verdict <- if (is.null(results$ref)) "-" else
          check(results$ref, result_of(nm))
        if (!is.null(attr(verdict, "note"))) {
          notes <- c(notes, sprintf("[%d] %s, %s: %s", length(notes) + 1L,
                                    w$name, nm, attr(verdict, "note")))
          verdict <- sprintf("%s [%d]", verdict, length(notes))
        }
        row$check <- as.character(verdict)
      }
      rows[[length(rows) + 1L]] <- row
    }
    rm(results, timings)
    invisible(gc())
  }
  tab <- do.call(rbind, rows)
  print_table(title, tab, ref, memory)
  record_results(title, tab, impls, ref)
  if (length(notes)) {
    cat("first difference from quillet's result (all.equal, or the text):\n")
    cat(paste0("  ", substr(notes, 1L, 160L)), sep = "\n")
  }
  invisible(tab)
}

# run_all.R gathers the peer rows of every table into one CSV file, whose
# path it passes in QUILLET_BENCH_RESULTS; each table appends its rows. The
# ratio is the peer's median time over quillet's (>1: quillet faster).
record_results <- function(title, tab, impls, ref) {
  out <- Sys.getenv("QUILLET_BENCH_RESULTS")
  if (!nzchar(out)) return(invisible(NULL))
  peer_rows <- names(Filter(function(f) !is.null(attr(f, "peer")), impls))
  rows <- tab[tab$impl %in% peer_rows & !is.na(tab$ratio), ]
  if (!nrow(rows)) return(invisible(NULL))
  ours <- tab[tab$impl == ref, ]
  res <- data.frame(
    table = title, workload = rows$workload, ours = ref, peer = rows$impl,
    ours_seconds = ours$median_ms[match(rows$workload, ours$workload)] / 1000,
    peer_seconds = rows$median_ms / 1000, ratio = rows$ratio,
    agreement = rows$check)
  utils::write.table(res, out, sep = ",", row.names = FALSE,
                     col.names = !file.exists(out), append = TRUE,
                     qmethod = "double")
  invisible(NULL)
}

print_table <- function(title, tab, ref, memory = TRUE) {
  fmt <- function(x, digits) ifelse(is.na(x), "-", formatC(x, digits = digits,
                                                           format = "f"))
  out <- data.frame(
    workload = tab$workload, impl = tab$impl,
    `MB/s` = fmt(tab$MB_s, 1), `median ms` = fmt(tab$median_ms, 3),
    runs = ifelse(is.na(tab$runs), "-", tab$runs),
    check.names = FALSE)
  if (memory) {
    out$`R heap MiB` <- fmt(tab$r_heap_mb, 1)
    out$`RSS MiB` <- fmt(tab$rss_mb, 1)
  }
  out$`quillet/peer` <- fmt(tab$ratio, 2)
  out$`agreement with quillet` <- tab$check
  cat("\n== ", title, " ==\n", sep = "")
  cat("ratio = speed of '", ref, "' / speed of the row (>1: quillet faster)\n",
      sep = "")
  print(out, row.names = FALSE, right = FALSE)
  invisible(out)
}

bench_header <- function(what) {
  cat(sprintf("quillet benchmark: %s\n", what))
  cat(sprintf("%s, %d cores, %s\n", R.version.string, parallel::detectCores(),
              format(Sys.time(), "%Y-%m-%d %H:%M")))
  vers <- vapply(c("quillet", "jsonlite", "yyjsonr", "RcppSimdJson"),
                 function(p) if (p == "quillet" && !has_quillet)
                   "unavailable" else pkg_version(p), "")
  cat("packages:", paste(names(vers), vers, collapse = ", "), "\n")
}

# ---- generated workloads ----------------------------------------------------

# n flat records, one JSON object per element, with integer, double, string,
# logical and null fields, their ids counting from first_id. Written by plain
# string code so the input does not depend on any JSON package;
# deterministic through set.seed.
gen_records <- function(n, seed = 1L, first_id = 1L) {
  set.seed(seed)
  maybe_null <- function(x, p) ifelse(stats::runif(n) < p, "null", x)
  id <- first_id - 1L + seq_len(n)
  count <- maybe_null(as.character(sample.int(1000L, n, replace = TRUE)), 0.05)
  price <- maybe_null(sprintf("%.4f", stats::rlnorm(n, 3, 1)), 0.05)
  name <- maybe_null(sprintf("\"%s-%d\"",
                             sample(c("alpha", "beta", "gamma", "delta",
                                      "epsilon \\\"quoted\\\"", "\\u00e9t\\u00e9"),
                                    n, replace = TRUE), id), 0.05)
  active <- maybe_null(ifelse(stats::runif(n) < 0.5, "true", "false"), 0.05)
  sprintf(paste0("{\"id\":%d,\"count\":%s,\"price\":%s,\"name\":%s,",
                 "\"active\":%s,\"note\":null}"),
          id, count, price, name, active)
}

# A JSON array of n_row arrays of n_col doubles.
gen_matrix <- function(n_row = 1000L, n_col = 1000L, seed = 2L) {
  set.seed(seed)
  x <- sprintf("%.6f", stats::rnorm(n_row * n_col, sd = 100))
  rows <- vapply(split(x, rep(seq_len(n_row), each = n_col)),
                 paste, "", collapse = ",")
  paste0("[[", paste(rows, collapse = "],\n["), "]]")
}

# One object of n members whose keys share their length and both ends:
# "prefix__0000001__suffix", "prefix__0000002__suffix", ...
gen_middle_keys <- function(n) {
  paste0("{", paste0('"prefix__', sprintf("%07d", seq_len(n)), '__suffix":', seq_len(n) %% 100L,
                     collapse = ","), "}")
}

# Stand-ins for the three standard files, written into `dir`; returns their
# paths. Each has the shape that makes its original a test: many short
# strings with escapes and nested objects (tweets), integer-keyed objects and
# arrays of small integers (a catalogue), and long arrays of pairs of doubles
# with up to 15 decimals (the outline of a country).
write_stand_ins <- function(dir) {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  set.seed(5L)
  words <- c("json", "fast", "r", "caf\\u00e9", "\\\"quoted\\\"", "line\\nbreak",
             "na\\u00efve", "data", "frame", "\\ud83d\\ude00")
  tweet <- function(i) {
    text <- paste(sample(words, 12, TRUE), collapse = " ")
    tags <- paste0('{"text":"', sample(words, 2), '","indices":[', 1:2, ",", 3:4, "]}",
                   collapse = ",")
    sprintf(paste0('{"id":%.0f,"id_str":"%.0f","text":"%s","created_at":"Sun Aug 31 00:29:%02d +0000 2014",',
                   '"user":{"id":%d,"name":"user %d","screen_name":"u%d","followers_count":%d,',
                   '"verified":%s,"profile_image_url":"http://example.com/u/%d.png","lang":"ja"},',
                   '"entities":{"hashtags":[%s],"urls":[],"user_mentions":[]},',
                   '"retweet_count":%d,"favorited":false,"in_reply_to_status_id":null}'),
            5e11 + i, 5e11 + i, text, i %% 60, i, i, i, sample.int(1e5, 1),
            sample(c("true", "false"), 1), i, tags, sample.int(100, 1))
  }
  tweets <- paste0('{"statuses":[', paste(vapply(seq_len(1000), tweet, ""), collapse = ","),
                   '],"search_metadata":{"completed_in":0.087,"count":1000}}')
  event <- function(id) {
    sprintf('"%d":{"description":null,"id":%d,"logo":"/images/%d.jpg","name":"Event %d","subTopicIds":[%s],"topicIds":[%s]}',
            id, id, id, id, paste(sample(337184262:337184300, 4), collapse = ","),
            paste(sample(107888604:107888700, 2), collapse = ","))
  }
  performance <- function(i) {
    prices <- paste(sprintf('{"amount":%d,"audienceSubCategoryId":337100890,"seatCategoryId":%d}',
                            sample(c(9500L, 28500L, 90250L), 3, TRUE), 338937290L + 1:3),
                    collapse = ",")
    areas <- paste(sprintf('{"areaId":%d,"blockIds":[]}', 205705990L + sample(0:40, 6)),
                   collapse = ",")
    sprintf('{"eventId":%d,"id":%d,"logo":null,"name":null,"prices":[%s],"seatCategories":[{"areas":[%s],"seatCategoryId":338937295}],"seatMapImage":null,"start":%.0f,"venueCode":"PLEYEL_PLEYEL"}',
            138586341L + i %% 200L, 339887544L + i, prices, areas, 1372701600000 + i * 86400000)
  }
  catalog <- paste0('{"events":{', paste(vapply(138586341L + 0:199, event, ""), collapse = ","),
                    '},"performances":[', paste(vapply(seq_len(2400), performance, ""), collapse = ","),
                    "]}")
  angle <- cumsum(stats::runif(55000, 0, 2 * pi / 55000))
  radius <- 20 + cumsum(stats::rnorm(55000, sd = 0.05))
  pairs <- sprintf("[%.15f,%.15f]", -95 + radius * cos(angle), 60 + radius * sin(angle) / 2)
  geo <- paste0('{"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"Outline"},',
                '"geometry":{"type":"Polygon","coordinates":[[', paste(pairs, collapse = ","), "]]}}]}")
  paths <- file.path(dir, paste0("generated_", data_files))
  for (k in 1:3) writeChar(list(tweets, catalog, geo)[[k]], paths[k], eos = NULL, useBytes = TRUE)
  paths
}

text_workload <- function(name, text) {
  Encoding(text) <- "UTF-8"
  list(name = name, text = text, bytes = nchar(text, type = "bytes"))
}

# ---- memory child -----------------------------------------------------------

# Entry point of the fresh process started by peak_memory(). The packages are
# already loaded above (the peer check loads them), so loading them is not
# counted in the peak.
if (memory_child) {
  job <- readRDS(bench_args[2])
  .libPaths(job$libs)
  # Package code is lazy-loaded on first use; load now, outside the peak, all
  # of base and of every package the job names with pkg::fun.
  used_pkgs <- function(e) {
    if (is.function(e)) return(used_pkgs(body(e)))
    if (!is.call(e)) return(character(0))
    if (identical(e[[1]], as.name("::"))) return(as.character(e[[2]]))
    unique(unlist(lapply(as.list(e), used_pkgs)))
  }
  for (p in c("base", used_pkgs(job$f))) {
    invisible(eapply(asNamespace(p), function(x) NULL, all.names = TRUE))
  }
  # No JIT here: compiling a closure on its first call allocates a couple of
  # MB of R heap, which would land in the job's peak. Installed packages are
  # byte-compiled already; the job's own closures are compiled now.
  compiler::enableJIT(0)
  run <- compiler::cmpfun(job$f)
  once <- compiler::cmpfun(function() run(job$arg))
  # A dry run first, so what the measurement itself uses is loaded.
  invisible(memory_of(function() NULL))
  res <- memory_of(once, job$summarise)
  saveRDS(res, bench_args[3])
  quit(save = "no", status = 0)
}
