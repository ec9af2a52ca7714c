#!/usr/bin/env bash
# The whole R test suite against a build of the package with the address and
# undefined-behaviour sanitizers, whose runtimes are preloaded into R (R
# itself is not built with them). Any report ends the run with a failure.
# Leaks are left to valgrind (tools/valgrind): R keeps much of its memory
# reachable until exit, which buries the leak detector's findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/Makevars" <<'MAKEVARS'
CXXFLAGS = -g -O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
LDFLAGS = -fsanitize=address,undefined
MAKEVARS
mkdir "$work/lib"
R_MAKEVARS_USER="$work/Makevars" R CMD INSTALL --preclean --no-test-load -l "$work/lib" "$root" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
rm -f "$root"/src/*.o "$root"/src/*/*.o "$root"/src/*.so

preload="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
cd "$root/tests/testthat"
LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 QUILLET_SANITIZED=1 NOT_CRAN=true \
  R_LIBS="$work/lib" Rscript -e '
    results <- as.data.frame(testthat::test_dir(".", package = "quillet", load_package = "installed",
                                                reporter = "summary", stop_on_failure = FALSE))
    failed <- sum(results$failed) + sum(results$error)
    cat(sprintf("sanitizers: %d expectations passed, %d failed, no sanitizer report\n",
                sum(results$passed), failed))
    quit(status = if (failed > 0) 1 else 0)
  ' >"$work/tests.log" 2>&1 || { tail -n 80 "$work/tests.log"; echo "sanitizers: failed" >&2; exit 1; }
tail -n 1 "$work/tests.log"
