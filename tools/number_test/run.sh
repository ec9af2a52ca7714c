#!/usr/bin/env bash
# Number conversion against correctly rounded reference values, when the
# shared test data is present; built with and without the 128-bit integer
# type.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$root/../shared/data/numbers"
if [ ! -d "$data" ]; then echo "numbers: skipped (no $data)"; exit 0; fi
build="$root/tools/build"
mkdir -p "$build"
sources=("$root/tools/number_test/number_test.cpp" "$root/src/read/parse/parse.cpp" "$root/src/read/parse/keys.cpp"
  "$root/src/read/parse/document.cpp" "$root/src/read/parse/value_stack.cpp" "$root/src/read/parse/string_text.cpp" "$root/src/read/parse/block_validate.cpp")
g++ -std=c++17 -O2 -I"$root/src" "${sources[@]}" -o "$build/number_test"
# Again with the 64-bit multiply that compilers without a 128-bit type get.
g++ -std=c++17 -O2 -DQUILLET_NO_INT128 -I"$root/src" "${sources[@]}" -o "$build/number_test_no_int128"
"$build/number_test" "$data"/*.txt
"$build/number_test_no_int128" "$data"/*.txt
