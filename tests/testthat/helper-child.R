# Helpers for tests that run R code in a child process.

# Runs `script` in a fresh R process whose address space is limited to
# `limit_kb` kilobytes (none when NULL), with the library of the quillet under
# test and the environment variables `env` ("NAME=value"); returns the lines
# it prints.
run_child <- function(script, args, limit_kb = NULL, env = character(0)) {
  rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
  command <- paste(c("env", shQuote(env), rscript, "--vanilla", shQuote(script), shQuote(args)),
                   collapse = " ")
  if (!is.null(limit_kb)) command <- sprintf("ulimit -v %d && exec %s", limit_kb, command)
  suppressWarnings(system2("bash", c("-c", shQuote(paste("unset R_TESTS;", command))),
                           stdout = TRUE, stderr = TRUE))
}

# The value printed after `key` on a line "key value".
child_value <- function(lines, key) {
  line <- grep(paste0("^", key, " "), lines, value = TRUE)
  if (length(line) != 1L) return(NA_character_)
  trimws(sub(paste0("^", key, " "), "", line))
}

# Runs the R code `script` in a fresh R process with the quillet under test
# and the environment variables `env`, skipping where the shell tools it needs
# are missing; returns its lines.
run_child_script <- function(script, tools = character(0), env = character(0)) {
  skip_on_cran()
  skip_if(any(Sys.which(c("bash", "env", tools)) == ""),
          paste("needs", paste(c("bash", "env", tools), collapse = ", ")))
  path <- tempfile(fileext = ".R")
  on.exit(unlink(path))
  writeLines(script, path)
  run_child(path, dirname(find.package("quillet")), env = env)
}

# The end of the set-up of a script for run_child_with_headroom(): prints the
# peak size of the process so far, and stops there in the probe run.
child_probe_point <- '
invisible(gc())
peak <- grep("^VmPeak:", readLines("/proc/self/status"), value = TRUE)
cat("setup_peak", sub("^[^0-9]*([0-9]+).*$", "\\\\1", peak), "\\n")
if (commandArgs(TRUE)[2] == "probe") quit(save = "no")
'

# Runs `script` (taking the library of the quillet under test as its first
# argument, and reaching child_probe_point after its set-up) in a fresh R
# process twice: once to learn the peak size its set-up needs, then with its
# address space limited to that peak plus `headroom_kb` kilobytes. Returns the
# lines of the second run; skips where /proc, bash or ulimit -v are missing.
run_child_with_headroom <- function(script, headroom_kb) {
  skip_without_memory_limits()
  path <- tempfile(fileext = ".R")
  on.exit(unlink(path))
  writeLines(script, path)
  lib <- dirname(find.package("quillet"))
  peak <- as.numeric(child_value(run_child(path, c(lib, "probe")), "setup_peak"))
  expect_false(is.na(peak))
  run_child(path, c(lib, "run"), limit_kb = peak + headroom_kb)
}

# Skips a test that runs a child under an address-space limit where that
# cannot work: without /proc, bash or ulimit -v, and under the address
# sanitizer, which needs more address space than any such limit leaves.
skip_without_memory_limits <- function() {
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status"), "needs /proc/self/status")
  skip_if(nzchar(Sys.getenv("QUILLET_SANITIZED")), "the address sanitizer needs more address space than any limit here")
  skip_if(Sys.which("bash") == "", "needs bash")
  skip_if(system2("bash", c("-c", shQuote("ulimit -v 4000000")), stdout = FALSE,
                  stderr = FALSE) != 0L, "needs ulimit -v")
}

# R code for child scripts: interrupted_run(call) runs call() with SIGINT sent
# to the process `delay` seconds in, and returns the message the call ended
# with ("finished" when it was not stopped). A signal that lands in R code
# rather than in the call is reported by R as an interrupt condition; then
# the attempt is made again, up to five times.
child_interrupt_tools <- '
interrupted_run <- function(call, delay = 0.5) {
  for (i in 1:5) {
    system(sprintf("(sleep %s; kill -INT %d) &", delay, Sys.getpid()))
    outcome <- tryCatch({ call(); "finished" },
                        error = function(e) conditionMessage(e),
                        interrupt = function(e) "interrupted outside the call")
    tryCatch(Sys.sleep(1), interrupt = function(e) NULL)
    if (outcome == "JSON operation interrupted") break
  }
  outcome
}
'
