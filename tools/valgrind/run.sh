#!/usr/bin/env bash
# memcheck over calls of every exported function, good and failing: any
# invalid access, use of uninitialised memory or definite leak fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v valgrind >/dev/null; then echo "valgrind: skipped (not installed)"; exit 0; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/lib"
R CMD INSTALL --preclean --no-test-load -l "$work/lib" "$root" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
find "$root/src" \( -name '*.o' -o -name '*.so' \) -delete
if ! R_LIBS="$work/lib" R -d "valgrind --error-exitcode=3 --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite" \
    --vanilla -f "$root/tools/valgrind/calls.R" >"$work/valgrind.log" 2>&1; then
  grep -E -A25 "Invalid|uninitialised|definitely lost in" "$work/valgrind.log" | head -n 120 || tail -n 60 "$work/valgrind.log"
  echo "valgrind: failed" >&2
  exit 1
fi
calls=$(sed -n 's/^calls done: //p' "$work/valgrind.log")
errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$work/valgrind.log" | tail -n 1)
echo "valgrind: ${calls:-?} calls, ${errors:-?} errors, no definite leak"
