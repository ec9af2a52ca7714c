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

# R CMD check asks for a help page per export but not for what it returns
# or an example of its use: every exported function's page has both.
for name in $(sed -n 's/^export(\(.*\))$/\1/p' "$root/NAMESPACE"); do
  page=$(grep -l "^\\\\alias{$name}\$" "$root"/man/*.Rd || true)
  for section in value examples; do
    if [ -z "$page" ] || ! grep -q "^\\\\$section{" $page; then
      echo "check: the help page of $name has no \\$section section" >&2
      exit 1
    fi
  done
done

# The vignettes are R Markdown, which rmarkdown turns into HTML through
# pandoc; the check also converts NEWS.md with it. A check --as-cran of a
# package with built documentation asks for qpdf, to see whether its PDFs
# could be made smaller.
tools=""
command -v pandoc >/dev/null || tools="$tools pandoc"
command -v "${R_QPDF:-qpdf}" >/dev/null || tools="$tools qpdf"
if [ -n "$tools" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $tools; } \
    >/dev/null 2>&1 || true
fi
if ! command -v pandoc >/dev/null; then
  echo "check: pandoc is missing, and the vignettes cannot be built without it" >&2
fi
# The documentation holds no PDF, so without qpdf there is nothing for the
# size check to compact: a command that does nothing stands in for it.
if ! command -v "${R_QPDF:-qpdf}" >/dev/null && [ -z "$(find "$root/vignettes" -name '*.pdf')" ]; then
  export R_QPDF=true
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
R CMD build --no-manual "$root" >build.log 2>&1 || { cat build.log; exit 1; }
tarball=$(ls quillet_*.tar.gz)
# Every vignette is built into the tarball, as users' vignette() finds it.
contents=$(tar -tzf "$tarball")
for vignette in "$root"/vignettes/*.Rmd; do
  html="quillet/inst/doc/$(basename "$vignette" .Rmd).html"
  if ! grep -qx "$html" <<<"$contents"; then
    cat build.log
    echo "check: the tarball holds no $html" >&2
    exit 1
  fi
done

# Offline: the CRAN incoming checks stay on but local only; the future
# timestamp check compares file times with the local clock instead of
# asking a time server; and the search for dependency cycles reads the
# package index of an empty local repository instead of CRAN's. Compiling
# uses four jobs. The library is installed stripped of its debug
# information (_R_SHLIB_STRIP_ with strip --strip-debug, so that its symbols
# stay for the check of its native routines), which the
# size check would otherwise count: 5.3 MB with it, 0.4 MB without.
# A suggested package that could not be installed (tools/test.sh tries) is
# no failure: the tests and the vignette chunk that use it skip.
mkdir -p repo/src/contrib
: >repo/src/contrib/PACKAGES
echo "options(repos = c(CRAN = 'file://$work/repo'))" >Rprofile
status=0
_R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=false _R_SHLIB_STRIP_=true R_STRIP_SHARED_LIB="strip --strip-debug" R_PROFILE_USER="$work/Rprofile" \
  _R_CHECK_FORCE_SUGGESTS_=false \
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
