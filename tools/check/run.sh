#!/usr/bin/env bash
# The package as CRAN would take it: built with R CMD build, checked with
# R CMD check --as-cran (examples and the testthat suite included) without
# any network access. Fails on any ERROR or WARNING; NOTEs are printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

# src/Makevars names every source (a portable make has no wildcards): a .cpp
# left out of the list would silently be left out of the library.
listed=$(printf 'print-sources:\n\t@echo $(SOURCES)\n' |
  make -s -C "$root/src" -f Makevars -f - print-sources | tr ' ' '\n' | sed '/^$/d' | sort)
present=$(cd "$root/src" && find . -name '*.cpp' | sed 's|^\./||' | sort)
unlisted=$(comm -13 <(echo "$listed") <(echo "$present"))
missing=$(comm -23 <(echo "$listed") <(echo "$present"))
if [ -n "$unlisted$missing" ]; then
  [ -z "$unlisted" ] || echo "check: sources not in SOURCES of src/Makevars:" $unlisted >&2
  [ -z "$missing" ] || echo "check: SOURCES of src/Makevars names missing files:" $missing >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
R CMD build --no-manual "$root" >build.log 2>&1 || { cat build.log; exit 1; }
tarball=$(ls quillet_*.tar.gz)

# Offline: the CRAN incoming checks stay on but local only, and the future
# timestamp check compares file times with the local clock instead of
# asking a time server. Compiling uses four jobs, as does nothing else here.
status=0
_R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=false \
  MAKEFLAGS="${MAKEFLAGS:--j4}" \
  R CMD check --as-cran --no-manual "$tarball" >check.log 2>&1 || status=$?

log=quillet.Rcheck/00check.log
summary=$(sed -n 's/^Status: //p' "$log" 2>/dev/null | tail -n 1)
if [ "$status" -ne 0 ] || [ -z "$summary" ] || echo "$summary" | grep -Eq 'ERROR|WARNING'; then
  cat check.log
  for out in quillet.Rcheck/tests/*.Rout.fail; do
    if [ -f "$out" ]; then tail -n 60 "$out"; fi
  done
  echo "R CMD check: ${summary:-no status} (failed)" >&2
  exit 1
fi
# Each NOTE with the lines that explain it.
awk '/^\* /{note = / \.\.\. NOTE$/} note' "$log"
echo "R CMD check: $summary"
