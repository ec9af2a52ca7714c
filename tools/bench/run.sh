#!/usr/bin/env bash
# parse_document throughput in MB/s, built at the optimisation level R uses.
#   bash tools/bench/run.sh [FILE...]   (default: the shared benchmark files)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$root/tools/build"
g++ -std=c++17 -O2 -I "$root/src" "$root/tools/bench/parse_bench.cpp" "$root/src/read/parse.cpp" \
  "$root/src/read/keys.cpp" "$root/src/read/document.cpp" "$root/src/read/value_stack.cpp" "$root/src/read/string_text.cpp" \
  -o "$root/tools/build/parse_bench"
if [ $# -eq 0 ]; then set -- "$root"/../shared/data/bench/{twitter,citm_catalog,canada}.json; fi
"$root/tools/build/parse_bench" "$@"
