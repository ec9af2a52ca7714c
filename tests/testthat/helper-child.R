# Helpers for tests that run R code in a child process.

# Runs `script` in a fresh R process whose address space is limited to
# `limit_kb` kilobytes (none when NULL), with the library of the quillet under
# test and the environment variables `env` ("NAME=value"), behind the
# command words `prefix` (which may run it as another user); returns the
# lines it prints.
run_child <- function(script, args, limit_kb = NULL, env = character(0), prefix = character(0)) {
  command <- child_command(script, args, env, prefix)
  if (!is.null(limit_kb)) command <- sprintf("ulimit -v %d && exec %s", limit_kb, command)
  suppressWarnings(system2("bash", c("-c", shQuote(paste("unset R_TESTS;", command))),
                           stdout = TRUE, stderr = TRUE))
}

# The shell command that runs `script` with `args` under Rscript.
child_command <- function(script, args, env = character(0), prefix = character(0)) {
  rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
  paste(c(prefix, "env", shQuote(env), rscript, "--vanilla", shQuote(script), shQuote(args)),
        collapse = " ")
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

# R code for child scripts: interrupted_run(call) runs call() while a shell
# loop sends the process SIGINT every 10 ms, and returns the message the call
# ended with. However fast the machine, a signal can land before the call
# starts, after it has finished, or in R code around the native work, where R
# reports it as an interrupt condition; so the call is made again, with a
# fresh sender, until the interrupt has ended the call itself or a minute
# has passed ("finished" when the last try ran to its end). Between tries
# interrupts are held back, so that none escapes the bookkeeping, and the
# last signal of a sender is taken before the next try starts (or, should it
# come later still, when they are let through at the end).
child_interrupt_tools <- '
interrupted_run <- function(call) {
  flag <- tempfile()
  deadline <- Sys.time() + 60
  sender <- sprintf("(while sleep 0.01 && [ -e %s ] && kill -INT %d; do :; done) >/dev/null 2>&1 &",
                    shQuote(flag), Sys.getpid())
  tryCatch({
    suspendInterrupts(repeat {
      file.create(flag)
      system(sender)
      outcome <- tryCatch(allowInterrupts({ call(); "finished" }),
                          error = function(e) conditionMessage(e),
                          interrupt = function(e) "interrupted outside the call")
      unlink(flag)
      Sys.sleep(0.05)
      tryCatch(allowInterrupts(Sys.sleep(0.01)), interrupt = function(e) NULL)
      if (outcome == "JSON operation interrupted" || Sys.time() > deadline) break
    })
  }, interrupt = function(e) NULL)
  outcome
}
'

# The command words that run a command as a user without root's right to
# read and write anywhere: none when the tests do not run as root, else
# setpriv or runuser switching to the user nobody (65534). Skips where
# neither can.
unprivileged_prefix <- function() {
  skip_on_os("windows")
  if (Sys.info()[["effective_user"]] != "root") return(character(0))
  candidates <- list(c("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"),
                     c("runuser", "-u", "nobody", "--"))
  for (prefix in candidates) {
    if (Sys.which(prefix[1]) == "") next
    id <- suppressWarnings(system2(prefix[1], c(prefix[-1], "id", "-u"), stdout = TRUE, stderr = FALSE))
    if (identical(id, "65534")) return(prefix)
  }
  skip("needs setpriv or runuser to run a child as an unprivileged user")
}

# Runs the R code `script` in a fresh R process as a user without root's
# rights (see unprivileged_prefix()), with a copy of the quillet under test
# that this user may read as its first argument; returns its lines.
run_unprivileged_script <- function(script) {
  skip_on_cran()
  skip_if(Sys.which(c("bash", "env")) == "", "needs bash and env")
  prefix <- unprivileged_prefix()
  # R's own temporary directory is open to its user only.
  base <- tempfile("quillet-child-", tmpdir = dirname(tempdir()))
  lib <- file.path(base, "lib")
  dir.create(lib, recursive = TRUE)
  on.exit(unlink(base, recursive = TRUE))
  file.copy(find.package("quillet"), lib, recursive = TRUE)
  path <- file.path(base, "script.R")
  writeLines(script, path)
  inside <- list.files(base, recursive = TRUE, full.names = TRUE, include.dirs = TRUE)
  Sys.chmod(c(base, inside), ifelse(dir.exists(c(base, inside)), "0755", "0644"), use_umask = FALSE)
  run_child(path, lib, prefix = prefix)
}

# Starts `script` in a fresh R process in the background, with the library of
# the quillet under test as its first argument and `args` after it, printing
# to the file `output`. The script is to write its process id to the file
# named by its second argument first; returns that id, once written.
start_child_script <- function(script, args, output) {
  skip_on_cran()
  skip_if(Sys.which(c("bash", "env")) == "", "needs bash and env")
  path <- tempfile(fileext = ".R")
  writeLines(script, path)
  pid_file <- tempfile()
  command <- child_command(path, c(dirname(find.package("quillet")), pid_file, args))
  system2("bash", c("-c", shQuote(sprintf("unset R_TESTS; %s >%s 2>&1 &", command, shQuote(output)))))
  deadline <- Sys.time() + 60
  while (!file.exists(pid_file) || length(pid <- readLines(pid_file, warn = FALSE)) != 1L) {
    if (Sys.time() > deadline) stop("the child process did not start")
    Sys.sleep(0.01)
  }
  unlink(c(path, pid_file))
  as.integer(pid)
}

# Runs `script`, whose interrupted_run() calls print their outcome after each
# of `keys`, then "next_ok" and whether a call after them worked; expects
# every call to have been interrupted and the next one to work.
expect_child_interrupted <- function(script, keys) {
  lines <- run_child_script(script, "kill")
  info <- paste(lines, collapse = "\n")
  for (key in keys) {
    expect_identical(child_value(lines, key), "JSON operation interrupted", info = info)
  }
  expect_identical(child_value(lines, "next_ok"), "TRUE", info = info)
}
