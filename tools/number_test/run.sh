#!/usr/bin/env bash
# Number conversion against correctly rounded reference values, when the
# shared test data is present.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$root/../shared/data/numbers"
if [ ! -d "$data" ]; then echo "numbers: skipped (no $data)"; exit 0; fi
build="$root/tools/build"
mkdir -p "$build"
g++ -std=c++17 -O2 -I"$root/src" "$root/tools/number_test/number_test.cpp" "$root/src/read/parse.cpp" \
  "$root/src/read/keys.cpp" "$root/src/read/document.cpp" "$root/src/read/value_stack.cpp" "$root/src/read/string_text.cpp" \
  -o "$build/number_test"
"$build/number_test" "$data"/*.txt
