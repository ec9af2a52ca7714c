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
