#!/usr/bin/env bash
# The file window against the text parse, on the conformance and benchmark
# files when the shared data is present, and on synthetic documents always.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$root/../shared/data"
mkdir -p "$root/tools/build"
g++ -std=c++17 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -I "$root/src" \
  "$root/tools/window_test/window_test.cpp" "$root/src/read/parse/parse.cpp" "$root/src/read/input/window.cpp" \
  "$root/src/read/input/window_query.cpp" "$root/src/read/parse/json_pointer.cpp" \
  "$root/src/read/parse/keys.cpp" "$root/src/read/parse/document.cpp" "$root/src/read/parse/value_stack.cpp" "$root/src/read/parse/string_text.cpp" "$root/src/read/parse/block_validate.cpp" \
  -o "$root/tools/build/window_test"
inputs=()
for dir in "$data/jsontestsuite/test_parsing" "$data/bench"; do
  if [ -d "$dir" ]; then inputs+=("$dir"); fi
done
"$root/tools/build/window_test" "${inputs[@]}"
