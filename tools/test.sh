#!/usr/bin/env bash
# The whole test suite: the R tests against a freshly installed package, then
# R CMD check of the built package with its vignettes, then the native
# checks: the sources free of warnings under g++ and clang, and the parser
# and writer's own tests (numbers, window reader, fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."

# The R packages the suite uses, installed when missing: testthat runs the R
# tests, knitr and rmarkdown build the vignettes (with pandoc, which
# tools/check/run.sh installs), DBI and RSQLite serve the database test and
# the vignette's database example. A package that cannot be installed does
# not stop the suite here: the tests that need it skip, and a missing
# vignette builder fails the check, which says why.
Rscript tools/check/install_packages.R testthat knitr rmarkdown DBI RSQLite jsonlite bit64

# A decimal-comma locale, so that the tests of number text under one run.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && command -v localedef >/dev/null && [ "$(id -u)" = 0 ]; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
fi
# A Latin-1 locale, so that the tests of translating unmarked strings run.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.iso-\?8859-\?1$' && command -v localedef >/dev/null && [ "$(id -u)" = 0 ]; then
  localedef -i de_DE -f ISO-8859-1 de_DE.ISO-8859-1 >/dev/null 2>&1 || true
fi

lib=$(mktemp -d)
trap 'rm -rf "$lib"' EXIT
R CMD INSTALL --preclean --no-test-load -l "$lib" . >"$lib/install.log" 2>&1 || { cat "$lib/install.log"; exit 1; }

NOT_CRAN=true QUILLET_SUMMARY="$lib/summary" R_LIBS="$lib" Rscript -e '
  results <- as.data.frame(testthat::test_dir("tests/testthat", package = "quillet",
                                               load_package = "installed",
                                               reporter = "summary", stop_on_failure = FALSE))
  failed <- sum(results$failed) + sum(results$error)
  summary <- sprintf("%d passed, %d failed, %d skipped",
                     sum(results$passed), failed, sum(results$skipped))
  cat("testthat:", summary, "\n")
  writeLines(summary, Sys.getenv("QUILLET_SUMMARY"))
  quit(status = if (failed > 0) 1 else 0)
'

for check in tools/check/run.sh tools/portability/run.sh tools/number_test/run.sh tools/number_format_test/run.sh \
             tools/window_test/run.sh tools/sanitize/run.sh tools/valgrind/run.sh tools/fuzz/run.sh; do
  if [ -f "$check" ]; then bash "$check"; fi
done

# The R tests' count once more, last, now that every check has passed.
echo "testthat: $(cat "$lib/summary")"
