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
# The package asks for C++17, so R compiles it with CXX17FLAGS, not CXXFLAGS;
# the objects are linked with LDFLAGS.
cat >"$work/Makevars" <<'MAKEVARS'
CXX17FLAGS = -g -O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
LDFLAGS = -fsanitize=address,undefined
MAKEVARS
mkdir "$work/lib"
R_MAKEVARS_USER="$work/Makevars" MAKEFLAGS="${MAKEFLAGS:--j4}" \
  R CMD INSTALL --preclean --no-test-load -l "$work/lib" "$root" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
find "$root/src" \( -name '*.o' -o -name '*.so' \) -delete

# A run over a library without the checks compiled in would report nothing
# and prove nothing: the library must link both runtimes and call their
# checks.
library="$work/lib/quillet/libs/quillet.so"
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
asan_checks=$(nm -D --undefined-only "$library" | grep -c ' __asan_report_' || true)
ubsan_checks=$(nm -D --undefined-only "$library" | grep -c ' __ubsan_handle_' || true)
if ! grep -q '^libasan' <<<"$needed" || ! grep -q '^libubsan' <<<"$needed" ||
   [ "$asan_checks" -eq 0 ] || [ "$ubsan_checks" -eq 0 ]; then
  echo "sanitizers: the library is not instrumented (links: $(echo $needed);" \
    "$asan_checks address checks, $ubsan_checks undefined-behaviour checks)" >&2
  exit 1
fi
echo "sanitizers: the library links $(grep -E '^lib(a|ub)san' <<<"$needed" | tr '\n' ' ')and calls" \
  "$asan_checks kinds of address check and $ubsan_checks of undefined-behaviour check"

# A report's first lines name the fault and where it happened; its call
# stack runs on through R's evaluator for hundreds of lines.
show_failure() {
  local report
  report=$(grep -n -m 1 -E '^==[0-9]+==ERROR|runtime error:' "$1" | cut -d: -f1 || true)
  if [ -n "$report" ]; then sed -n "${report},$((report + 40))p" "$1"; else tail -n 80 "$1"; fi
}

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
  ' >"$work/tests.log" 2>&1 || { show_failure "$work/tests.log"; echo "sanitizers: failed" >&2; exit 1; }
tail -n 1 "$work/tests.log"
