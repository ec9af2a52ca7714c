# Installs the R packages named on the command line that R cannot load yet:
# from CRAN with install.packages(), and, for any that still fail (no CRAN
# mirror reached, a compile that fails), from Debian's r-cran-* packages when
# run as root where apt-get exists. Names those that could not be had and
# exits 0 all the same, so that the caller decides what their absence means.
#   Rscript tools/check/install_packages.R testthat knitr ...

wanted <- commandArgs(trailingOnly = TRUE)
loadable <- function(pkgs) vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)
missing <- wanted[!loadable(wanted)]

if (length(missing)) {
  if (identical(unname(getOption("repos")["CRAN"]), "@CRAN@")) {
    options(repos = c(CRAN = "https://cloud.r-project.org"))
  }
  message("install: ", paste(missing, collapse = ", "), " from CRAN")
  # At most four compiles at once, as on any shared machine.
  cores <- min(4L, max(1L, parallel::detectCores(), na.rm = TRUE))
  tryCatch(utils::install.packages(missing, Ncpus = cores, quiet = TRUE),
           error = function(e) message("install: ", conditionMessage(e)))
  missing <- missing[!loadable(missing)]
}

root <- identical(system2("id", "-u", stdout = TRUE), "0")
if (length(missing) && root && nzchar(Sys.which("apt-get"))) {
  debs <- paste0("r-cran-", tolower(missing))
  message("install: ", paste(debs, collapse = ", "), " through apt-get")
  env <- "DEBIAN_FRONTEND=noninteractive"
  system2("apt-get", c("update", "-qq"), stdout = FALSE, stderr = FALSE, env = env)
  system2("apt-get", c("install", "-y", "-qq", "--no-install-recommends", debs),
          stdout = FALSE, stderr = FALSE, env = env)
  missing <- missing[!loadable(missing)]
}

if (length(missing)) {
  message("install: could not install ", paste(missing, collapse = ", "),
          "; the tests and vignette chunks that need them skip,",
          " and a missing vignette builder fails the check")
}
