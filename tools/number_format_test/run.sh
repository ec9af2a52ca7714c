#!/usr/bin/env bash
# The writer's number text against printf, std::from_chars and the rounding
# rule. The test itself is compiled once and linked with five builds of the
# formatter: optimised; under the address and undefined-behaviour
# sanitizers; with the portable digit conversion that machines without
# SSE2 get; with the portable 128-bit arithmetic that compilers without a
# 128-bit integer type get; and, where the processor has FMA, with
# floating-point contraction as -std=gnu++17 allows it, which must not
# change a rounding.
# A locale with a decimal comma is made for the run when localedef can.
# Arguments go to the optimised run (--bench times the formatters).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/tools/build"
mkdir -p "$build"
test_source="$root/tools/number_format_test/number_format_test.cpp"
source="$root/src/common/number_format.cpp"

headers=("$root/src/common/number_format.h" "$root/src/common/pow10_table.h" "$root/src/common/wide_multiply.h"
         "$root/tools/common/number_reference.h")
script="$root/tools/number_format_test/run.sh"

# Compiles $2 into the object $1 with the remaining flags, unless the object
# is newer than the source, the headers and this script.
compile() {
  local object=$1 from=$2 newer=1
  shift 2
  for dependency in "$from" "${headers[@]}" "$script"; do
    [ "$object" -nt "$dependency" ] || newer=0
  done
  if [ "$newer" = 1 ]; then return; fi
  g++ "$@" -I "$root/src" -c "$from" -o "$object"
}

compile "$build/number_format_test.o" "$test_source" -std=c++17 -O2 -Wall -Wextra
compile "$build/number_format.o" "$source" -std=c++17 -O2 -Wall -Wextra
g++ "$build/number_format_test.o" "$build/number_format.o" -o "$build/number_format_test"
sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=all)
compile "$build/number_format_sanitized.o" "$source" -std=c++17 -O1 -g "${sanitize[@]}"
g++ "${sanitize[@]}" "$build/number_format_test.o" "$build/number_format_sanitized.o" \
  -o "$build/number_format_test_sanitized"
variants=(sanitized)
# The digits' portable path, taken where SSE2 is missing.
compile "$build/number_format_scalar.o" "$source" -std=c++17 -O2 -DQUILLET_SCALAR_DIGITS
g++ "$build/number_format_test.o" "$build/number_format_scalar.o" -o "$build/number_format_test_scalar"
variants+=(scalar)
compile "$build/number_format_no_int128.o" "$source" -std=c++17 -O2 -DQUILLET_NO_INT128
g++ "$build/number_format_test.o" "$build/number_format_no_int128.o" -o "$build/number_format_test_no_int128"
variants+=(no_int128)
if grep -qw fma /proc/cpuinfo 2>/dev/null; then
  compile "$build/number_format_fma.o" "$source" -std=gnu++17 -O2 -mfma -ffp-contract=fast
  g++ "$build/number_format_test.o" "$build/number_format_fma.o" -o "$build/number_format_test_fma"
  variants+=(fma)
fi

locales=$(mktemp -d)
trap 'rm -rf "$locales"' EXIT
# Only LC_NUMERIC is needed; localedef warns about the other categories and
# exits non-zero, but writes the locale.
printf 'LC_NUMERIC\ncopy "de_DE"\nEND LC_NUMERIC\n' >"$locales/numeric"
localedef -c -i "$locales/numeric" -f UTF-8 "$locales/de_DE.UTF-8" >/dev/null 2>&1 || true
export LOCPATH="$locales"

for variant in "${variants[@]}"; do
  if ! out=$("$build/number_format_test_$variant" --quick); then
    echo "$out"
    echo "number format ($variant build) failed"
    exit 1
  fi
done
"$build/number_format_test" "$@"
